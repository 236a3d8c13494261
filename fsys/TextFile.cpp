// SPDX-License-Identifier: GPL-3.0-or-later
#include "fsys/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fsys/IoError.h"
#include "fsys/Reach.h"

namespace {

// Lines gather in memory and go out in blocks of this size.
constexpr std::size_t kBufferSize = 64 * 1024;

// Opens `path` through its folder's descriptor. A name that exists as a symbolic link is
// followed only as the rule of Reach.h allows (another user's link is refused as EACCES); any
// other name is opened, or made, without following a link, so a link put there after the look is
// not written through either.
int OpenThroughFolder(const std::string& path, int flags) {
  std::string folderPath;
  std::string name;
  SplitPath(path, folderPath, name);
  const TFd folder = OpenFolder(folderPath);
  if (!folder.Valid()) {
    return -1;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat entry {};
    if ((flags & O_EXCL) == 0 && fstatat(folder.Get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(entry.st_mode)) {
      struct stat info {};
      TReach reach = TReach::Failed;
      TFd fd;
      do {
        fd = OpenEntryForChange(folder.Get(), name, flags & ~(O_CREAT | O_EXCL), info, reach);
      } while (!fd.Valid() && reach == TReach::Failed && errno == EINTR);
      if (reach == TReach::OthersLink) {
        errno = EACCES;
      }
      return fd.Release();
    }
    int fd = -1;
    do {
      fd = openat(folder.Get(), name.c_str(), flags | O_NOFOLLOW, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != ELOOP || (flags & O_EXCL) != 0) {
      return fd;
    }
  }
  errno = EAGAIN;
  return -1;
}

}  // namespace

TTextFile::~TTextFile() {
  if (m_fd >= 0) {
    Close();
  }
}

bool TTextFile::Create(const std::string& path) {
  return Open(path, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC);
}

bool TTextFile::CreateNew(const std::string& path) {
  return Open(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC);
}

bool TTextFile::OpenAppend(const std::string& path) {
  return Open(path, O_CREAT | O_APPEND | O_WRONLY | O_CLOEXEC);
}

bool TTextFile::Open(const std::string& path, int flags) {
  if (m_fd >= 0) {
    Close();
  }
  m_errorCode = 0;
  m_buffer.clear();
  // Only a regular file is written. Opened without blocking, so a FIFO without a reader fails
  // at once (ENXIO) instead of holding the program; any other kind is closed unwritten.
  m_fd = OpenThroughFolder(path, flags | O_NONBLOCK);
  if (m_fd < 0) {
    return Fail(errno == ENXIO ? EACCES : errno);
  }
  int error = 0;
  struct stat st {};
  if (fstat(m_fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = EACCES;
  } else if (fcntl(m_fd, F_SETFL, flags & O_APPEND) != 0) {  // blocking again from here on
    error = errno;
  }
  if (error != 0) {
    ::close(m_fd);
    m_fd = -1;
    return Fail(error);
  }
  return true;
}

bool TTextFile::WriteLine(std::string_view bytes) { return WriteLine(bytes, {}); }

bool TTextFile::WriteLine(std::string_view first, std::string_view second) {
  if (m_fd < 0 || m_errorCode != 0) {
    return m_errorCode != 0 ? false : Fail(EBADF);
  }
  m_buffer.append(first);
  m_buffer.append(second);
  m_buffer.append("\r\n", 2);
  return m_buffer.size() < kBufferSize || Flush();
}

bool TTextFile::Flush() {
  std::size_t done = 0;
  while (done < m_buffer.size()) {
    const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      // What went out before the failure stays in the file; the rest is dropped.
      m_buffer.clear();
      return Fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  m_buffer.clear();
  return true;
}

bool TTextFile::Close() {
  if (m_fd < 0) {
    return m_errorCode == 0;
  }
  bool ok = m_errorCode == 0 && Flush();
  m_buffer.clear();
  // close() is not retried on EINTR: on Linux the descriptor is gone either way.
  if (::close(m_fd) != 0) {
    ok = Fail(errno);
  }
  m_fd = -1;
  return ok && m_errorCode == 0;
}

bool TTextFile::Fail(int errnoValue) {
  if (m_errorCode == 0) {
    m_errorCode = IoErrorCode(errnoValue);
  }
  return false;
}
