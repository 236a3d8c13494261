// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's state folder ($XDG_STATE_HOME) pointed at a test's own folder for its length.

#include <cstdlib>
#include <string>

class TStateHome {
 public:
  explicit TStateHome(const std::string& folder) {
    if (const char* old = std::getenv("XDG_STATE_HOME")) {
      m_old = old;
      m_had = true;
    }
    setenv("XDG_STATE_HOME", folder.c_str(), 1);
  }
  ~TStateHome() {
    if (m_had) {
      setenv("XDG_STATE_HOME", m_old.c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
  }
  TStateHome(const TStateHome&) = delete;
  TStateHome& operator=(const TStateHome&) = delete;

 private:
  std::string m_old;
  bool m_had = false;
};
