#pragma once
// The number of files the process may hold open at once.

#include <sys/resource.h>

// Where RaiseOpenFileLimit stops: more files than a batch of one folder ever holds.
inline constexpr rlim_t kMostOpenFiles = 65536;

// Raises the soft limit on open files to the hard limit, at most kMostOpenFiles, so that a tag
// batch can hold a folder's files open from the reading of their state to their write. Called once
// at program start; a limit that cannot be raised stays as it is.
void RaiseOpenFileLimit();
