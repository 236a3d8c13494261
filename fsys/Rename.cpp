// SPDX-License-Identifier: GPL-3.0-or-later
#include "fsys/Rename.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include "fsys/Fd.h"
#include "fsys/Paths.h"

namespace {

#ifndef RENAME_NOREPLACE
constexpr unsigned kRenameNoReplace = 1U;
#else
constexpr unsigned kRenameNoReplace = RENAME_NOREPLACE;
#endif

int SysRenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) {
  return static_cast<int>(syscall(SYS_renameat2, fromFolder, from, toFolder, to, kRenameNoReplace));
}
// Without AT_SYMLINK_FOLLOW: a link is linked as itself, never what it leads to.
int SysLink(int fromFolder, const char* from, int toFolder, const char* to) {
  return linkat(fromFolder, from, toFolder, to, 0);
}
int SysRename(int fromFolder, const char* from, int toFolder, const char* to) {
  return renameat(fromFolder, from, toFolder, to);
}
int SysCreateExclusive(int folder, const char* name) {
  const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return -1;
  }
  close(fd);
  return 0;
}
int SysUnlink(int folder, const char* name) { return unlinkat(folder, name, 0); }

TFsResult Ok() { return TFsResult{true, 0}; }
TFsResult Fail(int error) { return TFsResult{false, error}; }

std::string_view BaseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
std::string_view DirName(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return ".";
  }
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

// An entry of one level: not empty, not "." or "..", no "/" (nor a zero byte, which would end it).
bool IsEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// Whether two descriptors are of one folder.
bool OneFolder(int a, int b) {
  if (a == b) {
    return true;
  }
  struct stat sa {};
  struct stat sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The folder of a path, opened to reach its entry through the descriptor (O_PATH: renaming in a
// folder needs no right to list it).
TFd OpenFolderOf(std::string_view path) {
  return TFd(open(std::string(DirName(path)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The full path of the folder open as `folder`, as the kernel tells it; false (errno set) when
// it cannot be told.
bool FolderPathOf(int folder, std::string& path) {
  const std::string link = "/proc/self/fd/" + std::to_string(folder);
  path.assign(PATH_MAX, '\0');
  const ssize_t length = readlink(link.c_str(), path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path.front() != '/') {
    errno = length < 0 ? errno : ENOENT;
    path.clear();
    return false;
  }
  path.resize(static_cast<std::size_t>(length));
  return true;
}

// The full path a record gives the entry `name` of the folder open as `folder` (with AT_FDCWD,
// `name` is a path); empty (errno set) when it cannot be told.
std::string RecordPath(int folder, const std::string& name) {
  if (folder == AT_FDCWD || (!name.empty() && name.front() == '/')) {
    return FullFolder(std::string(DirName(name))) + "/" + std::string(BaseName(name));
  }
  std::string path;
  return FolderPathOf(folder, path) ? FolderPrefix(path) + name : std::string();
}

// Whether `name` is an entry of the folder `folder` (a descriptor) spelt exactly so.
bool HasExactEntry(int folder, std::string_view name) {
  const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
  if (dir == nullptr) {
    if (listed >= 0) {
      close(listed);
    }
    return true;  // cannot tell: assume a real second name, so nothing is replaced
  }
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (name == entry->d_name) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// `to` reaches the very file `from` names by another spelling (not a second hard link); both
// are entries of the folder open as `folder`.
bool IsSameFileAlias(int folder, const std::string& from, const std::string& to) {
  struct stat a {};
  struct stat b {};
  if (fstatat(folder, from.c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0 ||
      fstatat(folder, to.c_str(), &b, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
    return false;
  }
  return a.st_nlink <= 1 || !HasExactEntry(folder, to);
}

// ---- Records of renames in progress ----
//
// A rename that can leave something behind when it is cut short (a hidden temporary name, an
// empty placeholder that claims a name, a second hard link) writes a record in the state folder
// before its first step; the record goes once nothing is left behind. Any later run finishes a
// record whose process has ended, whatever folder it names (RecoverRenameRecords). Two kinds:
//
//   rename-PID-XXXXXX  "PID\0FOLDER\0TEMPORARY\0NAME\0NEW\0BYTES\0FREE\0": a two-step rename
//                      in FOLDER from NAME through TEMPORARY to NEW, of a file of BYTES bytes;
//                      FREE is "1" when no entry answered to NEW (where letter case is ignored,
//                      NEW finds the file itself). A record of four fields (FOLDER, TEMPORARY,
//                      NAME) comes from an older run.
//   move-PID-XXXXXX    "PID\0FROM\0TO\0BYTES\0": a rename from FROM to TO (full paths) without
//                      RENAME_NOREPLACE, when TO was free.
//
// Every name the program claims with an empty placeholder (TEMPORARY; NEW, or NAME on the way
// back; TO) was free when the record was written, or held the very file that moves: so an empty
// regular file there, beside the file it was to take, is the program's own placeholder.

constexpr std::string_view kTwoStep = "rename";
constexpr std::string_view kMove = "move";

// The records this process is working under: the others of its own are left from an earlier
// failure and may be finished.
std::mutex& ActiveMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::string>& Active() {
  static std::vector<std::string> active;
  return active;
}
bool IsActive(const std::string& recordPath) {
  const std::lock_guard<std::mutex> lock(ActiveMutex());
  const std::vector<std::string>& active = Active();
  return std::find(active.begin(), active.end(), recordPath) != active.end();
}
void SetActive(const std::string& recordPath, bool active) {
  const std::lock_guard<std::mutex> lock(ActiveMutex());
  std::vector<std::string>& list = Active();
  if (active) {
    list.push_back(recordPath);
  } else if (const auto it = std::find(list.begin(), list.end(), recordPath); it != list.end()) {
    list.erase(it);
  }
}

// The record held while a rename is under way: written and flushed by Write before the first
// step, removed by Drop once nothing is left behind, else left for the next run (Keep).
class TRecord {
 public:
  TRecord() = default;
  ~TRecord() { Keep(); }
  TRecord(const TRecord&) = delete;
  TRecord& operator=(const TRecord&) = delete;

  TFsResult Write(std::string_view kind, const std::vector<std::string>& fields) {
    Keep();
    const std::string records = RenameRecordFolder();
    if (const int error = MakeFolders(records); error != 0) {
      return Fail(error);
    }
    std::string path = records + "/" + std::string(kind) + "-" + std::to_string(getpid()) + "-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
      return Fail(errno);
    }
    std::string text = std::to_string(getpid());
    text += '\0';
    for (const std::string& field : fields) {
      text += field;
      text += '\0';
    }
    int error = 0;
    std::size_t done = 0;
    while (done < text.size() && error == 0) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        error = n == 0 ? EIO : errno;
      }
    }
    if (error == 0 && fsync(fd) != 0) {
      error = errno;
    }
    close(fd);
    if (error != 0) {
      unlink(path.c_str());
      return Fail(error);
    }
    m_path = std::move(path);
    SetActive(m_path, true);
    return Ok();
  }
  void Drop() {
    if (!m_path.empty()) {
      unlink(m_path.c_str());
    }
    Keep();
  }
  // Leaves the record for the next run to finish.
  void Keep() {
    if (!m_path.empty()) {
      SetActive(m_path, false);
      m_path.clear();
    }
  }

 private:
  std::string m_path;
};

// One step of a rename: its result, and whether it left nothing behind.
struct TStep {
  TFsResult result;
  bool clean = true;
};

TStep Done() { return TStep{Ok(), true}; }
TStep Failed(int error, bool clean = true) { return TStep{Fail(error), clean}; }

// One no-replace rename of `from` in the folder open as `fromFolder` to `to` in the folder open
// as `toFolder` (AT_FDCWD and paths where a record is finished), without any letter-case
// handling. Where the file system lacks RENAME_NOREPLACE, a record covers the fallback unless the
// caller's record does (`covered`).
TStep PlainNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                     bool covered) {
  TRenameCalls& calls = RenameCalls();
  if (calls.renameNoReplace(fromFolder, from.c_str(), toFolder, to.c_str()) == 0) {
    return Done();
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return Failed(errno);
  }
  struct stat source {};
  struct stat target {};
  if (fstatat(fromFolder, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) {
    return Failed(errno);
  }
  if (fstatat(toFolder, to.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
    return Failed(EEXIST);
  }
  if (errno != ENOENT) {
    return Failed(errno);
  }
  TRecord record;
  if (!covered) {
    const std::string fromPath = RecordPath(fromFolder, from);
    const std::string toPath = fromPath.empty() ? std::string() : RecordPath(toFolder, to);
    if (toPath.empty()) {
      return Failed(errno);
    }
    const TFsResult written = record.Write(kMove, {fromPath, toPath, std::to_string(source.st_size)});
    if (!written.ok) {
      return Failed(written.error);
    }
  }
  const auto finish = [&record](TStep step) {
    if (step.clean) {
      record.Drop();
    }
    return step;
  };
  // The file system refuses the flag: a hard link cannot replace anything.
  if (calls.link(fromFolder, from.c_str(), toFolder, to.c_str()) == 0) {
    if (calls.unlink(fromFolder, from.c_str()) == 0) {
      return finish(Done());
    }
    const int error = errno;
    return finish(Failed(error, calls.unlink(toFolder, to.c_str()) == 0));
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
    return finish(Failed(errno));
  }
  // No hard links either (FUSE exFAT and the like): claim the name, then rename over our claim.
  if (calls.createExclusive(toFolder, to.c_str()) != 0) {
    return finish(Failed(errno));
  }
  if (calls.rename(fromFolder, from.c_str(), toFolder, to.c_str()) == 0) {
    return finish(Done());
  }
  const int error = errno;
  return finish(Failed(error, calls.unlink(toFolder, to.c_str()) == 0));
}

// The same between two paths.
TStep PlainNoReplace(const std::string& from, const std::string& to, bool covered) {
  return PlainNoReplace(AT_FDCWD, from, AT_FDCWD, to, covered);
}

constexpr std::string_view kTemporaryPrefix = ".quarn-rename-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// ".quarn-rename-PID-N-NAME.tmp", or ".quarn-rename-PID-N.tmp" when only the record holds NAME.
// Hidden, and the suffix keeps it out of a list by "*.mp3".
std::string TemporaryName(std::string_view original) {
  static std::atomic<unsigned> counter{0};
  std::string name(kTemporaryPrefix);
  name += std::to_string(getpid()) + "-" + std::to_string(counter++);
  if (!original.empty()) {
    name += "-";
    name += original;
  }
  name += kTemporarySuffix;
  return name;
}

bool TakeDigits(std::string_view& rest) {
  std::size_t n = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
    ++n;
  }
  rest.remove_prefix(n);
  return n > 0;
}

// Whether `name` is a temporary name; `original` gets the name it carries (empty: a record holds it).
bool ParseTemporaryName(std::string_view name, std::string& original) {
  const std::size_t fixed = kTemporaryPrefix.size() + kTemporarySuffix.size();
  if (name.size() <= fixed || name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix ||
      name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) {
    return false;
  }
  std::string_view rest = name.substr(kTemporaryPrefix.size(), name.size() - fixed);
  if (!TakeDigits(rest) || rest.empty() || rest.front() != '-') {
    return false;
  }
  rest.remove_prefix(1);
  if (!TakeDigits(rest)) {
    return false;
  }
  if (rest.empty()) {
    original.clear();
    return true;
  }
  if (rest.front() != '-' || rest == "-" || rest == "-." || rest == "-..") {
    return false;
  }
  original = rest.substr(1);
  return true;
}

// ---- Finishing records ----

struct TFoundRecord {
  std::string path;
  std::string kind;
  long pid = 0;
  std::vector<std::string> fields;  // after the process id
};

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool ProcessRuns(long pid) {
  if (pid == getpid()) {
    return false;  // this process's own records in use are known by IsActive
  }
  return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The writer's process id in a record's name ("rename-PID-XXXXXX"); 0 for an older record's
// name ("rename-XXXXXX").
long WriterOf(std::string_view rest) {
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || rest.size() - dash - 1 != 6) {
    return 0;
  }
  std::string_view digits = rest.substr(0, dash);
  std::string_view check = digits;
  if (!TakeDigits(check) || !check.empty()) {
    return 0;
  }
  return std::strtol(std::string(digits).c_str(), nullptr, 10);
}

// Every record of an ended process. A record cut short while it was written claimed nothing yet
// (it is flushed before the first step), so it goes.
std::vector<TFoundRecord> EndedRecords() {
  std::vector<TFoundRecord> records;
  const std::string recordFolder = RenameRecordFolder();
  DIR* dir = opendir(recordFolder.c_str());
  if (dir == nullptr) {
    return records;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    TFoundRecord record;
    for (const std::string_view kind : {kTwoStep, kMove}) {
      if (name.size() > kind.size() && name.substr(0, kind.size()) == kind && name[kind.size()] == '-') {
        record.kind = kind;
      }
    }
    if (record.kind.empty()) {
      continue;
    }
    record.path = recordFolder + "/" + entry->d_name;
    if (IsActive(record.path)) {
      continue;
    }
    FILE* file = std::fopen(record.path.c_str(), "rbe");
    if (file == nullptr) {
      continue;
    }
    std::string text;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) {
      text.append(buffer, n);
    }
    std::fclose(file);
    std::vector<std::string> fields;
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
      fields.push_back(text.substr(start, end - start));
    }
    const bool whole = record.kind == kMove ? fields.size() == 4 && !fields[1].empty() && !fields[2].empty()
                                            : (fields.size() == 4 || fields.size() == 7) &&
                                                  !fields[2].empty() && !fields[3].empty();
    if (!whole) {
      const long writer = WriterOf(name.substr(record.kind.size() + 1));
      if (writer > 0 && !ProcessRuns(writer)) {
        unlink(record.path.c_str());
      }
      continue;
    }
    record.pid = std::strtol(fields[0].c_str(), nullptr, 10);
    if (ProcessRuns(record.pid)) {
      continue;
    }
    record.fields.assign(fields.begin() + 1, fields.end());
    records.push_back(std::move(record));
  }
  closedir(dir);
  std::sort(records.begin(), records.end(),
            [](const TFoundRecord& a, const TFoundRecord& b) { return a.path < b.path; });
  return records;
}

// A folder that can be reached now: a record of one that cannot (gone, or on a stick that is
// not plugged in) waits for a later run.
bool Reachable(const std::string& folder) {
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct TLook {
  bool exists = false;
  struct stat st {};
};
TLook Look(const std::string& path) {
  TLook look;
  look.exists = lstat(path.c_str(), &look.st) == 0;
  return look;
}
bool SameFile(const TLook& a, const TLook& b) {
  return a.exists && b.exists && a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino;
}
bool Empty(const TLook& look) { return look.exists && S_ISREG(look.st.st_mode) && look.st.st_size == 0; }

// What became of a record: finished (it goes), left with a file that could not be put back, or
// waiting because none of its names leads to the file (a stick not plugged in, its mount point
// left empty).
enum class TOutcome { Finished, Stays, Waiting };

// A two-step rename cut short: the file goes back under its old name; an empty placeholder of
// the program's own, or a second name of the file, goes.
TOutcome FinishTwoStep(const TFoundRecord& record, std::vector<TLeftoverRename>& found) {
  const std::string& folder = record.fields[0];
  const std::string& temporary = record.fields[1];
  const std::string& name = record.fields[2];
  const bool known = record.fields.size() == 6;  // the new name and the size are told
  const std::string& newName = known ? record.fields[3] : name;
  const long long bytes = known ? std::strtoll(record.fields[4].c_str(), nullptr, 10) : -1;
  const std::string temporaryPath = JoinPath(folder, temporary);
  const std::string oldPath = JoinPath(folder, name);
  const std::string newPath = JoinPath(folder, newName);
  const TLook hidden = Look(temporaryPath);
  const TLook before = Look(oldPath);
  const TLook after = Look(newPath);
  if (!hidden.exists) {
    // Both steps done, or the way back: nothing is left, once the file is seen.
    return before.exists || after.exists ? TOutcome::Finished : TOutcome::Waiting;
  }
  TRenameCalls& calls = RenameCalls();
  // The file under its name already (killed between a hard link and its unlink), or the hidden
  // name an empty placeholder that never got the file.
  if (SameFile(hidden, before) || SameFile(hidden, after) ||
      (known && Empty(hidden) && (bytes > 0 || before.exists || after.exists))) {
    if (calls.unlink(AT_FDCWD, temporaryPath.c_str()) == 0) {
      return TOutcome::Finished;
    }
    found.push_back(TLeftoverRename{temporary, name, false, errno, folder});
    return TOutcome::Stays;
  }
  TLeftoverRename leftover{temporary, name, false, 0, folder};
  if (known && bytes > 0 && Empty(before)) {
    // The old name (or its new spelling, one entry where letter case is ignored) holds only the
    // program's own placeholder: the file goes over it.
    if (calls.rename(AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, oldPath.c_str()) == 0) {
      leftover.restored = true;
    } else {
      leftover.error = errno;
    }
    found.push_back(leftover);
    return leftover.restored ? TOutcome::Finished : TOutcome::Stays;
  }
  const bool newFree = known && record.fields[5] == "1";
  if (newFree && bytes > 0 && Empty(after) && !SameFile(before, after) &&
      calls.unlink(AT_FDCWD, newPath.c_str()) != 0) {
    leftover.error = errno;
    found.push_back(leftover);
    return TOutcome::Stays;
  }
  const TStep back = PlainNoReplace(temporaryPath, oldPath, true);
  leftover.restored = back.result.ok;
  leftover.error = back.result.error;
  found.push_back(leftover);
  return back.result.ok ? TOutcome::Finished : TOutcome::Stays;
}

// A move cut short without RENAME_NOREPLACE: a second hard link, or the empty placeholder that
// claimed the new name, goes; the file stays under the name it had.
TOutcome FinishMove(const TFoundRecord& record, std::vector<TLeftoverRename>& found) {
  const std::string& from = record.fields[0];
  const std::string& to = record.fields[1];
  const TLook source = Look(from);
  const TLook target = Look(to);
  if (!source.exists || !target.exists) {
    // Done, or never begun, once the file is seen.
    return source.exists || target.exists ? TOutcome::Finished : TOutcome::Waiting;
  }
  if (!SameFile(source, target) && !Empty(target)) {
    return TOutcome::Finished;  // another file took the name meanwhile: not the program's
  }
  if (RenameCalls().unlink(AT_FDCWD, to.c_str()) == 0) {
    return TOutcome::Finished;
  }
  found.push_back(TLeftoverRename{std::string(BaseName(to)), std::string(BaseName(from)), false, errno,
                                  std::string(DirName(to))});
  return TOutcome::Stays;
}

// The folders a record names, all of which must be reachable to finish it.
std::vector<std::string> FoldersOf(const TFoundRecord& record) {
  if (record.kind == kMove) {
    return {std::string(DirName(record.fields[0])), std::string(DirName(record.fields[1]))};
  }
  return {record.fields[0]};
}

// Finishes the ended records; with `onlyFolder`, only those of a two-step rename in that folder.
TRenameRecovery FinishRecords(const std::string* onlyFolder) {
  TRenameRecovery recovery;
  for (const TFoundRecord& record : EndedRecords()) {
    if (onlyFolder != nullptr && (record.kind != kTwoStep || !SameFolder(record.fields[0], *onlyFolder))) {
      continue;
    }
    const std::vector<std::string> folders = FoldersOf(record);
    if (!std::all_of(folders.begin(), folders.end(), Reachable)) {
      ++recovery.waiting;
      continue;
    }
    const TOutcome outcome = record.kind == kMove ? FinishMove(record, recovery.leftovers)
                                                  : FinishTwoStep(record, recovery.leftovers);
    if (outcome == TOutcome::Finished) {
      unlink(record.path.c_str());
    } else if (outcome == TOutcome::Waiting) {
      ++recovery.waiting;
    }
  }
  return recovery;
}

}  // namespace

TRenameCalls& RenameCalls() {
  static TRenameCalls calls{SysRenameNoReplace, SysLink, SysRename, SysCreateExclusive, SysUnlink};
  return calls;
}

TFsResult RenameThroughTemporaryAt(int folder, const std::string& from, const std::string& to) {
  if (!IsEntryName(from) || !IsEntryName(to)) {
    return Fail(EINVAL);
  }
  struct stat source {};
  if (fstatat(folder, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) {
    return Fail(errno);
  }
  // Whether the new spelling was free: where letter case is ignored it is the file itself.
  struct stat target {};
  const bool newFree = fstatat(folder, to.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
  std::string fullFolder;
  if (!FolderPathOf(folder, fullFolder)) {
    return Fail(errno);
  }
  TRecord record;
  std::string temporary;
  TStep first = Failed(EEXIST);
  bool carried = true;  // the temporary name carries the old one
  for (int attempt = 0; attempt < 32 && !first.result.ok && first.clean; ++attempt) {
    if (first.result.error == ENAMETOOLONG && carried) {
      carried = false;  // too long to carry: only the record holds it
    } else if (first.result.error != EEXIST) {
      return first.result;
    }
    temporary = TemporaryName(carried ? std::string_view(from) : std::string_view());
    if (const TFsResult written = record.Write(
            kTwoStep, {fullFolder, temporary, from, to, std::to_string(source.st_size), newFree ? "1" : "0"});
        !written.ok) {
      return written;
    }
    first = PlainNoReplace(folder, from, folder, temporary, true);
    if (!first.result.ok && first.clean) {
      record.Drop();
    }
  }
  if (!first.result.ok) {
    return first.result;  // a step left behind stays under the record
  }
  const TStep second = PlainNoReplace(folder, temporary, folder, to, true);
  if (second.result.ok) {
    record.Drop();
    return second.result;
  }
  // When the way back fails too, the record still says where the file goes.
  if (second.clean && PlainNoReplace(folder, temporary, folder, from, true).result.ok) {
    record.Drop();
  }
  return second.result;
}

TFsResult RenameThroughTemporary(const std::string& from, const std::string& to) {
  if (DirName(from) != DirName(to)) {
    return Fail(EINVAL);
  }
  const TFd folder = OpenFolderOf(from);
  if (!folder.Valid()) {
    return Fail(errno);
  }
  return RenameThroughTemporaryAt(folder.Get(), std::string(BaseName(from)), std::string(BaseName(to)));
}

TRenameRecovery RecoverRenameRecords() { return FinishRecords(nullptr); }

std::vector<TLeftoverRename> RecoverInterruptedRenames(const std::string& folder) {
  TRenameRecovery recovery = FinishRecords(&folder);
  std::vector<TLeftoverRename>& found = recovery.leftovers;
  // A hidden name that no record claims carries the name it goes back to.
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return found;
  }
  std::vector<TLeftoverRename> unclaimed;
  std::string original;
  while (const dirent* entry = readdir(dir)) {
    const bool seen = std::any_of(found.begin(), found.end(), [entry](const TLeftoverRename& leftover) {
      return leftover.leftover == entry->d_name;
    });
    if (!seen && ParseTemporaryName(entry->d_name, original)) {
      unclaimed.push_back(TLeftoverRename{entry->d_name, original, false, 0, FullFolder(folder)});
    }
  }
  closedir(dir);
  // A record whose process still runs claims its hidden name.
  const std::string recordFolder = RenameRecordFolder();
  if (DIR* records = opendir(recordFolder.c_str())) {
    std::vector<std::string> inUse;
    while (const dirent* entry = readdir(records)) {
      const std::string path = recordFolder + "/" + entry->d_name;
      FILE* file = std::string_view(entry->d_name).substr(0, kTwoStep.size() + 1) == "rename-"
                       ? std::fopen(path.c_str(), "rbe")
                       : nullptr;
      if (file == nullptr) {
        continue;
      }
      std::string text;
      char buffer[4096];
      while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) {
        text.append(buffer, n);
      }
      std::fclose(file);
      std::vector<std::string> fields;
      for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        fields.push_back(text.substr(start, end - start));
      }
      if (fields.size() >= 3 && SameFolder(fields[1], folder)) {
        inUse.push_back(fields[2]);
      }
    }
    closedir(records);
    std::erase_if(unclaimed, [&inUse](const TLeftoverRename& leftover) {
      return std::find(inUse.begin(), inUse.end(), leftover.leftover) != inUse.end();
    });
  }
  for (auto& leftover : unclaimed) {
    if (!leftover.name.empty()) {
      const TStep back =
          PlainNoReplace(JoinPath(folder, leftover.leftover), JoinPath(folder, leftover.name), false);
      leftover.restored = back.result.ok;
      leftover.error = back.result.error;
    }
    found.push_back(std::move(leftover));
  }
  return found;
}

std::string RenameRecordFolder() {
  std::string base;
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      const passwd* user = getpwuid(getuid());
      home = user != nullptr ? user->pw_dir : "/tmp";
    }
    base = std::string(home) + "/.local/state";
  }
  return FolderPrefix(base) + "quarn-m3u/renames";
}

TFsResult RenameNoReplaceAt(int fromFolder, const std::string& fromName, int toFolder,
                            const std::string& toName, TNameChange change) {
  if (!IsEntryName(fromName) || !IsEntryName(toName)) {
    return Fail(EINVAL);
  }
  if (fromName == toName && OneFolder(fromFolder, toFolder)) {
    return Ok();
  }
  const TFsResult direct = PlainNoReplace(fromFolder, fromName, toFolder, toName, false).result;
  if (direct.ok || direct.error != EEXIST) {
    return direct;
  }
  // On a case-insensitive file system a new spelling of the same name "exists": it is the file
  // itself, no clash. Go through a free temporary name so the new spelling takes effect.
  if (OneFolder(fromFolder, toFolder) &&
      (change == TNameChange::CaseOnly || IsSameFileAlias(fromFolder, fromName, toName))) {
    return RenameThroughTemporaryAt(fromFolder, fromName, toName);
  }
  return direct;
}

TFsResult RenameNoReplace(const std::string& from, const std::string& to, TNameChange change) {
  if (from == to) {
    return Ok();
  }
  const TFd fromFolder = OpenFolderOf(from);
  if (!fromFolder.Valid()) {
    return Fail(errno);
  }
  TFd toFolder;
  if (DirName(to) != DirName(from)) {
    toFolder = OpenFolderOf(to);
    if (!toFolder.Valid()) {
      return Fail(errno);
    }
  }
  return RenameNoReplaceAt(fromFolder.Get(), std::string(BaseName(from)),
                           toFolder.Valid() ? toFolder.Get() : fromFolder.Get(), std::string(BaseName(to)),
                           change);
}

TFsResult MakeWritable(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    return Fail(errno);
  }
  if ((st.st_mode & S_IWUSR) != 0) {
    return Ok();
  }
  if (chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) {
    return Fail(errno);
  }
  return Ok();
}
