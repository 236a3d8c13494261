// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bytes a tag write replaces at the start of a file, read and put back whole: what the undo
// of a tag write needs to give a file back byte for byte (core/Undo.cpp).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/TagFile.h"

// With one open: the file's ID3v2 tag as a version 2 write replaces it (THeldTagFile::ReadOldTag)
// into `region`, and its last 128 bytes as ReadV1Block gives them into `v1Block` (when not null).
TTagResults LoadTagRegion(const std::string& fileName, std::string& region, std::string* v1Block);

// Puts `region` at the start of the file in place of `current` (the tag LoadTagRegion read, which
// must still be there: else nothing changes, ESTALE) and, with `v1Block`, makes the file's ID3v1
// block that block, or cuts it off when it is empty, in the same write. A change that keeps the
// length of the start is written in place under the record of in-place writes (InPlaceWrite.h)
// unless it would record more than 1 MiB; another is rebuilt (Rebuild.h). A kill at any step
// leaves the file as it was or as it is to be.
TTagResult PutTagRegion(const std::string& fileName, std::string_view current, std::string_view region,
                        const std::string* v1Block);

// One put of PutTagRegions: PutTagRegion's arguments, and its result once made.
struct TRegionPut {
  std::string fileName;
  std::string current;
  std::string region;
  std::optional<std::string> v1Block;
  TTagResult result{TTagStatus::Ok, 0};
};

// PutTagRegion of each: the files written in place share one record and one flush (a batch's
// undo pays them once, not per file); the others are rebuilt one by one.
void PutTagRegions(std::vector<TRegionPut>& puts);
