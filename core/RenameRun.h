// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame of the renaming tools: a plan (old name -> new name, folder to move into) made from
// the list as it stood, then applied in list order with a no-replace rename per file. The window
// and the CLI both call it; the CLI's --simular shows the plan.

#include <string>
#include <vector>

#include "core/ToolRun.h"
#include "fsys/Rename.h"

// A list over a tree names each file by its path from the list's folder ("Sub/nome.mp3"): a plan
// renames it within its own folder ("Sub/novo.mp3") and moves it into a subfolder of its own
// folder ("Sub/Fulano").
struct TPlannedRename {
  std::string entry;       // the listed name
  std::string newName;     // its new name (equal to entry: nothing to rename)
  std::string subfolder;   // non-empty: move into this subfolder of the entry's folder
  std::string skipReason;  // non-empty: the file stays, by a rule (no failure)
};

struct TRenamePlan {
  std::string folder;
  std::string action;  // the tool's name as its button says it, for the history ("MAIÚSCULAS")
  std::vector<TPlannedRename> items;
};

// "[name]" as the list shows a subfolder.
bool IsFolderEntry(const std::string& entry);

// The length of an entry's folder part with its "/" ("Sub/Álbum/" of "Sub/Álbum/a.mp3"); 0 for a
// name of the list's folder.
std::size_t FolderPartLength(const std::string& entry);

// A plan over the list's entries; `newName` gives each entry's new name from its last name (the
// entry's folder part stays). Folder entries are skipped.
template <typename TNewName>
TRenamePlan PlanRenames(const TToolInput& input, TNewName newName) {
  TRenamePlan plan;
  plan.folder = input.folder;
  for (const auto& entry : input.entries) {
    TPlannedRename item;
    item.entry = entry;
    if (IsFolderEntry(entry)) {
      item.newName = entry;
      item.skipReason = "pasta, não é arquivo";
    } else {
      const std::size_t folderPart = FolderPartLength(entry);
      item.newName =
          folderPart == 0 ? newName(entry) : entry.substr(0, folderPart) + newName(entry.substr(folderPart));
    }
    plan.items.push_back(std::move(item));
  }
  return plan;
}

// Why a new name (or subfolder) cannot be used in the list's folder: empty, ".", "..", or holding
// "/" or a zero byte; null when it can.
const char* BadNewNameReason(const std::string& name);

// What became of a planned item.
TFileOutcome Outcome(const TPlannedRename& item, TFileOutcome::TKind kind, std::string target,
                     std::string reason);

// One folder's share of a plan over a tree: a plan of its own over the names of that folder.
struct TFolderShare {
  std::string path;                    // below the plan's folder ("Sub/Álbum"); "" for that folder
  TRenamePlan plan;                    // over that folder, with its bare names
  std::vector<std::size_t> positions;  // each item's position in the whole plan
};
// The plan's items folder by folder, each share in the order of its first item.
std::vector<TFolderShare> ShareByFolder(const TRenamePlan& plan);
// An outcome of a share named as the whole plan names it: by its path from the plan's folder.
TFileOutcome WithFolderPath(TFileOutcome outcome, const std::string& path);

// Changes that the plan would make, for --simular ("velho -> novo", names decoded).
std::vector<std::string> DescribePlan(const TRenamePlan& plan);

// Applies the plan in its order, folder by folder of a tree (each reached from the list's folder
// through real folders or links the rule of fsys/Reach.h follows), in one batch of the history:
// each rename or move never replaces a file (the first of two
// files that want one name gets it), a file that fails stays and the run goes on. Every file is
// reached through the list folder's descriptor, opened once (the folder the user named may be a
// link: that is the user's choice). A file moves into its subfolder only when that is a real
// folder, or a link the rule of fsys/Reach.h follows; a file that would move into another user's
// link stays, Skipped with kOthersLinkReason. Calls `progress` with N - i after the file at
// position i. Never throws.
TRunReport ApplyRenamePlan(const TRenamePlan& plan, const TProgress& progress);

// Renames the entry `entry` of the folder open as `folder` to `newName` in the same folder,
// never replacing a file. A new name that differs only in letter case (the fold masks match with)
// is told to the rename, so it takes effect on a case-insensitive file system.
TFsResult RenameEntryAt(int folder, const std::string& entry, const std::string& newName);

// The target a relative link's text `linkTarget` becomes when the link moves one folder down and
// the file it leads to stays: "../" before it, less a leading "./".
std::string LinkTargetOneFolderDown(const std::string& linkTarget);

// The Portuguese reason for a failed rename's errno.
std::string RenameFailureText(int error);
