// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fakes of the rename's system calls (TRenameCalls) written over full paths: a name reached
// through a folder's descriptor is given to them as the path it stands for now.

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <string>

inline std::string PathAt(int folder, const char* name) {
  if (folder == AT_FDCWD || name[0] == '/') {
    return name;
  }
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(folder);
  const ssize_t length = readlink(link.c_str(), path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) {
    return name;
  }
  return std::string(path, static_cast<std::size_t>(length)) + "/" + name;
}

// `Call` over two paths as a call between two folders' entries.
template <int (*Call)(const char*, const char*)>
int ByPaths(int fromFolder, const char* from, int toFolder, const char* to) {
  return Call(PathAt(fromFolder, from).c_str(), PathAt(toFolder, to).c_str());
}

// `Call` over one path as a call on a folder's entry.
template <int (*Call)(const char*)>
int ByPath(int folder, const char* name) {
  return Call(PathAt(folder, name).c_str());
}
