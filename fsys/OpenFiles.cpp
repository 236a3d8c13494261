#include "fsys/OpenFiles.h"

#include <algorithm>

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
