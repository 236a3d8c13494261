// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one recovery every run makes before it touches a file: the records that renames and
// rebuilds keep in the state folder while they work are finished, whatever folder they name, so
// that what a killed run left half done is whole again before anything reads or writes it.

#include <string>
#include <vector>

#include "core/Undo.h"

// One file the recovery put back or repaired, or could not.
struct TRecoveredFile {
  std::string folder;     // its folder, in full form
  std::string name;       // the name it is back under, or was to go back under; empty: unknown
  std::string leftover;   // the name it stays under when not restored
  bool restored = false;  // back under `name`, whole
  int error = 0;          // errno of the failure (EEXIST: `name` is taken by another file)
};

struct TRecoveryReport {
  std::vector<TRecoveredFile> files;
  std::vector<TUndoResult> undos;  // undos and redos a killed run began, finished (Undo.h)
  int waiting = 0;  // records of folders that cannot be reached now (gone, or a stick unplugged)
};

// Finishes every record of interrupted work in the state folder, whatever folder it names: copies
// into hard-linked files cut short, the hidden files of killed rebuilds, renames cut short between
// their steps (and their empty placeholders), then undos and redos a killed run left half done
// (FinishInterruptedUndos). A record whose folder cannot be reached is kept for
// a later run and fails nothing. With `listedFolder`, the leftovers there that no record claims
// (temporary names that carry their own) are put back too. Returns what it did, in that order.
TRecoveryReport RecoverInterruptedWork(const std::string& listedFolder = {});

// The part of RecoverInterruptedWork(listedFolder) that the whole recovery without a folder does
// not do: the leftovers in `listedFolder` that no record claims. For a run that made the whole
// recovery at its start already, so that nothing is looked at twice.
TRecoveryReport RecoverListedFolder(const std::string& listedFolder);
