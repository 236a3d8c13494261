#include "fsys/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fsys/IoError.h"

namespace {

// Lines gather in memory and go out in blocks of this size.
constexpr std::size_t kBufferSize = 64 * 1024;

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
  do {
    m_fd = ::open(path.c_str(), flags | O_NONBLOCK, 0666);
  } while (m_fd < 0 && errno == EINTR);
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
