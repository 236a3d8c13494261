// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tags whose accents a wrong code page garbled, repaired (codec/AccentRepair.h): the text frames,
// TXXX values and comments of the ID3v2 tag and the title, artist, album and comment of the ID3v1
// block. Only the repaired frames and fields are written; every other byte of the tags stays.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/ToolRun.h"
#include "id3/FrameEdit.h"
#include "id3/ID3v1.h"

// The history's name of the batch.
inline constexpr const char* kAccentTagsAction = "Consertar acentos nas tags";

// One frame or field repaired.
struct TAccentTagChange {
  std::string label;   // "Título", "TXXX:Descrição", "Título (v1)"
  std::string before;  // UTF-8, as the tag shows it
  std::string after;
  std::string rule;
};

struct TAccentTagPlan {
  TFrameEdit v2;                          // the repaired frames, each named by its key
  TID3v1Edit v1;                          // the repaired fields
  std::vector<TAccentTagChange> changes;  // ID3v2 frames first, in the tag's order

  bool Empty() const { return changes.empty(); }
};

// What the repair makes of a file's tags: `v1Block` its last 128 bytes when they are an ID3v1
// block (else empty), `v2Tag` its ID3v2 tag up to the proven end (empty: none). A frame of
// encoding 0 or a field of the ID3v1 block is repaired from its bytes (RepairSingleByteField),
// any other frame from its text (RepairAccents). A frame is left when another frame has its key
// (an edit of one would take both), an ID3v1 field when its repair does not fit Windows-1252.
TAccentTagPlan PlanAccentTags(std::string_view v1Block, std::string_view v2Tag);

struct TAccentTagsRun {
  TRunReport report;  // a file whose tags need no repair has no outcome
  std::map<std::string, std::vector<TAccentTagChange>> changes;  // by entry: of each file changed
};

// Repairs the tags of every file of the list (an entry may be a path below the folder), one
// batch in the history; calls `progress` with N - i as the files are written. With `simulate`
// nothing is written and no history is kept: each file is checked as its write would find it.
TAccentTagsRun RepairAccentTags(const TToolInput& input, bool simulate, const TProgress& progress);
