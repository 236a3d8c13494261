// SPDX-License-Identifier: GPL-3.0-or-later
#include "fsys/Fd.h"

#include <unistd.h>

bool TFd::Close() {
  if (m_fd < 0) {
    return true;
  }
  const int result = close(m_fd);
  // Cleared even on failure, so the destructor never closes it twice.
  m_fd = -1;
  return result == 0;
}
