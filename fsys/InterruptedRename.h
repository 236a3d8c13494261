// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a rename cut short leaves (Rename.cpp): a file under the hidden temporary name of a
// two-step rename, an empty placeholder that claimed a name, a second hard link; and putting
// things back by the records such renames keep in the state folder.

#include <string>
#include <vector>

// A file a two-step rename left under its temporary name (the process was killed between the
// steps, or its way back failed).
struct TLeftoverRename {
  std::string leftover;   // the temporary name it was found under
  std::string name;       // the name it had; empty when nothing says what it was
  bool restored = false;  // back under `name`; else it stays under `leftover`
  int error = 0;          // errno of the way back (EEXIST: `name` is taken by another file)
  std::string folder;     // the folder of both names, in its full form
};

// What finishing the records of renames cut short did.
struct TRenameRecovery {
  std::vector<TLeftoverRename> leftovers;  // the files put back, or left where they are
  int waiting = 0;  // records of folders that cannot be reached now, kept for a later run
};

// Finishes every record of a rename whose process has ended, whatever folder it names: a file
// under a temporary name goes back under its old name (never replacing a file of another), and
// the program's own empty placeholders and second names go. A record stays when its folder
// cannot be reached (a stick not plugged in) or a name is taken.
TRenameRecovery RecoverRenameRecords();

// The same for the records of `folder`, then every other leftover there: a temporary name that
// no record claims goes back under the name it carries; one whose name is taken, or unknown,
// stays as it is. Returns what it found.
std::vector<TLeftoverRename> RecoverInterruptedRenames(const std::string& folder);

// Where the records of renames in progress are kept: $XDG_STATE_HOME/quarn-m3u/renames, or
// ~/.local/state/quarn-m3u/renames; never inside a music folder.
std::string RenameRecordFolder();
