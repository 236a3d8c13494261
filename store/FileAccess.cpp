// SPDX-License-Identifier: GPL-3.0-or-later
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

// The same of an entry of the folder open as `folder`, through a link as a stat follows it.
bool StatRegularAt(int folder, const std::string& entry, struct stat& info, TTagResult* why) {
  if (fstatat(folder, entry.c_str(), &info, 0) != 0) {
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

// Why an open failed, from its errno; without a stat before it, a name that is gone or a folder
// (O_RDWR) shows only there.
void TellOpenFailure(TTagResult* why, bool statFirst) {
  const int error = errno;
  if (!statFirst && error == EISDIR) {
    Tell(why, TTagStatus::Folder);  // as the stat would have told
    return;
  }
  TTagStatus status = error == EACCES || error == EPERM ? TTagStatus::AccessDenied : TTagStatus::OpenFailed;
  if (!statFirst && error == ENOENT) {
    status = TTagStatus::NotFound;
  }
  Tell(why, status, error);
}

// A regular file (`info` describes what `fd` opened), or nothing.
TFd RegularOnly(TFd fd, const struct stat& info, TTagResult* why) {
  if (!S_ISREG(info.st_mode)) {
    Tell(why, NotRegularStatus(info));
    return TFd();
  }
  return fd;
}

// fstat tells what was really opened: a regular file, or nothing. `fd` comes straight from
// open, so errno still tells why it failed.
TFd KeepRegular(TFd fd, struct stat& info, TTagResult* why, bool statFirst) {
  if (!fd.Valid()) {
    TellOpenFailure(why, statFirst);
    return TFd();
  }
  if (fstat(fd.Get(), &info) != 0) {
    Tell(why, TTagStatus::OpenFailed, errno);
    return TFd();
  }
  return RegularOnly(std::move(fd), info, why);
}

// The system refuses to open the file for writing, but may let it be read.
bool WriteRefused(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY;
}

// Reaches the file for a change through its folder and opens it without blocking: for reading
// and writing when `write` and the system allows it at once (`writable` tells), else for reading
// only. `folder` is left open for the caller's own look at the entry.
TFd ReachRegular(const std::string& fileName, bool write, struct stat& info, bool& writable, TTagResult* why,
                 bool listedRegular, TFd& folder, std::string& entry) {
  writable = false;
  folder = OpenParentFolder(fileName, entry);
  if (!folder.Valid()) {
    const int error = errno;
    Tell(why, error == ENOENT ? TTagStatus::NotFound : TTagStatus::OpenFailed, error);
    return TFd();
  }
  if (entry.empty() || entry == "." || entry == "..") {
    // A name that ends in a folder ("x/", "x/.."): what its stat tells.
    if (StatRegular(fileName, info, why)) {
      Tell(why, TTagStatus::OpenFailed, EINVAL);
    }
    return TFd();
  }
  if (!listedRegular && !StatRegularAt(folder.Get(), entry, info, why)) {
    return TFd();
  }
  TReach reach = TReach::Failed;
  TFd fd;
  if (write) {
    fd = OpenEntryForChange(folder.Get(), entry, O_RDWR | O_NONBLOCK, info, reach);
    writable = fd.Valid();
  }
  if (!writable && reach != TReach::OthersLink && (!write || WriteRefused(errno))) {
    // A read-only file is read first and made writable only when it is to be changed.
    fd = OpenEntryForChange(folder.Get(), entry, O_RDONLY | O_NONBLOCK, info, reach);
  }
  if (reach == TReach::OthersLink) {
    Tell(why, TTagStatus::OthersLink);
    return TFd();
  }
  if (!fd.Valid()) {
    TellOpenFailure(why, !listedRegular);
    return TFd();
  }
  fd = RegularOnly(std::move(fd), info, why);
  if (fd.Valid() && CopyUnfinished(info)) {
    // Some of its new content is in and the rest waits under a record: a change now would be
    // lost when the copy is finished.
    Tell(why, TTagStatus::OpenFailed, EBUSY);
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
  TFd folder;
  std::string entry;
  return ReachRegular(fileName, true, info, writable, why, listedRegular, folder, entry);
}

TFd OpenRegularForCheck(const std::string& fileName, struct stat& info, int& writeError, TTagResult* why,
                        bool listedRegular) {
  writeError = 0;
  TFd folder;
  std::string entry;
  bool writable = false;
  TFd fd = ReachRegular(fileName, false, info, writable, why, listedRegular, folder, entry);
  if (fd.Valid() && faccessat(folder.Get(), entry.c_str(), W_OK, AT_EACCESS) != 0) {
    // Its owner makes it writable first (MakeWritable).
    const bool ownerMayAllow = errno == EACCES && (info.st_mode & S_IWUSR) == 0 && info.st_uid == geteuid();
    writeError = ownerMayAllow ? 0 : errno;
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
  std::string entry;
  const TFd folder = OpenParentFolder(fileName, entry);
  if (!folder.Valid()) {
    return TFd();
  }
  struct stat now {};
  TReach reach = TReach::Failed;
  TFd fd = OpenEntryForChange(folder.Get(), entry, O_RDWR | O_NONBLOCK, now, reach);
  if (!fd.Valid()) {
    if (reach == TReach::OthersLink) {
      errno = ESTALE;  // it was reached otherwise when it was opened
    }
    return TFd();
  }
  if (now.st_dev != info.st_dev || now.st_ino != info.st_ino) {
    errno = ESTALE;
    return TFd();
  }
  return fd;
}

TFd OpenParentFolder(const std::string& fileName, std::string& entry) {
  std::string folder;
  SplitPath(fileName, folder, entry);
  TFd fd = OpenFolder(folder);
  if (!fd.Valid() && errno == EACCES) {
    fd = TFd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  return fd;
}

TReach JudgeForChange(const std::string& fileName) {
  std::string entry;
  const TFd folder = OpenParentFolder(fileName, entry);
  return folder.Valid() ? JudgeEntryForChange(folder.Get(), entry) : TReach::Opened;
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

bool& SkipFlushes() {
  static bool skip = false;
  return skip;
}
int Flush(int fd) { return SkipFlushes() ? 0 : fsync(fd); }
int FlushData(int fd) { return SkipFlushes() ? 0 : fdatasync(fd); }
int FlushFileSystem(int fd) { return SkipFlushes() ? 0 : syncfs(fd); }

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
