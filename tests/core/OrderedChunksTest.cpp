// SPDX-License-Identifier: GPL-3.0-or-later
// Work over a list on several threads: every item worked once, the chunks handed back in order on
// the calling thread, and the threads kept within their window of chunks ahead.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/OrderedChunks.h"

namespace {

TEST(OrderedChunks, EveryItemOnceAndChunksInOrderOnTheCallingThread) {
  struct TRow {
    std::size_t count, chunk, workers;
    bool slowDone;  // the calling thread lags: the threads wait at the end of their window
  };
  const TRow rows[] = {
      {0, 5, 3, false},  {1, 5, 3, false},     {10, 3, 1, false},  {1000, 7, 4, false},
      {300, 1, 2, true}, {129, 128, 2, false}, {500, 10, 8, true}, {64, 0, 2, false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE("count " + std::to_string(row.count) + ", chunk " + std::to_string(row.chunk) +
                 ", workers " + std::to_string(row.workers));
    std::vector<std::atomic<int>> worked(row.count);
    std::atomic<std::size_t> chunksWorked{0};
    std::atomic<bool> badWorker{false};
    std::vector<std::pair<std::size_t, std::size_t>> done;
    std::size_t mostAhead = 0;
    const auto caller = std::this_thread::get_id();
    bool doneElsewhere = false;
    RunOrderedChunks(
        row.count, row.chunk, row.workers,
        [&](std::size_t begin, std::size_t end, std::size_t worker) {
          badWorker = badWorker || worker >= std::max<std::size_t>(row.workers, 1);
          for (std::size_t i = begin; i < end; ++i) {
            ++worked[i];
          }
          ++chunksWorked;
        },
        [&](std::size_t begin, std::size_t end) {
          doneElsewhere = doneElsewhere || std::this_thread::get_id() != caller;
          mostAhead = std::max(mostAhead, chunksWorked.load() - done.size());
          done.emplace_back(begin, end);
          if (row.slowDone && done.size() % 16 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        });
    for (std::size_t i = 0; i < row.count; ++i) {
      ASSERT_EQ(worked[i].load(), 1) << "item " << i;
    }
    EXPECT_FALSE(badWorker);
    EXPECT_FALSE(doneElsewhere);
    std::size_t next = 0;
    for (const auto& [begin, end] : done) {
      EXPECT_EQ(begin, next);
      EXPECT_GT(end, begin);
      next = end;
    }
    EXPECT_EQ(next, row.count);
    // Handed out only while within 4 chunks a thread of the last one done.
    EXPECT_LE(mostAhead, 4 * std::max<std::size_t>(row.workers, 1));
  }
}

TEST(OrderedChunks, WorkerThreadsIsAtLeastOneAndAtMostFour) {
  EXPECT_GE(WorkerThreads(), 1U);
  EXPECT_LE(WorkerThreads(), 4U);
}

}  // namespace
