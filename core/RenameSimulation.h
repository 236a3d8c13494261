// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The renames of a plan tried against the folder without changing it: what the real run would
// report for each file, so that --simular shows the clashes the run would meet.

#include <set>
#include <string>

#include "core/RenameRun.h"

// A folder's names as a run of no-replace renames would leave them. Names taken and freed by the
// renames before count; letter case counts as the folder's file system counts it.
class TSimulatedFolder {
 public:
  explicit TSimulatedFolder(std::string folder);

  // 0 when renaming `from` (a name in the folder) to `to` (a name in the folder, or
  // "subfolder/name") would succeed, and the rename is then taken as done; else the errno the
  // rename would fail with (EEXIST for a name that is taken).
  int Rename(const std::string& from, const std::string& to);

 private:
  std::string Key(const std::string& name);
  int RefusedName(const std::string& name) const;

  std::string m_folder;
  std::set<std::string> m_taken;  // keys of names earlier renames took
  std::set<std::string> m_freed;  // keys of names earlier renames left
  int m_ignoresCase = -1;         // -1: not known yet
};

// What ApplyRenamePlan would report for the plan, outcome for outcome, found without changing
// anything on disk: a file that would move into another user's link is Skipped as the run skips it.
TRunReport SimulateRenamePlan(const TRenamePlan& plan);
