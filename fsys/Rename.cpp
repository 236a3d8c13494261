#include "fsys/Rename.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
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

std::string TemporaryName(std::string_view folder, int attempt) {
  static std::atomic<unsigned> counter{0};
  std::string name = FolderPrefix(std::string(folder));
  name += ".quarn-rename-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
          std::to_string(attempt);
  return name;
}

}  // namespace

TRenameCalls& RenameCalls() {
  static TRenameCalls calls{SysRenameNoReplace, SysLink, SysRename};
  return calls;
}

TFsResult RenameThroughTemporary(const std::string& from, const std::string& to) {
  TFsResult first = Fail(EEXIST);
  std::string temporary;
  for (int attempt = 0; attempt < 16 && !first.ok && first.error == EEXIST; ++attempt) {
    temporary = TemporaryName(DirName(to), attempt);
    first = PlainNoReplace(from, temporary);
  }
  if (!first.ok) {
    return first;
  }
  const TFsResult second = PlainNoReplace(temporary, to);
  if (second.ok) {
    return second;
  }
  PlainNoReplace(temporary, from);
  return second;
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
