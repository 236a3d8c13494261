// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/OrderedChunks.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kMostWorkers = 4;
constexpr std::size_t kChunksAheadPerWorker = 4;

}  // namespace

std::size_t WorkerThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::size_t processors = 0;
  // The affinity mask counts only the processors this process may run on; when it cannot be read,
  // the machine's count is used instead, and that count may be 0.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    processors = static_cast<std::size_t>(CPU_COUNT(&set));
  } else {
    processors = std::thread::hardware_concurrency();
  }
  // The clamp turns 0 into 1 and caps the result at four.
  return std::clamp<std::size_t>(processors, 1, kMostWorkers);
}

void RunOrderedChunks(std::size_t count, std::size_t chunk, std::size_t workers,
                      const std::function<void(std::size_t begin, std::size_t end, std::size_t worker)>& work,
                      const std::function<void(std::size_t begin, std::size_t end)>& done) {
  chunk = std::max<std::size_t>(chunk, 1);
  // Rounded up: 10 items in chunks of 4 give 3 chunks, [0,4), [4,8) and [8,10); zero items give no
  // chunks.
  const std::size_t chunks = (count + chunk - 1) / chunk;
  const auto bounds = [count, chunk](std::size_t c) {
    return std::make_pair(c * chunk, std::min(count, (c + 1) * chunk));
  };
  const auto alone = [&] {
    for (std::size_t c = 0; c < chunks; ++c) {
      const auto [begin, end] = bounds(c);
      work(begin, end, 0);
      done(begin, end);
    }
  };
  if (workers <= 1 || chunks <= 1) {
    alone();
    return;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> worked(chunks, 0);
  std::size_t next = 0;   // the next chunk to hand to a thread
  std::size_t taken = 0;  // the chunks given to `done`
  const std::size_t ahead = kChunksAheadPerWorker * workers;
  const auto run = [&](std::size_t worker) {
    for (;;) {
      std::size_t c = 0;
      {
        std::unique_lock lock(mutex);
        // A thread waits while its chunk would run more than `ahead` chunks past the last one
        // done, so the results waiting for `done` stay bounded; with 2 workers, chunk 8 waits
        // until `done` has taken chunk 0.
        changed.wait(lock, [&] { return next >= chunks || next < taken + ahead; });
        if (next >= chunks) {
          return;
        }
        c = next++;
      }
      const auto [begin, end] = bounds(c);
      work(begin, end, worker);
      {
        const std::lock_guard lock(mutex);
        // The flag is set under the lock so that the calling thread's wait sees it.
        worked[c] = 1;
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (std::size_t worker = 0; worker < workers; ++worker) {
    try {
      threads.emplace_back(run, worker);
    } catch (const std::system_error&) {
      // The threads that did start keep pulling chunks until none remain, so fewer threads still
      // cover every chunk.
      break;  // the threads that started do the work
    }
  }
  if (threads.empty()) {
    alone();
    return;
  }
  for (std::size_t c = 0; c < chunks; ++c) {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return worked[c] != 0; });
    }
    // `done` runs outside the lock, so the threads keep working on later chunks meanwhile.
    const auto [begin, end] = bounds(c);
    done(begin, end);
    {
      const std::lock_guard lock(mutex);
      // Raising `taken` releases threads waiting to go further ahead.
      taken = c + 1;
    }
    changed.notify_all();
  }
  for (std::thread& thread : threads) {
    // Every thread returns once all chunks are handed out, so these joins end.
    thread.join();
  }
}
