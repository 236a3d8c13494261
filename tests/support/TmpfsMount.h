// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small tmpfs mounted on a test's folder for the test's length: a full disk (a tiny size) or a
// read-only file system (access denied even for root). Needs root; a test skips when it failed:
//
//   TTmpfsMount mount(folder, "64k", true);
//   if (!mount.Mounted()) {
//     GTEST_SKIP() << mount.SkipReason();
//   }

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

class TTmpfsMount {
 public:
  // `folder` exists already; `size` as tmpfs takes it ("64k", "1m").
  TTmpfsMount(const std::string& folder, const std::string& size, bool readOnly = false) : m_folder(folder) {
    const std::string options = "size=" + size;
    const unsigned long flags = readOnly ? static_cast<unsigned long>(MS_RDONLY) : 0UL;
    m_mounted = mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) == 0;
    if (!m_mounted) {
      m_error = errno;
    }
  }
  ~TTmpfsMount() {
    if (m_mounted) {
      umount2(m_folder.c_str(), MNT_DETACH);
    }
  }
  TTmpfsMount(const TTmpfsMount&) = delete;
  TTmpfsMount& operator=(const TTmpfsMount&) = delete;

  bool Mounted() const { return m_mounted; }
  // Makes the mount read-only, after the test put its files in.
  bool MakeReadOnly() {
    return m_mounted && mount("tmpfs", m_folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Fills the mount to its last byte with one file, `name`: a write there then fails with
  // ENOSPC (a new folder or an empty file still fits).
  bool Fill(const std::string& name = ".cheio") {
    const int fd = open((m_folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      return false;
    }
    const std::vector<char> block(65536, 'x');
    for (std::size_t size = block.size(); size > 0; size /= 2) {
      while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    }
    const bool full = write(fd, block.data(), 1) < 0 && errno == ENOSPC;
    close(fd);
    return full;
  }
  // Why the mount failed, for GTEST_SKIP.
  std::string SkipReason() const {
    return "cannot mount a tmpfs on " + m_folder + ": " + std::strerror(m_error) +
           (m_error == EPERM ? " (needs root)" : "");
  }

 private:
  std::string m_folder;
  bool m_mounted = false;
  int m_error = 0;
};
