#include "fsys/Rename.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <wctype.h>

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

// Windows-1252 bytes 80..9F that differ from Latin-1 and have a case partner.
char32_t Windows1252CaseChar(unsigned char byte) {
  switch (byte) {
    case 0x8A:
      return U'\u0160';
    case 0x8C:
      return U'\u0152';
    case 0x8E:
      return U'\u017D';
    case 0x9A:
      return U'\u0161';
    case 0x9C:
      return U'\u0153';
    case 0x9E:
      return U'\u017E';
    case 0x9F:
      return U'\u0178';
    default:
      return byte;
  }
}

bool DecodeUtf8(std::string_view name, std::u32string& out) {
  static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  std::size_t i = 0;
  while (i < name.size()) {
    const auto lead = static_cast<unsigned char>(name[i]);
    std::size_t extra = 0;
    char32_t ch = lead;
    if (lead >= 0x80) {
      if ((lead & 0xE0U) == 0xC0U) {
        extra = 1;
      } else if ((lead & 0xF0U) == 0xE0U) {
        extra = 2;
      } else if ((lead & 0xF8U) == 0xF0U) {
        extra = 3;
      } else {
        return false;
      }
      ch = lead & (0x3FU >> extra);
    }
    if (i + extra >= name.size() && extra > 0) {
      return false;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cont = static_cast<unsigned char>(name[i + k]);
      if ((cont & 0xC0U) != 0x80U) {
        return false;
      }
      ch = (ch << 6) | (cont & 0x3FU);
    }
    if (ch < kMinimum[extra] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
      return false;
    }
    out.push_back(ch);
    i += extra + 1;
  }
  return true;
}

// Decodes a name as UTF-8 when it is valid UTF-8, else as Windows-1252 (the program's rule).
std::u32string DecodeForCompare(std::string_view name) {
  std::u32string out;
  if (DecodeUtf8(name, out)) {
    return out;
  }
  out.clear();
  for (const char c : name) {
    out.push_back(Windows1252CaseChar(static_cast<unsigned char>(c)));
  }
  return out;
}

char32_t FoldCase(char32_t ch) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 != static_cast<locale_t>(nullptr)) {
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(ch), utf8));
  }
  if ((ch >= U'A' && ch <= U'Z') || (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7)) {
    return ch + 0x20;
  }
  return ch;
}

// Two names that differ at most in letter case, compared on their decoded characters.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  const std::u32string da = DecodeForCompare(a);
  const std::u32string db = DecodeForCompare(b);
  if (da.size() != db.size()) {
    return false;
  }
  for (std::size_t i = 0; i < da.size(); ++i) {
    if (FoldCase(da[i]) != FoldCase(db[i])) {
      return false;
    }
  }
  return true;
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
  std::string name(folder);
  if (name.empty() || name.back() != '/') {
    name += '/';
  }
  name += ".quarn-rename-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
          std::to_string(attempt);
  return name;
}

}  // namespace

TRenameCalls& RenameCalls() {
  static TRenameCalls calls{SysRenameNoReplace, SysLink, SysRename};
  return calls;
}

std::string FolderPrefix(const std::string& folder) {
  if (!folder.empty() && folder.back() == '/') {
    return folder;
  }
  return folder + "/";
}

std::string JoinPath(const std::string& folder, const std::string& entry) {
  return FolderPrefix(folder) + entry;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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

TFsResult RenameNoReplace(const std::string& from, const std::string& to) {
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
  if (sameFolder && (IsSameFileAlias(from, to) || SameIgnoringCase(BaseName(from), BaseName(to)))) {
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
