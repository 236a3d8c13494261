// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The number of files the process may hold open at once.

#include <sys/resource.h>

#include <cstddef>

// Where RaiseOpenFileLimit stops: more files than a batch of one folder ever holds.
inline constexpr rlim_t kMostOpenFiles = 65536;

// Raises the soft limit on open files to the hard limit, at most kMostOpenFiles, so that a tag
// batch can hold a folder's files open from the reading of their state to their write. Called once
// at program start; a limit that cannot be raised stays as it is.
void RaiseOpenFileLimit();

// Grows this process's table of descriptors at once to hold `count` more than it holds now, when
// the open-file limit allows. Threads that open thousands of files would otherwise grow it step
// by step, and in a process with several threads each step waits for every processor to pass
// through the scheduler (milliseconds each, the threads stalled meanwhile).
void ReserveDescriptors(std::size_t count);
