// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Playlists.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>

#include "codec/Windows1252.h"
#include "core/TrackFacts.h"
#include "fsys/IoError.h"
#include "fsys/Rename.h"
#include "fsys/TextFile.h"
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
bool IgnoresCase(const std::string& targetPrefix, const std::string& extension) {
  struct stat upper {};
  struct stat lower {};
  const std::string lowerName = "todos" + extension;
  if (lstat((targetPrefix + "TODOS" + extension).c_str(), &upper) != 0 ||
      lstat((targetPrefix + lowerName).c_str(), &lower) != 0) {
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
    listedApart = listedApart || entry->d_name == lowerName;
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
    // A file of a folder below the list's: the performer of its own name.
    const std::size_t slash = entries[i].rfind('/');
    std::string performer =
        PerformerOf(slash == std::string::npos ? entries[i] : entries[i].substr(slash + 1), separator);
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

// The lines of every entry, made once for the complete list and the performer lists.
struct TPlaylistLines {
  std::vector<std::string> paths;
  std::vector<std::string> infos;  // "#EXTINF:..." before each path; empty for plain lists
};

// Writes the lines of `positions` to an open file (with `header` first when it is not empty)
// and closes it; the first error code or 0.
int WriteLines(TTextFile& file, const TPlaylistLines& lines, const std::vector<std::size_t>& positions,
               const std::string& header) {
  bool ok = header.empty() || file.WriteLine(header);
  for (auto it = positions.begin(); ok && it != positions.end(); ++it) {
    ok = (lines.infos.empty() || file.WriteLine(lines.infos[*it])) && file.WriteLine(lines.paths[*it]);
  }
  file.Close();
  return file.ErrorCode();
}

constexpr const char* kExtendedHeader = "#EXTM3U";

bool IsEmptyOrMissing(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) != 0 || st.st_size == 0;
}

// A folder's path with its links resolved, so that ".." in a relative line climbs where the
// system climbs and a destination inside the source is seen there; the path as given when it
// cannot be resolved.
std::string RealFolder(const std::string& folder) {
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr) {
    return folder;
  }
  std::string path(real);
  std::free(real);
  return path;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A text that goes into one line: control characters (a line break in a tag) become blanks,
// blanks at both ends go.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (IsControl(static_cast<unsigned char>(c))) {
      c = ' ';
    }
  }
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) {
    return {};
  }
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// The decoded text of a name, as UTF-8.
std::string AsUtf8(std::string_view bytes) {
  return IsValidUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
}

// A path in the playlist's encoding, one part at a time (a UTF-8 folder may hold a Windows-1252
// name). `lossy` is set when a character became "?".
std::string EncodePath(const std::string& path, TPlaylistEncoding encoding, bool& lossy) {
  if (encoding == TPlaylistEncoding::AsIs) {
    return path;
  }
  std::string out;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) {
      end = path.size();
    }
    const std::string text = AsUtf8(std::string_view(path).substr(begin, end - begin));
    if (encoding == TPlaylistEncoding::Utf8) {
      out += text;
    } else {
      lossy = lossy || !FitsWindows1252(text);
      out += Utf8ToWindows1252(text);
    }
    if (end < path.size()) {
      out += '/';
    }
    begin = end + 1;
  }
  return out;
}

// A UTF-8 text in the playlist's encoding; as-is playlists give it the encoding of its entry.
std::string EncodeText(const std::string& utf8, TPlaylistEncoding encoding, const std::string& entry,
                       bool& lossy) {
  switch (encoding) {
    case TPlaylistEncoding::Utf8:
      return utf8;
    case TPlaylistEncoding::Windows1252:
      lossy = lossy || !FitsWindows1252(utf8);
      return Utf8ToWindows1252(utf8);
    case TPlaylistEncoding::AsIs:
      break;
  }
  return EncodeNameLike(utf8, entry);
}

// "Artista - Título" from the tags, else the name without its extension.
std::string DisplayTitle(const TTrackFacts& facts, const std::string& entry) {
  const std::string title = OneLine(facts.title);
  if (!title.empty()) {
    const std::string artist = OneLine(facts.artist);
    return artist.empty() ? title : artist + " - " + title;
  }
  std::string name = AsUtf8(entry.substr(entry.rfind('/') + 1));
  const std::size_t dot = name.rfind('.');
  if (facts.regularFile && dot != std::string::npos && dot > 0) {
    name.resize(dot);
  }
  return OneLine(name);
}

TPlaylistLines MakeLines(const std::vector<std::string>& entries, const std::string& sourceDir,
                         const std::string& targetDir, const TPlaylistOptions& options,
                         std::vector<std::string>& lossyEntries, const TProgress& progress) {
  TPlaylistLines lines;
  const std::string linePrefix = PrefixOf(sourceDir);
  lines.paths.reserve(entries.size());
  const bool plain = !options.relative && !options.backslash && !options.extended &&
                     options.encoding == TPlaylistEncoding::AsIs;
  if (plain) {
    for (const std::string& entry : entries) {
      lines.paths.push_back(linePrefix + entry);
    }
    return lines;
  }
  const std::string filesFolder = sourceDir.empty() ? options.entriesFolder : sourceDir;
  const std::string filesPrefix = PrefixOf(filesFolder);
  const bool relative = options.relative && !filesFolder.empty();
  const std::string from = relative ? RealFolder(targetDir) : std::string();
  const std::string realFilesPrefix = relative ? PrefixOf(RealFolder(filesFolder)) : std::string();
  const int count = static_cast<int>(entries.size());
  int done = 0;
  for (const std::string& entry : entries) {
    if (progress) {
      progress(count - done++);
    }
    bool lossy = false;
    std::string path = relative ? RelativePath(from, realFilesPrefix + entry) : linePrefix + entry;
    path = EncodePath(path, options.encoding, lossy);
    if (options.backslash) {
      std::replace(path.begin(), path.end(), '/', '\\');
    }
    if (options.extended) {
      const TTrackFacts facts = LoadTrackFacts(filesPrefix + entry);
      lines.infos.push_back("#EXTINF:" + std::to_string(facts.audio.WholeSeconds()) + "," +
                            EncodeText(DisplayTitle(facts, entry), options.encoding, entry, lossy));
    }
    lines.paths.push_back(std::move(path));
    if (lossy) {
      lossyEntries.push_back(entry);
    }
  }
  return lines;
}

// A playlist's bytes; false when it cannot be read. Opened without blocking: a FIFO put in its
// place cannot hold the program.
bool ReadWholeFile(const std::string& path, std::string& text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  char buffer[64 * 1024];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return ok;
}

// Splits a playlist's text into lines (CR LF or LF).
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(std::move(line));
    begin = end + 1;
  }
  return lines;
}

bool NamesFile(const std::string& folder, const std::string& line) {
  const std::string path = !line.empty() && line.front() == '/' ? line : JoinPath(folder, line);
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Resolves(const std::string& folder, const std::string& line, TPlaylistEncoding encoding) {
  std::vector<std::string> candidates = {line};
  if (encoding == TPlaylistEncoding::Windows1252) {
    candidates.push_back(Windows1252ToUtf8(line));
  }
  for (std::string candidate : candidates) {
    if (NamesFile(folder, candidate)) {
      return true;
    }
    if (candidate.find('\\') != std::string::npos) {
      std::replace(candidate.begin(), candidate.end(), '\\', '/');
      if (NamesFile(folder, candidate)) {
        return true;
      }
    }
  }
  return false;
}

// The hidden name a complete list is written under before it takes its place.
constexpr const char* kTemporaryListPrefix = ".quarn-TODOS-";

// Makes the written file durable, then renames it over the old list (a link there is replaced,
// not followed); the program's I/O error code, or 0.
int PutInPlace(const std::string& temporaryPath, const std::string& path) {
  const int fd = open(temporaryPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  const int syncError = errno;
  if (fd >= 0) {
    close(fd);
  }
  if (!synced) {
    return IoErrorCode(syncError);
  }
  return rename(temporaryPath.c_str(), path.c_str()) == 0 ? 0 : IoErrorCode(errno);
}

// A complete list a killed run left under its hidden name, when that run is over.
void RemoveLeftoverCompleteLists(const std::string& targetDir, const std::string& targetPrefix) {
  DIR* folder = opendir(targetDir.empty() ? "." : targetDir.c_str());
  if (folder == nullptr) {
    return;
  }
  const std::string_view prefix = kTemporaryListPrefix;
  while (const dirent* item = readdir(folder)) {
    const std::string_view name = item->d_name;
    if (name.substr(0, prefix.size()) != prefix || name.size() <= prefix.size() + 4 ||
        name.substr(name.size() - 4) != ".tmp") {
      continue;
    }
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos || digits.size() > 9) {
      continue;
    }
    const auto pid = static_cast<pid_t>(std::stol(std::string(digits)));
    if (pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH) {
      unlink((targetPrefix + std::string(name)).c_str());
    }
  }
  closedir(folder);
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

TPlaylistResult GeneratePlaylists(const std::vector<std::string>& listed, const std::string& sourceDir,
                                  const std::string& targetDir, const std::string& separator,
                                  const TPlaylistOptions& options, const TProgress& progress) {
  TPlaylistResult result;
  // A name that holds a line break cannot be one line of a list: it would add lines of its own.
  std::vector<std::string> entries;
  entries.reserve(listed.size());
  for (const std::string& entry : listed) {
    (entry.find_first_of("\r\n") == std::string::npos ? entries : result.refusedEntries).push_back(entry);
  }
  const std::string targetPrefix = PrefixOf(targetDir);
  const std::string extension = PlaylistExtension(options.encoding);
  const std::string header = options.extended ? kExtendedHeader : "";
  std::set<std::string> written;
  const TPlaylistLines lines =
      MakeLines(entries, sourceDir, targetDir, options, result.lossyEntries, progress);

  const std::string completePath = targetPrefix + "TODOS" + extension;
  TTextFile file;
  std::vector<std::size_t> all(entries.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i] = i;
  }
  // The complete list is written whole beside the old one, then put in its place in one step:
  // a run stopped at any moment leaves the old list or the new one, never a cut one.
  RemoveLeftoverCompleteLists(targetDir, targetPrefix);
  const std::string temporaryPath = targetPrefix + kTemporaryListPrefix + std::to_string(getpid()) + ".tmp";
  if (!file.CreateNew(temporaryPath)) {
    return Failed(result, file.ErrorCode(), completePath);
  }
  if (const int error = WriteLines(file, lines, all, header); error != 0) {
    unlink(temporaryPath.c_str());
    return Failed(result, error, completePath);
  }
  if (const int error = PutInPlace(temporaryPath, completePath); error != 0) {
    unlink(temporaryPath.c_str());
    return Failed(result, error, completePath);
  }
  result.playlistsWritten = 1;
  result.playlists.push_back(completePath);

  // One open per performer list, its lines in list order: the same bytes as one open per line.
  const bool ignoreCase = IgnoresCase(targetPrefix, extension);
  // A playlist counts once, whichever spelling named it.
  const auto fileKey = [ignoreCase](const std::string& path) { return ignoreCase ? AsciiLower(path) : path; };
  written.insert(fileKey(completePath));
  for (const auto& group : GroupByPerformer(entries, separator, ignoreCase)) {
    const std::string path = targetPrefix + group.performer + extension;
    if (!IsSafeFileName(group.performer)) {
      return Failed(result, IoErrorCode(EINVAL), path);
    }
    // An extended list begins with its header; a list that grows keeps the one it has.
    const bool fresh = !header.empty() && IsEmptyOrMissing(path);
    if (!file.OpenAppend(path)) {
      return Failed(result, file.ErrorCode(), path);
    }
    if (const int error = WriteLines(file, lines, group.entries, fresh ? header : ""); error != 0) {
      return Failed(result, error, path);
    }
    if (written.insert(fileKey(path)).second) {
      result.playlists.push_back(path);
    }
    result.playlistsWritten = static_cast<int>(written.size());
  }
  return result;
}

std::string PlaylistExtension(TPlaylistEncoding encoding) {
  return encoding == TPlaylistEncoding::Utf8 ? ".m3u8" : ".m3u";
}

std::string RelativePath(const std::string& from, const std::string& target) {
  const auto parts = [](const std::string& path) {
    std::vector<std::string> out;
    std::size_t begin = 0;
    while (begin <= path.size()) {
      std::size_t end = path.find('/', begin);
      if (end == std::string::npos) {
        end = path.size();
      }
      std::string part = path.substr(begin, end - begin);
      if (!part.empty() && part != ".") {
        out.push_back(std::move(part));
      }
      begin = end + 1;
    }
    return out;
  };
  const std::vector<std::string> fromParts = parts(from);
  const std::vector<std::string> targetParts = parts(target);
  std::size_t common = 0;
  while (common < fromParts.size() && common + 1 < targetParts.size() &&
         fromParts[common] == targetParts[common]) {
    ++common;
  }
  std::string out;
  for (std::size_t i = common; i < fromParts.size(); ++i) {
    out += "../";
  }
  for (std::size_t i = common; i < targetParts.size(); ++i) {
    out += targetParts[i];
    out += i + 1 < targetParts.size() ? "/" : "";
  }
  return out;
}

std::vector<TUnresolvedLine> VerifyPlaylists(const std::vector<std::string>& playlists,
                                             TPlaylistEncoding encoding) {
  std::vector<TUnresolvedLine> unresolved;
  for (const std::string& playlist : playlists) {
    std::string text;
    if (!ReadWholeFile(playlist, text)) {
      unresolved.push_back({playlist, {}});
      continue;
    }
    const std::size_t slash = playlist.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : playlist.substr(0, slash);
    for (const std::string& line : TextLines(text)) {
      if (line.empty() || line.front() == '#') {
        continue;
      }
      if (!Resolves(folder, line, encoding)) {
        unresolved.push_back({playlist, line});
      }
    }
  }
  return unresolved;
}
