// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The undo of one tag write whose journal entry holds the image of the bytes it replaced
// (Journal.h, format 3). The write still stands when the fields' own frames hold the bytes it
// wrote, whatever else was changed in the tag since (a picture, a described comment, a TXXX):
// then the old bytes go back exactly when nothing else changed, and otherwise the fields' own
// frames go back among the frames the tag holds now.

#include <cstdint>
#include <string>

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
