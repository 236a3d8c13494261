// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an extended playlist says of a file: its artist and title from the tags and the facts of
// its audio, read with one open.

#include <string>

#include "id3/MpegAudio.h"

struct TTrackFacts {
  bool regularFile = false;  // false: not found, not readable, or not a regular file
  std::string artist;        // UTF-8: the ID3v2 tag's, else the ID3v1 tag's; may be empty
  std::string title;
  TMpegAudio audio;
};

TTrackFacts LoadTrackFacts(const std::string& path);
