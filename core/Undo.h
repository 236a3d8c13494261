// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Taking back the batches that changed a folder, from their journals (Journal.h). A folder's
// batches are a stack: desfazer takes back the newest one still in effect, again and again to the
// oldest kept; refazer does again the batch taken back most recently, as long as no batch was made
// after that undo. An undo and a redo each keep a journal of their own (the record), which lists
// the files before the first one changes and says which are done: a run killed midway is finished
// by the next one (FinishInterruptedUndos). Neither record is ever taken back by desfazer.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "core/ToolRun.h"

// How many names a message gives before "e mais N".
inline constexpr std::size_t kNamesShown = 10;

// "1 arquivo", "2 arquivos".
std::string FilesCount(std::size_t n);
// The names as a message gives them: "a.mp3", "a.mp3 e b.mp3", "a.mp3, b.mp3 e c.mp3", the first
// kNamesShown of `total` (the size of `names` when 0), then "e mais N".
std::string NamesList(const std::vector<std::string>& names, std::size_t total = 0);

// The names of a journal's files as it leaves them: a rename's new name, a tag write's file.
std::vector<std::string> NamesAfter(const TJournal& journal);

// One batch of a tool, as the history lists it.
struct TBatchSummary {
  std::string path;  // the journal file
  std::string id;
  std::int64_t when = 0;
  std::string action;
  std::string folder;
  std::size_t files = 0;
  std::vector<std::string> names;  // the first kNamesShown files, as NamesAfter gives them
  int number = 0;                  // its place among its folder's batches, from 1 for the oldest kept
  bool finished = false;
  bool undone = false;
  bool redoable = false;  // undone, and refazer comes to it
  std::string error;      // non-empty: the journal is refused (damaged, truncated, newer)
};

// Every kept batch of a tool, oldest first; with a folder, only that folder's (refused journals
// whose folder cannot be told are listed too). Undos and redos show as the state of their batch.
std::vector<TBatchSummary> ListBatches(const std::string& folder = {});

// The batch an undo takes back, or a redo does again.
struct TUndoTarget {
  bool found = false;
  std::string error;  // a refused journal: nothing changes
  std::string path;
  TJournal journal;  // the batch
  TJournal undo;     // a redo: the undo of the batch it takes back
};
// The batch desfazer takes back: the folder's newest batch still in effect.
TUndoTarget LastBatch(const std::string& folder);
// The batch refazer does again: the one taken back most recently, unless a batch of a tool was
// made on the folder after that undo.
TUndoTarget RedoTarget(const std::string& folder);

// "Desfazer «Remover Acentos»", "Refazer «Remover Acentos»": the actions of their records.
std::string UndoActionName(const std::string& action);
std::string RedoActionName(const std::string& action);

struct TUndoResult {
  TUndoTarget target;
  bool redo = false;
  bool resumed = false;  // the run finished an undo or redo that a killed run began
  // One outcome per file, in the order they were taken back (the batch's reverse):
  // Changed = restored ("entry" is the name it had, "target" the name it has again), Unchanged =
  // nothing to do, Failed = left alone, with the reason (changed again since, deleted, its old
  // name taken, unreadable), Skipped = left alone because it would go into or out of a performer
  // folder that is now another user's link (kOthersLinkReason). A finished run counts the files
  // the killed one had done among the restored, without an outcome each.
  TRunReport report;
  int restored = 0;
  int leftAlone = 0;
  int skipped = 0;

  // Whether the batch changed state: a run that left every file alone leaves the batch as it
  // was, to be tried again once the conflicts are settled.
  bool Took() const { return restored > 0 || (leftAlone == 0 && skipped == 0); }
};

// Takes back the last batch of `folder` (LastBatch), under the folder's lock: names in reverse
// order without replacing a file, tags as they were, folders the batch made removed when empty.
// Every rename goes through the batch's folder opened once, and through the performer folders it
// names entered by the rule of fsys/Reach.h. A journal naming anything outside its folder is
// refused whole before anything changes (ParseJournal). An undo of the folder that a killed run
// left half done is finished instead (`resumed`). With `simulate` only says what it would do.
// Calls `progress` with N - i after file i.
TUndoResult UndoLastBatch(const std::string& folder, bool simulate, const TProgress& progress);

// Does again the batch RedoTarget names, by taking back the undo that took it back, as
// UndoLastBatch takes back a batch; the batch is in effect again, and is taken back from its own
// journal the next time. A redo left half done by a killed run is finished instead.
TUndoResult RedoLastBatch(const std::string& folder, bool simulate, const TProgress& progress);

// desfazer --lote N: the batch numbered N (TBatchSummary::number) and every newer batch of the
// folder still in effect, newest first.
struct TUndoFromResult {
  bool found = false;                // the folder has a batch N
  std::string error;                 // a refused journal: nothing changes
  std::vector<TUndoResult> batches;  // the batches taken back (or, simulated, to be), newest first
  // A batch with files that cannot be taken back: its number, and those files (Failed or
  // Skipped). Known before anything changed, nothing did; else the newer batches were taken back
  // and this one and the older ones were not.
  int refusedNumber = 0;
  TUndoResult refused;
};
TUndoFromResult UndoBatchesFrom(const std::string& folder, int number, bool simulate,
                                const TProgress& progress);

// Finishes the undos and redos that killed runs left without "concluido", of `folder` or (empty)
// of every folder whose lock is free: the files not yet done are taken back (those already back
// count as done), then the batch is marked. `waiting` counts those whose folder cannot be reached
// now, kept for a later run.
std::vector<TUndoResult> FinishInterruptedUndos(const std::string& folder, int& waiting);
