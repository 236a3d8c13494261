#include "id3/FileAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

bool TFd::Close() {
  if (m_fd < 0) {
    return true;
  }
  const int result = close(m_fd);
  m_fd = -1;
  return result == 0;
}

TFd OpenRegular(const std::string& fileName, int flags, struct stat& info) {
  // stat first, so that a device is never opened; O_NONBLOCK so that a FIFO swapped in
  // meanwhile cannot block; fstat to check what was really opened.
  if (stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return TFd();
  }
  TFd fd(open(fileName.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid() || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return TFd();
  }
  return fd;
}

bool MakeOwnerWritable(const TFd& fd, const struct stat& info) {
  if ((info.st_mode & S_IWUSR) != 0) {
    return true;
  }
  return fchmod(fd.Get(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

TFd ReopenWritable(const std::string& fileName, const TFd& readOnly, const struct stat& info) {
  if (!MakeOwnerWritable(readOnly, info)) {
    return TFd();
  }
  struct stat now {};
  TFd fd = OpenRegular(fileName, O_RDWR, now);
  if (!fd.Valid() || now.st_dev != info.st_dev || now.st_ino != info.st_ino) {
    return TFd();
  }
  return fd;
}

bool ReadAt(const TFd& fd, std::int64_t offset, std::size_t length, std::string& out) {
  out.assign(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = pread(fd.Get(), out.data() + done, length - done,
                              static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  out.resize(done);
  return true;
}

bool WriteAt(const TFd& fd, std::int64_t offset, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = pwrite(fd.Get(), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

namespace {

// Copies `length` bytes from `in` at `inOffset` to `out` at `outOffset`: copy_file_range where
// the file systems allow it, else read and write.
bool CopyBytes(const TFd& in, std::int64_t inOffset, const TFd& out, std::int64_t outOffset,
               std::int64_t length) {
  off_t inPos = static_cast<off_t>(inOffset);
  off_t outPos = static_cast<off_t>(outOffset);
  off_t left = static_cast<off_t>(length);
  bool fast = true;
  std::string buffer;
  while (left > 0) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<off_t>(left, off_t{1} << 30));
    if (fast) {
      const ssize_t done = copy_file_range(in.Get(), &inPos, out.Get(), &outPos, chunk, 0);
      if (done > 0) {
        left -= done;
        continue;
      }
      if (done < 0 && errno == EINTR) {
        continue;
      }
      if (done == 0 || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP &&
                        errno != EBADF && errno != ETXTBSY)) {
        return false;  // the file got shorter, or a real error
      }
      fast = false;
    }
    if (!ReadAt(in, inPos, std::min<std::size_t>(chunk, std::size_t{1} << 20), buffer) || buffer.empty() ||
        !WriteAt(out, outPos, buffer)) {
      return false;
    }
    const off_t moved = static_cast<off_t>(buffer.size());
    inPos += moved;
    outPos += moved;
    left -= moved;
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A new, empty file beside `target`, created exclusively: never an existing file of the user.
TFd CreateTemporary(const std::string& target, std::string& tempName) {
  const std::string folder = FolderOf(target);
  const std::string sep = folder == "/" ? "" : "/";
  tempName = target + "~";
  TFd fd(open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
  if (fd.Valid() || (errno != EEXIST && errno != ENAMETOOLONG)) {
    return fd;
  }
  for (const std::string& pattern : {target + "~XXXXXX", folder + sep + ".quarn~XXXXXX"}) {
    tempName = pattern;
    fd = TFd(mkostemp(tempName.data(), O_CLOEXEC));
    if (fd.Valid() || (errno != EEXIST && errno != ENAMETOOLONG)) {
      return fd;
    }
  }
  return fd;
}

bool WriteTemporary(const TFd& temp, const TFd& source, const struct stat& info, const std::string& prefix,
                    std::int64_t copyFrom) {
  if (!WriteAt(temp, 0, prefix) ||
      !CopyBytes(source, copyFrom, temp, static_cast<std::int64_t>(prefix.size()), info.st_size - copyFrom)) {
    return false;
  }
  // The owner stays where the caller may change it (root); the bits stay, made writable.
  static_cast<void>(fchown(temp.Get(), info.st_uid, info.st_gid));
  return fchmod(temp.Get(), (info.st_mode & 07777) | S_IWUSR) == 0 && fsync(temp.Get()) == 0;
}

}  // namespace

bool RewriteWholeFile(const std::string& fileName, const TFd& source, const struct stat& info,
                      const std::string& prefix, std::int64_t copyFrom) {
  char* resolved = realpath(fileName.c_str(), nullptr);
  if (resolved == nullptr) {
    return false;
  }
  const std::string target = resolved;
  free(resolved);
  struct stat now {};
  if (stat(target.c_str(), &now) != 0 || now.st_dev != info.st_dev || now.st_ino != info.st_ino ||
      copyFrom < 0 || copyFrom > info.st_size) {
    return false;
  }
  std::string tempName;
  TFd temp = CreateTemporary(target, tempName);
  if (!temp.Valid()) {
    return false;
  }
  const bool written = WriteTemporary(temp, source, info, prefix, copyFrom);
  if (!temp.Close() || !written || rename(tempName.c_str(), target.c_str()) != 0) {
    unlink(tempName.c_str());
    return false;
  }
  return true;
}
