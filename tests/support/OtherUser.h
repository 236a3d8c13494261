// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Root may read and write every file, so a test that needs a permission refusal looks at the
// files as "nobody" while it runs: the file-system user of this thread changes, nothing else.

#include <sys/fsuid.h>
#include <unistd.h>

class TAsOtherUser {
 public:
  TAsOtherUser() : m_root(geteuid() == 0) {
    if (m_root) {
      setfsuid(kNobody);
      m_active = setfsuid(static_cast<uid_t>(-1)) == kNobody;  // -1 only asks
    }
  }
  ~TAsOtherUser() {
    if (m_root) {
      setfsuid(0);
    }
  }
  TAsOtherUser(const TAsOtherUser&) = delete;
  TAsOtherUser& operator=(const TAsOtherUser&) = delete;

  // False when the switch did not take: the permission checks of the test do not hold then.
  bool Active() const { return m_active; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool m_root;
  bool m_active = true;
};
