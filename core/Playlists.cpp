#include "core/Playlists.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <unordered_map>

#include "fsys/IoError.h"
#include "fsys/Rename.h"
#include "fsys/TextFile.h"
#include "codec/Windows1252.h"
#include "text/Blank.h"
#include "text/NameText.h"

namespace {

// The separator as the entry's own bytes: UTF-8 in a UTF-8 name, Windows-1252 in a
// Windows-1252 one; empty when the name's encoding cannot hold it.
std::string SeparatorBytesFor(const std::string& entry, const std::string& separator) {
  const std::string text = DecodeName(separator);
  if (IsValidUtf8(entry)) {
    return text;
  }
  return FitsWindows1252(text) ? Utf8ToWindows1252(text) : std::string();
}

// The prefix that a file name follows: empty for no folder, else the folder and one "/".
std::string PrefixOf(const std::string& folder) {
  return folder.empty() ? std::string() : FolderPrefix(folder);
}

// A performer text names a file directly inside the destination: never one with a "/" or a
// zero byte (file names never hold them, but the entries may come from anywhere).
bool IsSafeFileName(const std::string& performer) {
  return performer.find('/') == std::string::npos && performer.find('\0') == std::string::npos;
}

struct TPerformerGroup {
  std::string performer;             // as the first of its entries spells it
  std::vector<std::size_t> entries;  // positions in list order
};

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + ('a' - 'A'));
    }
  }
  return text;
}

// Does the destination ignore letter case (FAT and exFAT sticks)? The complete list was just made
// there as TODOS.m3u: such a folder finds it as todos.m3u too, and lists it under one name only.
bool IgnoresCase(const std::string& targetPrefix) {
  struct stat upper {};
  struct stat lower {};
  if (lstat((targetPrefix + "TODOS.m3u").c_str(), &upper) != 0 ||
      lstat((targetPrefix + "todos.m3u").c_str(), &lower) != 0) {
    return false;
  }
  if (upper.st_dev == lower.st_dev && upper.st_ino == lower.st_ino) {
    return true;
  }
  // Some drivers number each spelling apart: then the listing tells.
  DIR* dir = opendir(targetPrefix.empty() ? "." : targetPrefix.c_str());
  if (dir == nullptr) {
    return false;
  }
  bool listedApart = false;
  while (const dirent* entry = readdir(dir)) {
    listedApart = listedApart || std::strcmp(entry->d_name, "todos.m3u") == 0;
  }
  closedir(dir);
  return !listedApart;
}

// Where the destination ignores case, performers that differ only in the case of ASCII letters
// name one file: they form one group, so its lines keep list order (every file system that
// ignores case folds ASCII letters; other letters are left apart, as some keep them apart).
std::vector<TPerformerGroup> GroupByPerformer(const std::vector<std::string>& entries,
                                              const std::string& separator, bool ignoreCase) {
  std::vector<TPerformerGroup> groups;
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string performer = PerformerOf(entries[i], separator);
    auto [it, added] = index.try_emplace(ignoreCase ? AsciiLower(performer) : performer, groups.size());
    if (added) {
      groups.push_back({std::move(performer), {}});
    }
    groups[it->second].entries.push_back(i);
  }
  return groups;
}

TPlaylistResult Failed(TPlaylistResult result, int errorCode, const std::string& path) {
  result.ok = false;
  result.errorCode = errorCode;
  result.failedPath = path;
  return result;
}

// Writes the lines of `positions` to an open file and closes it; the first error code or 0.
int WriteLines(TTextFile& file, const std::vector<std::string>& entries,
               const std::vector<std::size_t>& positions, const std::string& linePrefix) {
  std::string line;
  for (const std::size_t i : positions) {
    line.assign(linePrefix).append(entries[i]);
    if (!file.WriteLine(line)) {
      break;
    }
  }
  file.Close();
  return file.ErrorCode();
}

// An old complete list is deleted first, as a file (a link is removed, not followed).
void RemoveOldFile(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
  }
}

}  // namespace

std::string PerformerOf(const std::string& entry, const std::string& separator) {
  const std::string bytes = SeparatorBytesFor(entry, separator);
  if (bytes.empty()) {
    return std::string();
  }
  const std::size_t at = entry.find(bytes);
  if (at == std::string::npos || at == 0) {
    return std::string();
  }
  std::size_t begin = 0;
  std::size_t end = at;
  while (begin < end && IsBlankChar(entry[begin])) {
    ++begin;
  }
  while (end > begin && IsBlankChar(entry[end - 1])) {
    --end;
  }
  return entry.substr(begin, end - begin);
}

TPlaylistResult GeneratePlaylists(const std::vector<std::string>& entries, const std::string& sourceDir,
                                  const std::string& targetDir, const std::string& separator) {
  TPlaylistResult result;
  const std::string linePrefix = PrefixOf(sourceDir);
  const std::string targetPrefix = PrefixOf(targetDir);
  std::set<std::string> written;

  const std::string completePath = targetPrefix + "TODOS.m3u";
  RemoveOldFile(completePath);
  TTextFile file;
  std::vector<std::size_t> all(entries.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i] = i;
  }
  if (!file.Create(completePath)) {
    return Failed(result, file.ErrorCode(), completePath);
  }
  if (const int error = WriteLines(file, entries, all, linePrefix); error != 0) {
    return Failed(result, error, completePath);
  }
  result.playlistsWritten = 1;

  // One open per performer list, its lines in list order: the same bytes as one open per line.
  const bool ignoreCase = IgnoresCase(targetPrefix);
  // A playlist counts once, whichever spelling named it.
  const auto fileKey = [ignoreCase](const std::string& path) { return ignoreCase ? AsciiLower(path) : path; };
  written.insert(fileKey(completePath));
  for (const auto& group : GroupByPerformer(entries, separator, ignoreCase)) {
    const std::string path = targetPrefix + group.performer + ".m3u";
    if (!IsSafeFileName(group.performer)) {
      return Failed(result, IoErrorCode(EINVAL), path);
    }
    if (!file.OpenAppend(path)) {
      return Failed(result, file.ErrorCode(), path);
    }
    if (const int error = WriteLines(file, entries, group.entries, linePrefix); error != 0) {
      return Failed(result, error, path);
    }
    written.insert(fileKey(path));
    result.playlistsWritten = static_cast<int>(written.size());
  }
  return result;
}
