// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Work over a long list on several threads, its results taken in the list's order. A batch's
// journal pass reads thousands of files before the first change, and each reading waits on the
// system more than on the processor.

#include <cstddef>
#include <functional>

// The threads a pass over many files uses: the processors this process may run on, at most 4.
std::size_t WorkerThreads();

// Runs work(begin, end, worker) for the chunks of [0, count), `chunk` items each, on `workers`
// threads (`worker` from 0 to workers - 1, for state of a thread's own), and done(begin, end) on
// the calling thread for each chunk in order, as soon as it and every chunk before it are worked.
// The threads work at most 4 chunks each past the last one done. With one worker or one chunk, or
// when no thread can be started, everything runs on the calling thread.
void RunOrderedChunks(std::size_t count, std::size_t chunk, std::size_t workers,
                      const std::function<void(std::size_t begin, std::size_t end, std::size_t worker)>& work,
                      const std::function<void(std::size_t begin, std::size_t end)>& done);
