// SPDX-License-Identifier: GPL-3.0-or-later
#include "fsys/OpenFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return;
  }
  const rlim_t wanted =
      limit.rlim_max == RLIM_INFINITY ? kMostOpenFiles : std::min(limit.rlim_max, kMostOpenFiles);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

void ReserveDescriptors(std::size_t count) {
  // The table grows to hold the highest descriptor in use: one that high, taken and given back.
  // The files to come take the lowest free descriptors, from where this first one lands.
  const int first = open("/", O_PATH | O_CLOEXEC);
  if (first < 0) {
    return;
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(first) + count, INT_MAX - 1);
    const std::size_t most =
        limit.rlim_cur == RLIM_INFINITY ? wanted : static_cast<std::size_t>(limit.rlim_cur) - 1;
    const int far = fcntl(first, F_DUPFD_CLOEXEC, static_cast<int>(std::min(wanted, most)));
    if (far >= 0) {
      close(far);
    }
  }
  close(first);
}
