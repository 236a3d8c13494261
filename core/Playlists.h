#pragma once
// "Make": TODOS.m3u with every entry and one playlist per performer.

#include <string>
#include <vector>

struct TPlaylistResult {
  bool ok = true;
  int errorCode = 0;        // the program's I/O error code (IoErrorCode) when !ok
  std::string failedPath;   // the playlist that could not be written
  int playlistsWritten = 0; // distinct files written, TODOS.m3u included
};

// The performer of an entry: the bytes before the first `separator`, trimmed of bytes 0..32;
// empty when the separator is missing or first.
std::string PerformerOf(const std::string& entry, const std::string& separator);

// Writes the playlists into `targetDir`. Lines are `sourceDir` joined with the entry (the bare
// entry when `sourceDir` is empty), each ended by CR LF. TODOS.m3u is replaced; performer
// playlists are appended to. Stops at the first I/O failure; what was written stays.
TPlaylistResult GeneratePlaylists(const std::vector<std::string>& entries, const std::string& sourceDir,
                                  const std::string& targetDir, const std::string& separator);
