// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Salvar Tag": ID3v1 and ID3v2 tags written from the parts of each listed name,
// "Intérprete - Álbum - 05 Música.mp3".

#include <string>
#include <string_view>

#include "core/ToolRun.h"
#include "id3/ID3v1.h"
#include "id3/ID3v2.h"

// The parts of a name, as UTF-8 text.
struct TNameParts {
  std::string performer;
  std::string album;
  std::string title;  // keeps a leading track number
  int track = 0;      // 0 to 99; 0 = none
};

// Cuts a listed name (exact bytes, decoded as DecodeName does) at " - ": performer, album, title,
// the name's last four characters (its extension) dropped. One " - " gives performer and title;
// none gives the title alone. The track is the title's first two digits when a space follows.
TNameParts CutName(std::string_view entry);

struct TTagsFromNamesOptions {
  bool v1 = true;         // CheckBox1
  bool v2 = true;         // CheckBox2
  bool simulate = false;  // nothing is written: each file is checked as the write would find it
};

// Writes the chosen tags into every file of the list, version 1 before version 2, and calls
// `progress` with N - i after each. Nothing happens when no version is chosen. The tag objects
// are the caller's (the window keeps them for one run). A simulation reports each file as the
// write would (CheckStoreTags), without a journal.
TRunReport TagsFromNames(const TToolInput& input, const TTagsFromNamesOptions& options,
                         const TProgress& progress, TID3v1& tagV1, TID3v2& tagV2);
