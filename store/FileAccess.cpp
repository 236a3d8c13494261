#include "store/FileAccess.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "store/Rebuild.h"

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
  fd = KeepRegular(std::move(fd), info, why, !listedRegular);
  if (fd.Valid() && CopyUnfinished(info)) {
    // Some of its new content is in and the rest waits under a record: a change now would be
    // lost when the copy is finished.
    Tell(why, TTagStatus::OpenFailed, EBUSY);
    return TFd();
  }
  return fd;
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
    KillPoint();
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

long g_killAt = 0;
long g_killPoints = 0;

}  // namespace

void KillPoint() {
  ++g_killPoints;
  if (g_killAt != 0 && g_killPoints == g_killAt) {
    _exit(137);
  }
}

void SetKillPoint(long step) {
  g_killAt = step;
  g_killPoints = 0;
}

long KillPointsPassed() { return g_killPoints; }

bool SyncfsIsWhole(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) {
    return false;
  }
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}
