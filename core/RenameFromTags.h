// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Renomear": each listed file that has an ID3v1 tag is renamed "Artista - Álbum - Título.MP3"
// from the chosen fields of the tag, within the list's folder.

#include <string>

#include "core/ToolRun.h"
#include "id3/ID3v1.h"

struct TRenameFromTagsOptions {
  bool artist = true;     // CheckBox3
  bool album = true;      // CheckBox4
  bool title = true;      // CheckBox5
  bool simulate = false;  // only say what would change
};

// The new name (UTF-8) from the tag's texts: the chosen non-empty texts joined by " - ", then
// ".MP3".
std::string NameFromTags(const std::string& artist, const std::string& album, const std::string& title,
                         const TRenameFromTagsOptions& options);

// False for a name that is no plain name in a folder: empty, "." or "..", or holding "/", "\",
// ":" or a zero byte.
bool IsPlainName(const std::string& name);

// Renames every listed file with a version 1 tag, never replacing a file (the first of two files
// that want one name gets it), and calls `progress` with N - i after each. Nothing happens when
// no field is chosen. The caller re-reads the list.
TRunReport RenameFromTags(const TToolInput& input, const TRenameFromTagsOptions& options,
                          const TProgress& progress, TID3v1& tagV1);
