// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/InPlaceWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "fsys/Paths.h"
#include "store/PendingMarker.h"
#include "store/Rebuild.h"

namespace {

// Version 2 adds each file's shift and the zeros a range's bytes begin or end with, left out of
// the record; version 1 records are still finished.
constexpr std::string_view kRecordHead = "quarn-m3u-escrita 2\n";
constexpr std::string_view kRecordHeadOne = "quarn-m3u-escrita 1\n";
constexpr std::string_view kRecordEnd = "fim\n";

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The file still is as its reading found it: nothing wrote to it since.
bool Unchanged(const struct stat& seen, const struct stat& now, bool madeWritable) {
  return seen.st_dev == now.st_dev && seen.st_ino == now.st_ino && seen.st_size == now.st_size &&
         SameTime(seen.st_mtim, now.st_mtim) && (madeWritable || SameTime(seen.st_ctim, now.st_ctim));
}

// The path of the open file itself, its links resolved: what the kernel knows of its descriptor
// (one call), else the name resolved part by part.
std::string Absolute(const std::string& path, const TFd& fd) {
  char target[PATH_MAX];
  const std::string fdPath = "/proc/self/fd/" + std::to_string(fd.Get());
  const ssize_t length = readlink(fdPath.c_str(), target, sizeof target);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof target && target[0] == '/') {
    const std::string_view known(target, static_cast<std::size_t>(length));
    constexpr std::string_view kDeleted = " (deleted)";
    if (known.size() < kDeleted.size() || known.substr(known.size() - kDeleted.size()) != kDeleted) {
      return std::string(known);
    }
  }
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return path;
  }
  std::string full = resolved;
  free(resolved);
  return full;
}

bool SyncFolder(const std::string& folder) {
  const TFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  KillPoint();
  return fd.Valid() && Flush(fd.Get()) == 0;
}

void AppendNumber(std::string& text, std::int64_t value, char after) {
  text += std::to_string(value);
  text += after;
}

std::string RecordText(const std::vector<TInPlaceChange>& changes, const std::vector<int>& errors) {
  std::string text(kRecordHead);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (errors[i] != 0) {
      continue;
    }
    const TInPlaceChange& change = changes[i];
    text += "arquivo ";
    AppendNumber(text, static_cast<std::int64_t>(change.path.size()), ' ');
    text += change.path;
    text += ' ';
    AppendNumber(text, static_cast<std::int64_t>(change.seen.st_dev), ' ');
    AppendNumber(text, static_cast<std::int64_t>(change.seen.st_ino), ' ');
    AppendNumber(text, change.LengthBefore(), ' ');
    AppendNumber(text, change.lengthAfter, ' ');
    AppendNumber(text, static_cast<std::int64_t>(change.ranges.size()), ' ');
    AppendNumber(text, std::max<std::int64_t>(change.shift, 0), ' ');
    AppendNumber(text, std::max<std::int64_t>(-change.shift, 0), '\n');
    for (const TRangeWrite& range : change.ranges) {
      // The zeros inserted blocks read as, and a new tag's padding, are counted, not copied.
      const std::size_t leading = std::min(range.before.find_first_not_of('\0'), range.before.size());
      const std::size_t kept = range.after.find_last_not_of('\0');
      const std::size_t trailing = range.after.size() - (kept == std::string::npos ? 0 : kept + 1);
      AppendNumber(text, range.offset, ' ');
      AppendNumber(text, static_cast<std::int64_t>(leading), ' ');
      AppendNumber(text, static_cast<std::int64_t>(range.before.size() - leading), ' ');
      AppendNumber(text, static_cast<std::int64_t>(range.after.size() - trailing), ' ');
      AppendNumber(text, static_cast<std::int64_t>(trailing), '\n');
      text.append(range.before, leading);
      text.append(range.after, 0, range.after.size() - trailing);
      text += '\n';
    }
  }
  text += kRecordEnd;
  return text;
}

// A record made durable under its final name: written to a temporary name, flushed, renamed, the
// folder flushed. Its path, or empty with errno.
std::string WriteRecord(const std::string& text) {
  if (!MarkRecordsPending()) {
    return {};
  }
  const std::string folder = InPlaceRecordFolder();
  if (const int error = MakeFolders(folder); error != 0) {
    errno = error;
    return {};
  }
  const std::string stem = folder + "/" + std::to_string(getpid()) + "-";
  std::string temporary = stem + "XXXXXX.tmp";
  KillPoint();
  const TFd fd(mkostemps(temporary.data(), 4, O_CLOEXEC));
  if (!fd.Valid()) {
    return {};
  }
  const std::string path = temporary.substr(0, temporary.size() - 4) + ".rec";
  const auto fail = [&temporary]() {
    const int error = errno;
    unlink(temporary.c_str());
    errno = error;
    return std::string();
  };
  if (!WriteAt(fd, 0, text)) {
    return fail();
  }
  KillPoint();
  if (Flush(fd.Get()) != 0) {
    return fail();
  }
  KillPoint();
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    return fail();
  }
  if (!SyncFolder(folder)) {
    const int error = errno;
    unlink(path.c_str());
    errno = error;
    return {};
  }
  return path;
}

// Writes the new bytes of every range and sets the length after.
bool WriteRanges(const TFd& fd, const std::vector<TRangeWrite>& ranges, std::int64_t lengthNow,
                 std::int64_t lengthAfter) {
  for (const TRangeWrite& range : ranges) {
    if (!WriteAt(fd, range.offset, range.after)) {
      return false;
    }
  }
  if (lengthNow > lengthAfter) {
    KillPoint();
    if (ftruncate(fd.Get(), static_cast<off_t>(lengthAfter)) != 0) {
      return false;
    }
  }
  return true;
}

// Inserts or cuts the whole blocks of a change's shift at the file's start.
bool Shift(const TFd& fd, std::int64_t shift) {
  if (shift == 0) {
    return true;
  }
  KillPoint();
  return fallocate(fd.Get(), shift > 0 ? FALLOC_FL_INSERT_RANGE : FALLOC_FL_COLLAPSE_RANGE, 0,
                   static_cast<off_t>(shift > 0 ? shift : -shift)) == 0;
}

// Puts back the old bytes of a change whose write failed part way. Inserted blocks are cut again
// once the old bytes after them are back; blocks cut off are not put back here (their bytes are
// in no record): the record stays and the next run finishes the change.
bool TakeBack(TInPlaceChange& change) {
  if (change.shift < 0) {
    return false;
  }
  const std::int64_t shift = change.shift;
  for (const TRangeWrite& range : change.ranges) {
    // Bytes that go back into inserted blocks would only be cut again.
    const std::int64_t skip =
        std::clamp<std::int64_t>(shift - range.offset, 0, static_cast<std::int64_t>(range.before.size()));
    if (!WriteAt(change.fd, range.offset + skip,
                 std::string_view(range.before).substr(static_cast<std::size_t>(skip)))) {
      return false;
    }
  }
  KillPoint();
  if (ftruncate(change.fd.Get(), static_cast<off_t>(change.LengthBefore() + shift)) != 0) {
    return false;
  }
  return Shift(change.fd, -shift) && FlushData(change.fd.Get()) == 0;
}

// A record read back: its changes, without descriptors.
struct TRecordedChange {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t lengthBefore = 0;
  std::int64_t lengthAfter = 0;
  std::int64_t shift = 0;
  std::vector<TRangeWrite> ranges;
};

class TCursor {
 public:
  explicit TCursor(std::string_view text) : m_text(text) {}
  bool Word(std::string_view word) {
    if (m_text.substr(0, word.size()) != word) {
      return false;
    }
    m_text.remove_prefix(word.size());
    return true;
  }
  bool Number(std::int64_t& value, char after) {
    value = 0;
    std::size_t i = 0;
    while (i < m_text.size() && m_text[i] >= '0' && m_text[i] <= '9' && i < 19) {
      value = value * 10 + (m_text[i] - '0');
      ++i;
    }
    if (i == 0 || i >= m_text.size() || m_text[i] != after) {
      return false;
    }
    m_text.remove_prefix(i + 1);
    return true;
  }
  bool Bytes(std::int64_t count, std::string& out) {
    if (count < 0 || static_cast<std::uint64_t>(count) > m_text.size()) {
      return false;
    }
    out.assign(m_text.substr(0, static_cast<std::size_t>(count)));
    m_text.remove_prefix(static_cast<std::size_t>(count));
    return true;
  }
  bool AtEnd() const { return m_text.empty(); }

 private:
  std::string_view m_text;
};

std::optional<std::vector<TRecordedChange>> ParseRecord(std::string_view text) {
  TCursor cursor(text);
  const bool versionOne = cursor.Word(kRecordHeadOne);
  if (!versionOne && !cursor.Word(kRecordHead)) {
    return std::nullopt;
  }
  std::vector<TRecordedChange> changes;
  while (!cursor.Word(kRecordEnd)) {
    TRecordedChange change;
    std::int64_t pathLength = 0;
    std::int64_t device = 0;
    std::int64_t inode = 0;
    std::int64_t count = 0;
    if (!cursor.Word("arquivo ") || !cursor.Number(pathLength, ' ') ||
        !cursor.Bytes(pathLength, change.path) || !cursor.Word(" ") || !cursor.Number(device, ' ') ||
        !cursor.Number(inode, ' ') || !cursor.Number(change.lengthBefore, ' ') ||
        !cursor.Number(change.lengthAfter, ' ') || !cursor.Number(count, versionOne ? '\n' : ' ')) {
      return std::nullopt;
    }
    std::int64_t inserted = 0;
    std::int64_t cut = 0;
    if (!versionOne && (!cursor.Number(inserted, ' ') || !cursor.Number(cut, '\n'))) {
      return std::nullopt;
    }
    change.shift = inserted - cut;
    change.device = static_cast<dev_t>(device);
    change.inode = static_cast<ino_t>(inode);
    for (std::int64_t r = 0; r < count; ++r) {
      TRangeWrite range;
      std::int64_t leading = 0;
      std::int64_t before = 0;
      std::int64_t after = 0;
      std::int64_t trailing = 0;
      if (!cursor.Number(range.offset, ' ') || (!versionOne && !cursor.Number(leading, ' ')) ||
          !cursor.Number(before, ' ') || !cursor.Number(after, versionOne ? '\n' : ' ') ||
          (!versionOne && !cursor.Number(trailing, '\n')) || !cursor.Bytes(before, range.before) ||
          !cursor.Bytes(after, range.after) || !cursor.Word("\n") || leading > (std::int64_t{1} << 31) ||
          trailing > (std::int64_t{1} << 31)) {
        return std::nullopt;
      }
      range.before.insert(0, static_cast<std::size_t>(leading), '\0');
      range.after.append(static_cast<std::size_t>(trailing), '\0');
      change.ranges.push_back(std::move(range));
    }
    changes.push_back(std::move(change));
  }
  if (!cursor.AtEnd()) {
    return std::nullopt;
  }
  return changes;
}

bool ReadWhole(const std::string& path, std::string& text) {
  const TFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat info {};
  if (!fd.Valid() || fstat(fd.Get(), &info) != 0) {
    return false;
  }
  return ReadAt(fd, 0, static_cast<std::size_t>(info.st_size), text) &&
         text.size() == static_cast<std::size_t>(info.st_size);
}

// Finishes one recorded change. False when its file cannot be reached now: the record stays.
bool Finish(const TRecordedChange& change, TRecoveredWrite& done) {
  done.path = change.path;
  // The recorded path is the file's own, its links resolved when the change was recorded: its
  // entry is reopened through its folder, and a link there now is not followed.
  std::string entry;
  const TFd folder = OpenParentFolder(change.path, entry);
  if (!folder.Valid()) {
    // A folder that cannot be reached (gone, or on a disk not mounted now) is looked at again by
    // a later run.
    return false;
  }
  const TFd fd(openat(folder.Get(), entry.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (!fd.Valid()) {
    // A file gone (or never made) is not ours to make.
    done.left = true;
    return errno != EIO && errno != ENOTCONN;
  }
  if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != change.device ||
      info.st_ino != change.inode) {
    done.left = true;
    return true;
  }
  const std::int64_t length = info.st_size;
  if (change.shift != 0 && length == change.lengthBefore) {
    // Killed before its shift: nothing of the file was written yet (a shift is a whole number of
    // blocks, never the 128 bytes of an ID3v1 block).
    return true;
  }
  const std::int64_t shifted = change.lengthBefore + change.shift;
  const std::int64_t low = std::min(shifted, change.lengthAfter);
  const std::int64_t high = std::max(shifted, change.lengthAfter);
  bool ours = length >= low && length <= high;
  // Every range holds its old bytes or its new ones (or, past the end, a part of them).
  for (const TRangeWrite& range : change.ranges) {
    if (!ours) {
      break;
    }
    std::string now;
    const std::size_t wanted = std::max(range.before.size(), range.after.size());
    if (!ReadAt(fd, range.offset, wanted, now)) {
      return false;
    }
    const auto holds = [&now](const std::string& bytes) {
      return now.size() >= bytes.size() && now.compare(0, bytes.size(), bytes) == 0;
    };
    const auto prefixOf = [&now](const std::string& bytes) {
      return now.size() <= bytes.size() && bytes.compare(0, now.size(), now) == 0;
    };
    // After a shift the writes come at once: every byte is its old one or its new one.
    const auto mixed = [&now, &range]() {
      if (now.size() != range.before.size() || now.size() > range.after.size()) {
        return false;
      }
      for (std::size_t i = 0; i < now.size(); ++i) {
        if (now[i] != range.before[i] && now[i] != range.after[i]) {
          return false;
        }
      }
      return true;
    };
    ours = holds(range.before) || holds(range.after) || prefixOf(range.after) ||
           (prefixOf(range.before) && now.size() < range.before.size()) || (change.shift != 0 && mixed());
  }
  if (!ours) {
    done.left = true;
    return true;
  }
  KillPoint();
  if (!WriteRanges(fd, change.ranges, length, change.lengthAfter) || FlushData(fd.Get()) != 0) {
    return false;
  }
  done.finished = true;
  return true;
}

}  // namespace

void TInPlaceChange::Write(std::int64_t offset, std::string_view before, std::string_view after) {
  std::size_t first = 0;
  while (first < before.size() && first < after.size() && before[first] == after[first]) {
    ++first;
  }
  if (first == after.size() && before.size() <= after.size()) {
    return;  // nothing differs
  }
  std::size_t end = after.size();
  if (before.size() == after.size()) {
    while (end > first && before[end - 1] == after[end - 1]) {
      --end;
    }
  }
  TRangeWrite range;
  range.offset = offset + static_cast<std::int64_t>(first);
  range.after.assign(after.substr(first, end - first));
  range.before.assign(before.substr(std::min(first, before.size()), end - first));
  ranges.push_back(std::move(range));
}

std::vector<int> ApplyInPlace(std::vector<TInPlaceChange>& changes) {
  std::vector<int> errors(changes.size(), 0);
  bool any = false;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    TInPlaceChange& change = changes[i];
    struct stat now {};
    if (fstat(change.fd.Get(), &now) != 0) {
      errors[i] = errno;
    } else if (!Unchanged(change.seen, now, change.madeWritable)) {
      errors[i] = ESTALE;
    } else if (!change.Empty()) {
      change.path = Absolute(change.path, change.fd);
      any = true;
    }
  }
  if (!any) {
    return errors;
  }
  const std::string record = WriteRecord(RecordText(changes, errors));
  if (record.empty()) {
    const int error = errno != 0 ? errno : EIO;
    for (int& e : errors) {
      e = e != 0 ? e : error;
    }
    return errors;
  }
  bool keepRecord = false;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    TInPlaceChange& change = changes[i];
    if (errors[i] != 0 || change.Empty()) {
      continue;
    }
    if (!Shift(change.fd, change.shift)) {
      // Nothing of the file changed: the record finds it as it was.
      errors[i] = errno != 0 ? errno : EIO;
      continue;
    }
    if (!WriteRanges(change.fd, change.ranges, change.LengthBefore() + change.shift, change.lengthAfter)) {
      errors[i] = errno != 0 ? errno : EIO;
      const int error = errors[i];
      // The file is put back as it was; where even that fails, the record finishes it later.
      keepRecord = !TakeBack(change) || keepRecord;
      errno = error;
    }
  }
  // Flushed: one syncfs per file system that writes everything with it, where several files
  // wait there; else each file itself.
  std::vector<std::pair<dev_t, std::size_t>> devices;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (errors[i] == 0 && !changes[i].Empty()) {
      const auto same = [&](const auto& d) { return d.first == changes[i].seen.st_dev; };
      if (const auto it = std::find_if(devices.begin(), devices.end(), same); it != devices.end()) {
        ++it->second;
      } else {
        devices.emplace_back(changes[i].seen.st_dev, 1);
      }
    }
  }
  std::vector<dev_t> synced;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (errors[i] != 0 || changes[i].Empty()) {
      continue;
    }
    const dev_t device = changes[i].seen.st_dev;
    if (std::find(synced.begin(), synced.end(), device) != synced.end()) {
      continue;
    }
    const auto count = std::find_if(devices.begin(), devices.end(), [device](const auto& d) {
                         return d.first == device;
                       })->second;
    KillPoint();
    if (count >= kSyncfsFrom && SyncfsIsWhole(changes[i].fd.Get()) &&
        FlushFileSystem(changes[i].fd.Get()) == 0) {
      synced.push_back(device);
    } else if (FlushData(changes[i].fd.Get()) != 0) {
      errors[i] = errno;
      keepRecord = true;  // what reached the disk is unknown: the record finishes it
    }
  }
  if (!keepRecord) {
    KillPoint();
    unlink(record.c_str());
  }
  return errors;
}

std::vector<TRecoveredWrite> RecoverInPlaceWrites() {
  std::vector<TRecoveredWrite> recovered;
  if (!RecordsMayBePending()) {
    return recovered;  // no record was written since the last run that found none
  }
  const std::string folder = InPlaceRecordFolder();
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return recovered;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() > 4 &&
        (name.substr(name.size() - 4) == ".rec" || name.substr(name.size() - 4) == ".tmp")) {
      names.emplace_back(name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    if (name.substr(name.size() - 4) == ".tmp") {
      // A record a kill cut short before it was complete: nothing was written under it.
      const long pid = std::strtol(name.c_str(), nullptr, 10);
      if (pid != getpid() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        unlink(path.c_str());
      }
      continue;
    }
    if (const long pid = std::strtol(name.c_str(), nullptr, 10);
        pid != getpid() && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) {
      continue;  // the run that wrote it is still at work
    }
    std::string text;
    if (!ReadWhole(path, text)) {
      continue;
    }
    const auto changes = ParseRecord(text);
    bool keep = false;
    if (changes) {
      for (const TRecordedChange& change : *changes) {
        TRecoveredWrite done;
        if (!Finish(change, done)) {
          keep = true;
        }
        recovered.push_back(done);
      }
    }
    if (!keep) {
      unlink(path.c_str());
    }
  }
  return recovered;
}

namespace {

// The file systems asked, by device: the block length they shift by (0: none), and whether
// each file must be asked too (ext4).
struct TShiftAnswer {
  std::int64_t block = 0;
  bool ext4 = false;
};
std::mutex& ShiftMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<dev_t, TShiftAnswer>& ShiftAnswers() {
  static std::map<dev_t, TShiftAnswer> answers;
  return answers;
}

// Whether an unnamed file in the folder of `fileName` takes a block inserted at its start and cut
// again: the file system's own answer (encryption, a cluster larger than the block, a journal of
// data). Where no unnamed file can be made there, the kind of file system answers.
bool ShiftsInFolder(const std::string& fileName, std::int64_t block) {
  const std::size_t slash = fileName.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : fileName.substr(0, slash);
  const TFd probe(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!probe.Valid()) {
    return true;
  }
  return ftruncate(probe.Get(), static_cast<off_t>(2 * block)) == 0 &&
         fallocate(probe.Get(), FALLOC_FL_INSERT_RANGE, 0, static_cast<off_t>(block)) == 0 &&
         fallocate(probe.Get(), FALLOC_FL_COLLAPSE_RANGE, 0, static_cast<off_t>(block)) == 0;
}

}  // namespace

bool& ShiftsDisabled() {
  static bool disabled = false;
  return disabled;
}

std::int64_t ShiftBlock(const TFd& fd, const struct stat& info, const std::string& fileName) {
  // A test that steers the steps of a rebuild (RebuildSeam) gets rebuilds.
  if (ShiftsDisabled() || RebuildSeam().fault || RebuildSeam().namedTemps) {
    return 0;
  }
  TShiftAnswer answer;
  {
    const std::lock_guard<std::mutex> lock(ShiftMutex());
    const auto known = ShiftAnswers().find(info.st_dev);
    if (known != ShiftAnswers().end()) {
      answer = known->second;
    } else {
      struct statfs fs {};
      if (fstatfs(fd.Get(), &fs) == 0 && (fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC) &&
          fs.f_bsize > 0 && ShiftsInFolder(fileName, fs.f_bsize)) {
        answer.block = fs.f_bsize;
        answer.ext4 = fs.f_type == EXT4_SUPER_MAGIC;
      }
      ShiftAnswers().emplace(info.st_dev, answer);
    }
  }
  // ext4 shifts only files mapped by extents (not those an ext3 file system left).
  int flags = 0;
  if (answer.ext4 && (ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0 || (flags & FS_EXTENT_FL) == 0)) {
    return 0;
  }
  return answer.block;
}

std::string InPlaceRecordFolder() {
  const std::string rebuilds = RebuildRecordFolder();
  return rebuilds.substr(0, rebuilds.rfind('/')) + "/escritas";
}
