// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The writes of the tag commands over files given by name (editar-tag, remover-tag): what each
// file gets is planned from what it holds, the history of every file that changes is on disk
// before the first write (one batch per folder), then the files are written through the store's
// crash-safe path, and each changed file gets its line.

#include <functional>
#include <string>
#include <vector>

#include "id3/FrameEdit.h"
#include "store/TagFile.h"

class TReporter;

// What a command does to one file, found from what it holds.
struct TTagFilePlan {
  TTagResults read;       // a file that could not be read tells why
  std::string v1Before;   // its ID3v1 block; empty for none
  std::string v1After;    // the block it gets; empty for none
  std::string v2Before;   // its ID3v2 tag up to the proven end; empty for none
  std::string v2After;    // the tag it gets (its header and frames); empty for none
  TFrameEditResult edit;  // an edit's changes, for the line
  // (Once the history has the file's entry, the tags' bytes and the edited frames are let go.)
  bool v1Changes = false;
  bool v2Changes = false;

  bool Changes() const { return v1Changes || v2Changes; }
};

struct TTagWriteCommand {
  std::string action;  // the batch's action in the history: "Editar Tag v2"
  const TV1Change* v1 = nullptr;
  const TV2Change* v2 = nullptr;
  // The line of a changed file, after its name and ": ".
  std::function<std::string(const TTagFilePlan&)> describe;
  // Warnings after a changed file's line, if any.
  std::function<void(const std::string& name, const TTagFilePlan&)> warn;
  std::string failed;    // what a write that failed says: "não foi possível gravar a tag"
  std::string tooShort;  // what a file too short for the tag says
};

// The command over `files`, one line per changed file (a file whose tags already hold what it
// would write is left, without a line), then the summary. With `simulate`, nothing is written: the
// lines are the run's, each file checked as its write would find it (CheckStoreTags).
int RunTagWrites(const std::vector<std::string>& files, const TTagWriteCommand& command, TReporter& reporter,
                 bool simulate);
