// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/PendingMarker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>

#include "fsys/Paths.h"
#include "store/InPlaceWrite.h"
#include "store/Rebuild.h"

namespace {

std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Whether `folder` holds any entry but "." and "..": a record, or one being written.
bool HoldsRecords(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return errno != ENOENT;
  }
  bool any = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      any = true;
      break;
    }
  }
  closedir(dir);
  return any;
}

// The marker this process holds (shared lock), for as long as it runs; dropped at its normal end
// when nothing is left.
class THeld {
 public:
  ~THeld() {
    if (m_fd >= 0) {
      close(m_fd);
      DropPendingMarkerIfIdle();
    }
  }
  std::mutex mutex;
  int m_fd = -1;
  std::string path;  // the marker held: the state folder may change (tests point it elsewhere)
};

THeld& Held() {
  static THeld held;
  return held;
}

}  // namespace

std::string PendingMarkerPath() { return Parent(RebuildRecordFolder()) + "/em-andamento"; }

bool MarkRecordsPending() {
  THeld& held = Held();
  const std::lock_guard<std::mutex> lock(held.mutex);
  const std::string path = PendingMarkerPath();
  struct stat heldInfo {};
  if (held.m_fd >= 0 && held.path == path && fstat(held.m_fd, &heldInfo) == 0 && heldInfo.st_nlink > 0) {
    // Held since: no other run removed it (that takes an exclusive lock), nor anyone else.
    return true;
  }
  if (held.m_fd >= 0) {
    close(held.m_fd);
    held.m_fd = -1;
  }
  if (const int error = MakeFolders(Parent(path)); error != 0) {
    errno = error;
    return false;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool made = true;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) {
      made = false;
      fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
      if (errno == ENOENT) {
        continue;  // removed between the two opens
      }
      return false;
    }
    struct stat info {};
    if (flock(fd, LOCK_SH) != 0 || fstat(fd, &info) != 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return false;
    }
    if (info.st_nlink == 0) {
      close(fd);  // a recovery removed it before the lock was taken: made anew
      continue;
    }
    if (made) {
      // On disk before the record it announces.
      const int folder = open(Parent(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      KillPoint();
      const bool flushed = folder >= 0 && Flush(folder) == 0;
      const int error = errno;
      if (folder >= 0) {
        close(folder);
      }
      if (!flushed) {
        close(fd);
        errno = error;
        return false;
      }
    }
    held.m_fd = fd;
    held.path = path;
    return true;
  }
  errno = EAGAIN;
  return false;
}

namespace {

// Made by the first run that found no record: records an earlier version of the program left
// (without the marker) are looked for until then.
std::string LookedPath() { return Parent(RebuildRecordFolder()) + "/registros-vistos"; }

}  // namespace

bool RecordsMayBePending() {
  struct stat info {};
  if (stat(PendingMarkerPath().c_str(), &info) == 0 || errno != ENOENT) {
    return true;
  }
  return stat(LookedPath().c_str(), &info) != 0;
}

void DropPendingMarkerIfIdle() {
  const std::string path = PendingMarkerPath();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    struct stat info {};
    if (errno == ENOENT && stat(LookedPath().c_str(), &info) != 0 && !HoldsRecords(InPlaceRecordFolder()) &&
        !HoldsRecords(RebuildRecordFolder()) && MakeFolders(Parent(path)) == 0) {
      const int looked = open(LookedPath().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (looked >= 0) {
        close(looked);
      }
    }
    return;
  }
  // No process holds it (this one's own hold conflicts too), and every record is gone.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && !HoldsRecords(InPlaceRecordFolder()) &&
      !HoldsRecords(RebuildRecordFolder())) {
    unlink(path.c_str());
  }
  close(fd);
}
