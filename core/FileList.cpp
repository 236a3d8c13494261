// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FileList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <utility>

#include "fsys/Fd.h"
#include "fsys/IoError.h"
#include "fsys/Paths.h"
#include "fsys/Reach.h"
#include "text/NameText.h"

namespace {

// Splits the mask at every ';' and keeps empty pieces. "*.mp3;;*.ogg" gives three patterns, the
// middle one empty, and an empty mask gives one empty pattern.
std::vector<TNamePattern> SplitMask(const std::string& mask) {
  std::vector<TNamePattern> patterns;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = mask.find(';', start);
    // For the last piece `end` is npos, so `end - start` wraps to a huge count and substr takes
    // the rest of the mask.
    patterns.emplace_back(std::string_view(mask).substr(start, end - start));
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  return patterns;
}

// A folder, or a link to one, is listed in brackets; every other kind by its bare name.
bool IsFolderEntry(int dirFd, const dirent& entry) {
  // A d_type of DT_DIR is taken as told, with no stat.
  if (entry.d_type == DT_DIR) {
    return true;
  }
  // Any other known type is not a folder without a stat; only links and untold types pay for an
  // fstatat.
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) {
    return false;
  }
  struct stat st {};
  // The flag 0 makes fstatat follow a link, so a link to a folder counts as a folder and a
  // dangling link does not.
  return fstatat(dirFd, entry.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// What makes a folder one the list can take: it exists and may be entered.
bool CanEnter(const std::string& folder) {
  struct stat st {};
  // Both checks are needed: stat proves a folder exists, and X_OK fails a folder the user may list
  // but not enter.
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(folder.c_str(), X_OK) == 0;
}

// The entries; with `regular`, also by position where the listing saw a regular file.
std::vector<std::string> ListEntries(const std::string& folder, const std::string& mask,
                                     std::vector<bool>* regular) {
  std::vector<std::string> entries;
  // Cleared first so that position i of `regular` always describes entries[i], even when the
  // folder cannot be opened.
  if (regular != nullptr) {
    regular->clear();
  }
  // The mask is split once per listing, not once per entry.
  const std::vector<TNamePattern> patterns = SplitMask(mask);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    // An unreadable folder gives an empty list and an empty `regular`.
    return entries;
  }
  // The stream's own descriptor lets IsFolderEntry stat names relative to this folder instead of
  // joining paths.
  const int dirFd = dirfd(dir);
  std::u32string folded;
  // "." and ".." are not skipped here; a pattern that matches them lists them as "[.]" and "[..]".
  while (const dirent* entry = readdir(dir)) {
    // Folded once per entry and shared by every pattern's test.
    folded = FoldedChars(entry->d_name);
    int matches = 0;
    for (const auto& pattern : patterns) {
      matches += pattern.MatchesFolded(folded) ? 1 : 0;
    }
    if (matches == 0) {
      continue;
    }
    std::string text = IsFolderEntry(dirFd, *entry) ? "[" + std::string(entry->d_name) + "]" : entry->d_name;
    // An entry that two patterns match is listed once per pattern.
    if (regular != nullptr) {
      // The same flag is pushed `matches` times so the flags stay aligned with the copies pushed
      // below. An entry whose d_type is DT_UNKNOWN is marked not regular.
      regular->insert(regular->end(), static_cast<std::size_t>(matches), entry->d_type == DT_REG);
    }
    // The first matches - 1 copies are pushed by copy, and the last one moves the string in.
    for (int i = 1; i < matches; ++i) {
      entries.push_back(text);
    }
    entries.push_back(std::move(text));
  }
  closedir(dir);
  if (regular != nullptr) {
    SortNames(entries, *regular);
  } else {
    SortNames(entries);
  }
  return entries;
}

// The walk of a tree: each folder read once through a descriptor its parent's opened, its files
// given before its subfolders are entered.
class TTreeWalk {
 public:
  // `listing` is held by reference, so it must outlive the walk; ListTree keeps both on its own
  // stack.
  TTreeWalk(const std::string& mask, const TTreeOptions& options, TTreeListing& listing)
      : m_patterns(SplitMask(mask)), m_options(options), m_listing(listing) {}

  // Walks the folder open as `fd` (taken over), reached as `path` ("" for the root).
  void Walk(int fd, const std::string& path) {
    // The folder's device and inode identify it for the loop test on its subfolders.
    struct stat self {};
    if (fstat(fd, &self) != 0) {
      // The descriptor is not yet owned by a stream, so it is closed by hand.
      Skip(path, errno);
      close(fd);
      return;
    }
    const std::pair<dev_t, ino_t> identity{self.st_dev, self.st_ino};
    // m_onPath holds only the folders from the root down to this one. It is inserted before the
    // children and erased on return, so a sibling walked earlier never counts as a loop.
    m_onPath.insert(identity);
    // On success the stream owns `fd`, and from here only closedir closes it.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      Skip(path, errno);
      close(fd);
      m_onPath.erase(identity);
      return;
    }
    std::vector<std::string> files;
    std::vector<bool> regular;
    std::vector<std::string> folders;
    std::vector<bool> linked;
    int readError = 0;
    while (true) {
      // errno is reset so that readdir's null at the end of the stream (errno 0) is told apart
      // from a read error.
      errno = 0;
      const dirent* entry = readdir(dir);
      if (entry == nullptr) {
        readError = errno;
        break;
      }
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
        continue;
      }
      unsigned char type = entry->d_type;
      struct stat st {};
      // AT_SYMLINK_NOFOLLOW lets a link be seen as a link. Fifos, devices and failed stats stay
      // DT_UNKNOWN and are listed as files that are not regular.
      if (type == DT_UNKNOWN) {
        type = fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
               : S_ISDIR(st.st_mode)                            ? DT_DIR
               : S_ISLNK(st.st_mode)                            ? DT_LNK
               : S_ISREG(st.st_mode)                            ? DT_REG
                                                                : DT_UNKNOWN;
      }
      // Folders are never matched against the mask. Hidden ones are dropped, but both cases
      // continue so a folder never lands among the files.
      if (type == DT_DIR) {
        if (name[0] != '.') {
          folders.emplace_back(name);
          linked.push_back(false);
        }
        continue;
      }
      const int matches = Matches(name);
      // The link is followed only when it could be listed or entered. A link to a folder is never
      // listed as a file: with followLinks off it is dropped. A link to a file, or a dangling one,
      // falls through and is listed with regular false.
      if (type == DT_LNK && (matches > 0 || m_options.followLinks)) {
        // A link counts as what it leads to: a folder is entered only when links are followed.
        if (fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode)) {
          if (m_options.followLinks && name[0] != '.') {
            folders.emplace_back(name);
            linked.push_back(true);
          }
          continue;
        }
      }
      for (int i = 0; i < matches; ++i) {
        files.emplace_back(name);
        regular.push_back(type == DT_REG);
      }
    }
    SortNames(files, regular);
    for (std::size_t i = 0; i < files.size(); ++i) {
      // `path` is "" at the root and "Sub/" below it, so a file is listed as "Sub/name".
      m_listing.entries.push_back(path + files[i]);
      m_listing.regular.push_back(regular[i]);
    }
    // A read error is recorded after the files read so far are listed, and the subfolders already
    // seen are still entered.
    if (readError != 0) {
      Skip(path, readError);
    }
    SortNames(folders, linked);
    for (std::size_t i = 0; i < folders.size(); ++i) {
      const std::string sub = path + folders[i];
      // The open goes through this folder's stream, not by path. O_NOFOLLOW makes the open fail
      // for a folder replaced by a link since readdir saw it, and O_DIRECTORY refuses a
      // non-folder.
      const int subFd = openat(dirfd(dir), folders[i].c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC | (linked[i] ? 0 : O_NOFOLLOW));
      if (subFd < 0) {
        Skip(sub, errno);
        continue;
      }
      struct stat st {};
      // The target is already on the path from the root, so entering it would recurse forever. It
      // is recorded with error 0, since it is left out by rule.
      if (fstat(subFd, &st) == 0 && m_onPath.count({st.st_dev, st.st_ino}) != 0) {
        m_listing.skipped.push_back({sub, 0, "link em laço"});
        close(subFd);
        continue;
      }
      struct stat link {};
      // The link's own lstat, the parent's stat `self` and the target's stat `st` go to
      // MayFollowForChange. A link that cannot be lstat'ed is skipped too.
      if (linked[i] && m_options.forChange &&
          (fstatat(dirfd(dir), folders[i].c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
           !MayFollowForChange(link, self, st))) {
        m_listing.skipped.push_back({sub, 0, kOthersLinkReason});
        close(subFd);
        continue;
      }
      // Ownership of subFd passes to the call. The parent's stream stays open meanwhile, so one
      // descriptor per level of depth is open.
      Walk(subFd, sub + "/");
    }
    closedir(dir);
    m_onPath.erase(identity);
  }

  // The trailing slash is dropped for display: "Sub/Pasta/" becomes "Sub/Pasta", and the root's ""
  // becomes ".".
  void Skip(const std::string& path, int error) {
    std::string shown = path;
    if (!shown.empty() && shown.back() == '/') {
      shown.pop_back();
    }
    m_listing.skipped.push_back({shown.empty() ? "." : shown, error, IoErrorReason(error)});
  }

 private:
  // Reuses m_folded, so each name costs no new buffer.
  int Matches(const char* name) {
    m_folded = FoldedChars(name);
    int matches = 0;
    for (const auto& pattern : m_patterns) {
      matches += pattern.MatchesFolded(m_folded) ? 1 : 0;
    }
    return matches;
  }

  std::vector<TNamePattern> m_patterns;
  TTreeOptions m_options;
  TTreeListing& m_listing;
  // The (device, inode) pairs of the folders on the current path from the root.
  std::set<std::pair<dev_t, ino_t>> m_onPath;
  std::u32string m_folded;
};

}  // namespace

TTreeListing ListTree(const std::string& root, const std::string& mask, const TTreeOptions& options) {
  TTreeListing listing;
  // The root is opened without O_NOFOLLOW, so a root given as a link to a folder is walked.
  const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // rootRead stays false, so callers can tell an unreadable root from an empty tree.
    listing.skipped.push_back({".", errno, IoErrorReason(errno)});
    return listing;
  }
  listing.rootRead = true;
  TTreeWalk walk(mask, options, listing);
  walk.Walk(fd, "");
  return listing;
}

std::vector<std::string> ListFolder(const std::string& folder, const std::string& mask) {
  return ListEntries(folder, mask, nullptr);
}

std::vector<std::string> ListFolder(const std::string& folder, const std::string& mask,
                                    std::vector<bool>& regular) {
  return ListEntries(folder, mask, &regular);
}

// The folder is stored in FullFolder's form; nothing is listed until Reread.
TFileList::TFileList(std::string folder, std::string mask)
    : m_folder(FullFolder(folder)), m_mask(std::move(mask)) {}

void TFileList::SetMask(const std::string& mask) {
  if (mask == m_mask) {
    return;
  }
  m_mask = mask;
  Reread();
}

bool TFileList::SetFolder(const std::string& folder) {
  // Compared after FullFolder, so two spellings that it maps to the same string count as the same
  // folder and cause no reread.
  const std::string full = FullFolder(folder);
  if (full == m_folder) {
    return true;
  }
  if (!CanEnter(full)) {
    // The list keeps its old folder and entries, and no reread happens.
    return false;
  }
  m_folder = full;
  Reread();
  return true;
}

void TFileList::SetRecursive(bool recursive) {
  if (recursive == m_recursive) {
    return;
  }
  m_recursive = recursive;
  Reread();
}

void TFileList::Reread() {
  // Recovery runs before the listing, so files it puts back are listed by this same Reread.
  m_leftovers = RecoverInterruptedWork(m_folder).files;
  // Cleared on every reread, so a non-recursive list always reports no skipped folders.
  m_skipped.clear();
  if (!m_recursive) {
    m_entries = ListFolder(m_folder, m_mask);
    return;
  }
  // Default options: links to folders are not followed.
  TTreeListing listing = ListTree(m_folder, m_mask);
  m_entries = std::move(listing.entries);
  m_skipped = std::move(listing.skipped);
}
