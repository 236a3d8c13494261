// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FileList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fsys/Paths.h"
#include "text/NameText.h"

namespace {

std::vector<TNamePattern> SplitMask(const std::string& mask) {
  std::vector<TNamePattern> patterns;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = mask.find(';', start);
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
  if (entry.d_type == DT_DIR) {
    return true;
  }
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) {
    return false;
  }
  struct stat st {};
  return fstatat(dirFd, entry.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// What makes a folder one the list can take: it exists and may be entered.
bool CanEnter(const std::string& folder) {
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(folder.c_str(), X_OK) == 0;
}

// The entries; with `regular`, also by position where the listing saw a regular file.
std::vector<std::string> ListEntries(const std::string& folder, const std::string& mask,
                                     std::vector<bool>* regular) {
  std::vector<std::string> entries;
  if (regular != nullptr) {
    regular->clear();
  }
  const std::vector<TNamePattern> patterns = SplitMask(mask);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return entries;
  }
  const int dirFd = dirfd(dir);
  std::u32string folded;
  while (const dirent* entry = readdir(dir)) {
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
      regular->insert(regular->end(), static_cast<std::size_t>(matches), entry->d_type == DT_REG);
    }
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

}  // namespace

std::vector<std::string> ListFolder(const std::string& folder, const std::string& mask) {
  return ListEntries(folder, mask, nullptr);
}

std::vector<std::string> ListFolder(const std::string& folder, const std::string& mask,
                                    std::vector<bool>& regular) {
  return ListEntries(folder, mask, &regular);
}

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
  const std::string full = FullFolder(folder);
  if (full == m_folder) {
    return true;
  }
  if (!CanEnter(full)) {
    return false;
  }
  m_folder = full;
  Reread();
  return true;
}

void TFileList::Reread() {
  m_leftovers = RecoverInterruptedWork(m_folder).files;
  m_entries = ListFolder(m_folder, m_mask);
}
