// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The undo of one tag write whose journal entry holds the image of the bytes it replaced
// (Journal.h, format 3). The write still stands when its own frames (the twelve fields', or the
// frames an edit names: format 4) hold the bytes it wrote, whatever else was changed in the tag
// since (a picture, a described comment, a TXXX): then the old bytes go back exactly when nothing
// else changed, and otherwise its own frames go back among the frames the tag holds now.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Journal.h"
#include "id3/TagResult.h"

struct TTagUndo {
  enum class TKind : std::uint8_t {
    Unchanged,   // the write left the file as it was, or never reached it
    Restore,     // the tags go back
    Conflict,    // the fields were changed again since: the file is left
    Unreadable,  // `failure` tells why
  };
  TKind kind = TKind::Unchanged;
  TTagResult failure;
  bool v1 = false;      // the ID3v1 block goes back
  bool v2 = false;      // the start of the file goes back
  bool exact = false;   // byte for byte, as the write found it
  std::string current;  // the start of the file as it is now: its ID3v2 tag
  std::string region;   // what takes its place
};

// What the undo of `entry` (one with an image) does to the file `path` as it is now.
TTagUndo PlanTagUndo(const std::string& path, const TJournalEntry& entry);

// The journal entry of that undo (a Restore), so that it can be taken back in its turn.
TJournalEntry TagUndoEntry(const TJournalEntry& entry, const TTagUndo& undo);

// Makes the undo planned (a Restore): both tags in one write.
TTagResult RunTagUndo(const std::string& path, const TJournalEntry& entry, const TTagUndo& undo);

struct TFrameKey;
// The ID3v2 part of the entry of an edit that puts `newRegion` (the new tag's header and frames;
// empty: no tag) in place of `oldRegion` (the old tag up to its proven end; empty: none) and
// counts the frames `claim` names as its own (id3/FrameEdit.h): the fields before and after, the
// image of the old bytes (a frame named only where the new tag holds it again) and the checksums.
// An undo then gives back the old bytes exactly, or, when only other frames changed since, the
// claimed frames among them.
void RecordEdit(std::string_view oldRegion, std::string_view newRegion, const std::vector<TFrameKey>& claim,
                TJournalEntry& entry);
