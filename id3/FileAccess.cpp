#include "id3/FileAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

bool TFd::Close() {
  if (m_fd < 0) {
    return true;
  }
  const int result = close(m_fd);
  m_fd = -1;
  return result == 0;
}

namespace {

constexpr int kOpenFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

void Tell(TTagResult* why, TTagStatus status, int error = 0) {
  if (why != nullptr) {
    *why = TagFailure(status, error);
  }
}

// Why a name whose stat went well leads to no regular file.
TTagStatus NotRegularStatus(const struct stat& info) {
  return S_ISDIR(info.st_mode) ? TTagStatus::Folder : TTagStatus::NotRegular;
}

// stat first, so that a device is never opened; false (with the reason) for no regular file.
bool StatRegular(const std::string& fileName, struct stat& info, TTagResult* why) {
  if (stat(fileName.c_str(), &info) != 0) {
    const int error = errno;
    Tell(why, error == ENOENT ? TTagStatus::NotFound : TTagStatus::OpenFailed, error);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    Tell(why, NotRegularStatus(info));
    return false;
  }
  return true;
}

// fstat tells what was really opened: a regular file, or nothing. `fd` comes straight from
// open, so errno still tells why it failed; without a stat before it, a name that is gone or a
// folder (O_RDWR) shows only there.
TFd KeepRegular(TFd fd, struct stat& info, TTagResult* why, bool statFirst) {
  if (!fd.Valid()) {
    const int error = errno;
    if (!statFirst && error == EISDIR) {
      Tell(why, TTagStatus::Folder);  // as the stat would have told
      return TFd();
    }
    TTagStatus status = error == EACCES || error == EPERM ? TTagStatus::AccessDenied : TTagStatus::OpenFailed;
    if (!statFirst && error == ENOENT) {
      status = TTagStatus::NotFound;
    }
    Tell(why, status, error);
    return TFd();
  }
  if (fstat(fd.Get(), &info) != 0) {
    Tell(why, TTagStatus::OpenFailed, errno);
    return TFd();
  }
  if (!S_ISREG(info.st_mode)) {
    Tell(why, NotRegularStatus(info));
    return TFd();
  }
  return fd;
}

}  // namespace

TFd OpenRegular(const std::string& fileName, int flags, struct stat& info, TTagResult* why,
                bool listedRegular) {
  // O_NONBLOCK so that a FIFO swapped in after the stat (or the listing) cannot block; fstat to
  // check what was really opened.
  if (!listedRegular && !StatRegular(fileName, info, why)) {
    return TFd();
  }
  return KeepRegular(TFd(open(fileName.c_str(), flags | kOpenFlags)), info, why, !listedRegular);
}

TFd OpenRegularForUpdate(const std::string& fileName, struct stat& info, bool& writable, TTagResult* why,
                         bool listedRegular) {
  writable = false;
  if (!listedRegular && !StatRegular(fileName, info, why)) {
    return TFd();
  }
  TFd fd(open(fileName.c_str(), O_RDWR | kOpenFlags));
  writable = fd.Valid();
  if (!writable && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
    // A read-only file is read first and made writable only when it is to be changed.
    fd = TFd(open(fileName.c_str(), O_RDONLY | kOpenFlags));
  }
  return KeepRegular(std::move(fd), info, why, !listedRegular);
}

bool MakeWritable(const std::string& fileName, TFd& fd, struct stat& info, bool& writable) {
  if (writable) {
    if (!MakeOwnerWritable(fd, info)) {
      return false;
    }
  } else {
    TFd readWrite = ReopenWritable(fileName, fd, info);
    if (!readWrite.Valid()) {
      return false;
    }
    fd = std::move(readWrite);
    writable = true;
  }
  info.st_mode |= S_IWUSR;
  return true;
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

bool ReadAt(const TFd& fd, std::int64_t offset, char* buffer, std::size_t length, std::size_t& got) {
  got = 0;
  while (got < length) {
    const ssize_t n =
        pread(fd.Get(), buffer + got, length - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return false;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAt(const TFd& fd, std::int64_t offset, std::size_t length, std::string& out) {
  out.resize(length);
  std::size_t got = 0;
  const bool read = ReadAt(fd, offset, out.data(), length, got);
  out.resize(got);
  return read;
}

bool WriteAt(const TFd& fd, std::int64_t offset, std::string_view bytes) {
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
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The name to replace: `fileName` itself unless it is a symbolic link, whose target is replaced
// so that the link stays a link. False when the name no longer leads to the file of `info`.
bool ReplacedName(const std::string& fileName, const struct stat& info, std::string& target) {
  struct stat now {};
  if (lstat(fileName.c_str(), &now) != 0) {
    return false;
  }
  if (S_ISLNK(now.st_mode)) {
    char* resolved = realpath(fileName.c_str(), nullptr);
    if (resolved == nullptr) {
      return false;
    }
    target = resolved;
    free(resolved);
    if (stat(target.c_str(), &now) != 0) {
      return false;
    }
  } else {
    target = fileName;
  }
  return now.st_dev == info.st_dev && now.st_ino == info.st_ino;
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
  return fchmod(temp.Get(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

}  // namespace

bool StartRewrite(const std::string& fileName, const TFd& source, const struct stat& info,
                  const std::string& prefix, std::int64_t copyFrom, bool startFlush,
                  TPendingRewrite& pending) {
  pending = TPendingRewrite();
  if (copyFrom < 0 || copyFrom > info.st_size || !ReplacedName(fileName, info, pending.target)) {
    return false;
  }
  pending.temp = CreateTemporary(pending.target, pending.tempName);
  if (!pending.temp.Valid()) {
    return false;
  }
  pending.device = info.st_dev;
  pending.inode = info.st_ino;
  if (!WriteTemporary(pending.temp, source, info, prefix, copyFrom)) {
    Abandon(pending);
    return false;
  }
  if (startFlush) {
    // The disk may take the writes of several rebuilt files in one go; FinishRewrite waits.
    static_cast<void>(sync_file_range(pending.temp.Get(), 0, 0, SYNC_FILE_RANGE_WRITE));
  }
  return true;
}

bool SyncRewrite(TPendingRewrite& pending) {
  if (!pending.temp.Valid() || fsync(pending.temp.Get()) != 0 || !pending.temp.Close()) {
    Abandon(pending);
    return false;
  }
  return true;
}

bool CompleteRewrite(TPendingRewrite& pending) {
  // The name must still lead to the file that was copied.
  struct stat now {};
  const bool same = !pending.tempName.empty() && lstat(pending.target.c_str(), &now) == 0 &&
                    now.st_dev == pending.device && now.st_ino == pending.inode;
  if (!same || rename(pending.tempName.c_str(), pending.target.c_str()) != 0) {
    // ESTALE: the name leads to another file than the one copied (it changed during the run).
    const int error = same ? errno : ESTALE;
    Abandon(pending);
    errno = error;
    return false;
  }
  pending = TPendingRewrite();
  return true;
}

bool FinishRewrite(TPendingRewrite& pending) { return SyncRewrite(pending) && CompleteRewrite(pending); }

void Abandon(TPendingRewrite& pending) {
  if (!pending.tempName.empty()) {
    pending.temp.Close();
    unlink(pending.tempName.c_str());
  }
  pending = TPendingRewrite();
}

bool RewriteWholeFile(const std::string& fileName, const TFd& source, const struct stat& info,
                      const std::string& prefix, std::int64_t copyFrom) {
  TPendingRewrite pending;
  return StartRewrite(fileName, source, info, prefix, copyFrom, false, pending) && FinishRewrite(pending);
}
