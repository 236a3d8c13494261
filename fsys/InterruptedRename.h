#pragma once
// Files a two-step rename (RenameThroughTemporary, Rename.cpp) left under its temporary name when
// its process was killed between the steps or its way back failed, and putting them back.

#include <string>
#include <vector>

// A file a two-step rename left under its temporary name (the process was killed between the
// steps, or its way back failed).
struct TLeftoverRename {
  std::string leftover;   // the temporary name it was found under
  std::string name;       // the name it had; empty when nothing says what it was
  bool restored = false;  // back under `name`; else it stays under `leftover`
  int error = 0;          // errno of the way back (EEXIST: `name` is taken by another file)
};

// Puts every leftover of a two-step rename in `folder` back under its name, never replacing a
// file; one whose name is taken, or unknown, stays as it is. Returns what it found, in folder order.
std::vector<TLeftoverRename> RecoverInterruptedRenames(const std::string& folder);

// Where the records of renames in progress are kept: $XDG_STATE_HOME/quarn-m3u/renames, or
// ~/.local/state/quarn-m3u/renames; never inside a music folder.
std::string RenameRecordFolder();
