// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The soft limit on open files lowered for a test's length (never above the hard limit).

#include <sys/resource.h>

#include <algorithm>

class TLowOpenFileLimit {
 public:
  explicit TLowOpenFileLimit(rlim_t files) {
    getrlimit(RLIMIT_NOFILE, &m_saved);
    rlimit low = m_saved;
    low.rlim_cur = std::min(files, m_saved.rlim_max);
    setrlimit(RLIMIT_NOFILE, &low);
  }
  ~TLowOpenFileLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
  TLowOpenFileLimit(const TLowOpenFileLimit&) = delete;
  TLowOpenFileLimit& operator=(const TLowOpenFileLimit&) = delete;

 private:
  rlimit m_saved{};
};
