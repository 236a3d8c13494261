// SPDX-License-Identifier: GPL-3.0-or-later
#include "fsys/Reach.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

uid_t StatOwner(const struct stat& info) { return info.st_uid; }
uid_t EffectiveUser() { return geteuid(); }

bool SingleLevel(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

TOwnerCalls& OwnerCalls() {
  static TOwnerCalls calls{StatOwner, EffectiveUser};
  return calls;
}

bool MayFollowForChange(const struct stat& link, const struct stat& folder, const struct stat& target) {
  const TOwnerCalls& calls = OwnerCalls();
  const uid_t linkOwner = calls.ownerOf(link);
  if (linkOwner == calls.runningUser()) {
    return true;
  }
  return linkOwner == calls.ownerOf(folder) && linkOwner == calls.ownerOf(target);
}

TFd OpenEntryForChange(int folderFd, const std::string& name, int flags, struct stat& info, TReach& reach) {
  reach = TReach::Failed;
  if (!SingleLevel(name)) {
    errno = EINVAL;
    return TFd();
  }
  // A file is emptied only once it is judged: the open itself never truncates.
  const bool truncate = (flags & O_TRUNC) != 0;
  flags = (flags & ~O_TRUNC) | O_CLOEXEC | O_NOCTTY;
  TFd fd;
  // Two tries: a name swapped between the look and the open is looked at once more.
  for (int attempt = 0; attempt < 2 && !fd.Valid(); ++attempt) {
    struct stat entry {};
    if (fstatat(folderFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      return TFd();
    }
    if (!S_ISLNK(entry.st_mode)) {
      fd = TFd(openat(folderFd, name.c_str(), flags | O_NOFOLLOW));
      if (!fd.Valid() && errno != ELOOP) {
        return TFd();
      }
      continue;  // opened; or a link now, to be judged
    }
    // A link is judged on what it leads to before anything of that is opened, and what is
    // opened must be what was judged, through the same link.
    struct stat folder {};
    struct stat target {};
    if (fstat(folderFd, &folder) != 0 || fstatat(folderFd, name.c_str(), &target, 0) != 0) {
      return TFd();
    }
    if (!MayFollowForChange(entry, folder, target)) {
      reach = TReach::OthersLink;
      return TFd();
    }
    fd = TFd(openat(folderFd, name.c_str(), flags));
    if (!fd.Valid()) {
      return TFd();
    }
    struct stat opened {};
    struct stat after {};
    if (fstat(fd.Get(), &opened) != 0 || fstatat(folderFd, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0) {
      return TFd();
    }
    if (!SameFile(after, entry) || !SameFile(opened, target)) {
      fd.Close();  // swapped meanwhile: look again
    }
  }
  if (!fd.Valid()) {
    errno = EAGAIN;
    return TFd();
  }
  if (fstat(fd.Get(), &info) != 0 || (truncate && S_ISREG(info.st_mode) && ftruncate(fd.Get(), 0) != 0)) {
    return TFd();
  }
  if (truncate) {
    info.st_size = 0;
  }
  reach = TReach::Opened;
  return fd;
}

TReach JudgeEntryForChange(int folderFd, const std::string& name) {
  struct stat entry {};
  if (fstatat(folderFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(entry.st_mode)) {
    return TReach::Opened;
  }
  struct stat folder {};
  struct stat target {};
  if (fstat(folderFd, &folder) != 0 || fstatat(folderFd, name.c_str(), &target, 0) != 0) {
    return TReach::Opened;  // a dangling link: nothing is written through it
  }
  return MayFollowForChange(entry, folder, target) ? TReach::Opened : TReach::OthersLink;
}

std::optional<std::string> LinkTextAt(int folderFd, const std::string& name) {
  struct stat st {};
  if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
    return std::nullopt;
  }
  // st_size is the text's length, but for links of file systems that do not tell it (0).
  std::string text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
  const ssize_t length = readlinkat(folderFd, name.c_str(), text.data(), text.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) {
    return std::nullopt;
  }
  text.resize(static_cast<std::size_t>(length));
  return text;
}

TFd OpenFolder(const std::string& path) {
  return TFd(open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

TFd OpenSubfolderForChange(int folderFd, const std::string& name, bool make, bool& made, TReach& reach) {
  made = false;
  struct stat info {};
  TFd fd = OpenEntryForChange(folderFd, name, O_RDONLY | O_DIRECTORY, info, reach);
  if (fd.Valid() || reach == TReach::OthersLink || !make || errno != ENOENT) {
    return fd;
  }
  if (mkdirat(folderFd, name.c_str(), 0777) != 0) {
    if (errno != EEXIST) {
      return TFd();
    }
  } else {
    made = true;
  }
  return OpenEntryForChange(folderFd, name, O_RDONLY | O_DIRECTORY, info, reach);
}

TFd OpenFolderBelowForChange(int folderFd, const std::string& path, TReach& reach) {
  TFd held;
  int at = folderFd;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    bool made = false;
    TFd next = OpenSubfolderForChange(at, path.substr(start, slash - start), false, made, reach);
    if (!next.Valid()) {
      const int error = errno;
      held.Close();
      errno = error;
      return TFd();
    }
    held = std::move(next);
    at = held.Get();
    if (slash == std::string::npos) {
      return held;
    }
    start = slash + 1;
  }
}

void SplitPath(const std::string& path, std::string& folder, std::string& entry) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.assign(1, '.');  // not from a literal: GCC 12 sees an overlap there that is none
    entry = path;
    return;
  }
  folder = slash == 0 ? std::string(1, '/') : path.substr(0, slash);
  entry = path.substr(slash + 1);
}
