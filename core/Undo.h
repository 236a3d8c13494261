#pragma once
// Taking back the last batch that changed a folder, from its journal (Journal.h). An undo is a
// batch of its own, with its own journal, so it can be taken back too (redo).

#include <cstdint>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "core/ToolRun.h"

// One kept batch, as the history lists it.
struct TBatchSummary {
  std::string path;  // the journal file
  std::string id;
  std::int64_t when = 0;
  std::string action;
  std::string folder;
  std::size_t files = 0;
  bool finished = false;
  bool undone = false;
  std::string error;  // non-empty: the journal is refused (damaged, truncated, newer)
};

// Every kept batch, oldest first; with a folder, only that folder's (refused journals whose folder
// cannot be told are listed too).
std::vector<TBatchSummary> ListBatches(const std::string& folder = {});

// The batch an undo of `folder` takes back: its newest one not yet taken back.
struct TUndoTarget {
  bool found = false;
  std::string error;  // a refused journal: the undo changes nothing
  std::string path;
  TJournal journal;
};
TUndoTarget LastBatch(const std::string& folder);

// "Desfazer «Remover Acentos»": the action an undo of `action` records.
std::string UndoActionName(const std::string& action);

struct TUndoResult {
  TUndoTarget target;
  // One outcome per file of the batch, in the order they were taken back (the batch's reverse):
  // Changed = restored ("entry" is the name it had, "target" the name it has again), Unchanged =
  // the batch had not changed it, Failed = left alone, with the reason (changed again since,
  // deleted, its old name taken, unreadable), Skipped = left alone because it would go into or
  // out of a performer folder that is now another user's link (kOthersLinkReason).
  TRunReport report;
  int restored = 0;
  int leftAlone = 0;
  int skipped = 0;
};

// Takes back the last batch of `folder` (LastBatch), under the folder's lock: names in reverse
// order without replacing a file, tags as they were, folders the batch made removed when empty.
// Every rename goes through the batch's folder opened once, and through the performer folders it
// names entered by the rule of fsys/Reach.h. A journal naming anything outside its folder is
// refused whole before anything changes (ParseJournal). With `simulate` only says what it would
// do. Calls `progress` with N - i after file i.
TUndoResult UndoLastBatch(const std::string& folder, bool simulate, const TProgress& progress);
