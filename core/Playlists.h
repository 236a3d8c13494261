// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Make": TODOS.m3u with every entry and one playlist per performer.

#include <string>
#include <vector>

#include "core/ToolRun.h"

// How the text of a playlist is written.
enum class TPlaylistEncoding {
  AsIs,         // the names' bytes as they are (".m3u")
  Utf8,         // UTF-8 without a byte-order mark (".m3u8"); other names taken as Windows-1252
  Windows1252,  // a character Windows-1252 lacks becomes "?" (".m3u")
};

// The choices beyond the plain playlists; the defaults give the plain playlists byte for byte.
struct TPlaylistOptions {
  bool relative = false;   // each line relative to the destination folder (links resolved)
  bool backslash = false;  // "\" between the parts of a line
  bool extended = false;   // "#EXTM3U" first, "#EXTINF:seconds,Artista - Título" before each line
  TPlaylistEncoding encoding = TPlaylistEncoding::AsIs;
  // Where the entries are when the source folder is empty (the list's folder): relative lines
  // and the tags of extended lines need it.
  std::string entriesFolder;
};

struct TPlaylistResult {
  bool ok = true;
  int errorCode = 0;                        // the program's I/O error code (IoErrorCode) when !ok
  std::string failedPath;                   // the playlist that could not be written
  int playlistsWritten = 0;                 // distinct files written, TODOS.m3u included
  std::vector<std::string> playlists;       // the files written, each once, in order
  std::vector<std::string> lossyEntries;    // entries written with "?" for what Windows-1252 lacks
  std::vector<std::string> refusedEntries;  // names holding CR or LF: in no list
};

// The performer of an entry: the bytes before the first `separator`, trimmed of bytes 0..32;
// empty when the separator is missing or first.
std::string PerformerOf(const std::string& entry, const std::string& separator);

// Writes the playlists into `targetDir`. Lines are `sourceDir` joined with the entry (the bare
// entry when `sourceDir` is empty), each ended by CR LF; `options` change lines and names as
// they say. TODOS.m3u is replaced as a whole; performer playlists are appended to. A name that
// holds CR or LF is in no list (it would make lines of its own). Stops at the first I/O
// failure; what was written stays. Lines that read the files (extended, relative, re-encoded)
// call `progress` with N - i before entry i.
TPlaylistResult GeneratePlaylists(const std::vector<std::string>& entries, const std::string& sourceDir,
                                  const std::string& targetDir, const std::string& separator,
                                  const TPlaylistOptions& options = {}, const TProgress& progress = {});

// ".m3u", or ".m3u8" for UTF-8 text.
std::string PlaylistExtension(TPlaylistEncoding encoding);

// The path of `target` as seen from the folder `from`, both absolute ("../Musicas/x.mp3");
// "." and empty parts are passed over.
std::string RelativePath(const std::string& from, const std::string& target);

struct TUnresolvedLine {
  std::string playlist;
  std::string line;  // the line's bytes
};

// Resolves every line of each playlist from the playlist's folder, as a player does: comment
// lines ("#...") and blank lines are passed over, a line may use "\" between its parts, and a
// Windows-1252 line names a file by its UTF-8 name too. The lines that name no file, in order;
// a playlist that cannot be read is one entry with an empty line.
std::vector<TUnresolvedLine> VerifyPlaylists(const std::vector<std::string>& playlists,
                                             TPlaylistEncoding encoding);
