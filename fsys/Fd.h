// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An open file descriptor, closed when it goes out of scope.

class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : m_fd(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  TFd(TFd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  TFd& operator=(TFd&& other) noexcept {
    if (this != &other) {
      Close();
      m_fd = other.m_fd;
      other.m_fd = -1;
    }
    return *this;
  }

  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  bool Close();  // true when there was nothing to close or close succeeded
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd = -1;
};
