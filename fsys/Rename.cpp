#include "fsys/Rename.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

#ifndef RENAME_NOREPLACE
constexpr unsigned kRenameNoReplace = 1U;
#else
constexpr unsigned kRenameNoReplace = RENAME_NOREPLACE;
#endif

int SysRenameNoReplace(const char* from, const char* to) {
  return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kRenameNoReplace));
}
int SysLink(const char* from, const char* to) { return ::link(from, to); }
int SysRename(const char* from, const char* to) { return std::rename(from, to); }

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

bool HasExactEntry(const std::string& folder, std::string_view name) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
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

// `to` reaches the very file `from` names by another spelling (not a second hard link).
bool IsSameFileAlias(const std::string& from, const std::string& to) {
  struct stat a {};
  struct stat b {};
  if (lstat(from.c_str(), &a) != 0 || lstat(to.c_str(), &b) != 0) {
    return false;
  }
  if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
    return false;
  }
  return a.st_nlink <= 1 || !HasExactEntry(std::string(DirName(to)), BaseName(to));
}

// One no-replace rename, without any letter-case handling.
TFsResult PlainNoReplace(const std::string& from, const std::string& to) {
  TRenameCalls& calls = RenameCalls();
  if (calls.renameNoReplace(from.c_str(), to.c_str()) == 0) {
    return Ok();
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return Fail(errno);
  }
  // The file system refuses the flag: a hard link cannot replace anything.
  if (calls.link(from.c_str(), to.c_str()) == 0) {
    if (unlink(from.c_str()) == 0) {
      return Ok();
    }
    const int error = errno;
    unlink(to.c_str());
    return Fail(error);
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
    return Fail(errno);
  }
  // No hard links either (FUSE exFAT and the like): claim the name, then rename over our claim.
  const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return Fail(errno);
  }
  close(fd);
  if (calls.rename(from.c_str(), to.c_str()) == 0) {
    return Ok();
  }
  const int error = errno;
  unlink(to.c_str());
  return Fail(error);
}

constexpr std::string_view kTemporaryPrefix = ".quarn-rename-";
constexpr std::string_view kTemporarySuffix = ".tmp";

// ".quarn-rename-PID-N-NAME.tmp", or ".quarn-rename-PID-N.tmp" when a record holds NAME. Hidden,
// and the suffix keeps it out of a list by "*.mp3".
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

// A record of a rename in progress: "PID\0FOLDER\0TEMPORARY\0NAME\0".
struct TRecord {
  std::string path;
  long pid = 0;
  std::string folder;
  std::string temporary;
  std::string name;
};

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return errno;
    }
    if (slash == std::string::npos) {
      return 0;
    }
  }
}

// Writes the record of a rename to `temporary` (a bare name in `folder`) before the file moves.
TFsResult WriteRecord(const std::string& folder, const std::string& temporary, std::string_view name,
                      std::string& recordPath) {
  const std::string records = RenameRecordFolder();
  if (const int error = MakeFolders(records); error != 0) {
    return Fail(error);
  }
  recordPath = records + "/rename-XXXXXX";
  const int fd = mkstemp(recordPath.data());
  if (fd < 0) {
    const int error = errno;
    recordPath.clear();
    return Fail(error);
  }
  const std::string fullFolder = FullFolder(folder);
  std::string text = std::to_string(getpid());
  for (std::string_view field : {std::string_view(fullFolder), std::string_view(temporary), name}) {
    text += '\0';
    text += field;
  }
  text += '\0';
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
    unlink(recordPath.c_str());
    recordPath.clear();
    return Fail(error);
  }
  return Ok();
}

void DropRecord(const std::string& recordPath) {
  if (!recordPath.empty()) {
    unlink(recordPath.c_str());
  }
}

std::vector<TRecord> RecordsOf(const std::string& folder) {
  std::vector<TRecord> records;
  const std::string recordFolder = RenameRecordFolder();
  DIR* dir = opendir(recordFolder.c_str());
  if (dir == nullptr) {
    return records;
  }
  while (const dirent* entry = readdir(dir)) {
    if (std::string_view(entry->d_name).substr(0, 7) != "rename-") {
      continue;
    }
    TRecord record;
    record.path = recordFolder + "/" + entry->d_name;
    FILE* file = std::fopen(record.path.c_str(), "rb");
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
    if (fields.size() != 4 || fields[2].empty() || fields[3].empty()) {
      continue;
    }
    record.pid = std::strtol(fields[0].c_str(), nullptr, 10);
    record.folder = fields[1];
    record.temporary = fields[2];
    record.name = fields[3];
    if (SameFolder(record.folder, folder)) {
      records.push_back(std::move(record));
    }
  }
  closedir(dir);
  return records;
}

bool ProcessRuns(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

TRenameCalls& RenameCalls() {
  static TRenameCalls calls{SysRenameNoReplace, SysLink, SysRename};
  return calls;
}

TFsResult RenameThroughTemporary(const std::string& from, const std::string& to) {
  const std::string folder(DirName(from));
  const std::string_view original = BaseName(from);
  std::string temporary;
  TFsResult first = Fail(EEXIST);
  for (int attempt = 0; attempt < 16 && !first.ok && first.error == EEXIST; ++attempt) {
    temporary = JoinPath(folder, TemporaryName(original));
    first = PlainNoReplace(from, temporary);
  }
  // A name too long to carry: a record in the state folder holds it until the rename ends.
  std::string record;
  if (!first.ok && first.error == ENAMETOOLONG) {
    first = Fail(EEXIST);
    for (int attempt = 0; attempt < 16 && !first.ok && first.error == EEXIST; ++attempt) {
      const std::string name = TemporaryName({});
      if (const TFsResult written = WriteRecord(folder, name, original, record); !written.ok) {
        return written;
      }
      temporary = JoinPath(folder, name);
      first = PlainNoReplace(from, temporary);
      if (!first.ok) {
        DropRecord(record);
        record.clear();
      }
    }
  }
  if (!first.ok) {
    return first;
  }
  const TFsResult second = PlainNoReplace(temporary, to);
  // When the way back fails too, the temporary name (or the record) still says where it goes.
  if (second.ok || PlainNoReplace(temporary, from).ok) {
    DropRecord(record);
  }
  return second;
}

std::vector<TLeftoverRename> RecoverInterruptedRenames(const std::string& folder) {
  std::vector<TLeftoverRename> found;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return found;
  }
  std::string original;
  while (const dirent* entry = readdir(dir)) {
    if (ParseTemporaryName(entry->d_name, original)) {
      found.push_back(TLeftoverRename{entry->d_name, original, false, 0});
    }
  }
  closedir(dir);
  std::vector<TRecord> records = RecordsOf(folder);
  for (auto& leftover : found) {
    const TRecord* record = nullptr;
    if (leftover.name.empty()) {
      for (const auto& candidate : records) {
        if (candidate.temporary == leftover.leftover) {
          record = &candidate;
          leftover.name = candidate.name;
        }
      }
    }
    if (leftover.name.empty()) {
      continue;  // nothing says what it was: it stays, and is named
    }
    const TFsResult back =
        PlainNoReplace(JoinPath(folder, leftover.leftover), JoinPath(folder, leftover.name));
    leftover.restored = back.ok;
    leftover.error = back.error;
    if (back.ok && record != nullptr) {
      DropRecord(record->path);
    }
  }
  // A record whose rename ended without removing it (killed after the second step) goes.
  for (const auto& record : records) {
    struct stat st {};
    if (!ProcessRuns(record.pid) && lstat(JoinPath(folder, record.temporary).c_str(), &st) != 0 &&
        errno == ENOENT) {
      DropRecord(record.path);
    }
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

TFsResult RenameNoReplace(const std::string& from, const std::string& to, TNameChange change) {
  if (from == to) {
    return Ok();
  }
  const TFsResult direct = PlainNoReplace(from, to);
  if (direct.ok || direct.error != EEXIST) {
    return direct;
  }
  // On a case-insensitive file system a new spelling of the same name "exists": it is the file
  // itself, no clash. Go through a free temporary name so the new spelling takes effect.
  const bool sameFolder = DirName(from) == DirName(to);
  if (sameFolder && (IsSameFileAlias(from, to) || change == TNameChange::CaseOnly)) {
    return RenameThroughTemporary(from, to);
  }
  return direct;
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
