// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RenameFromTags.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include "core/Journal.h"
#include "core/RenameRun.h"
#include "core/RenameSimulation.h"
#include "fsys/Reach.h"
#include "fsys/Rename.h"

namespace {

constexpr char kSeparator[] = " - ";
constexpr char kExtension[] = ".MP3";

TFileOutcome Outcome(const std::string& entry, TFileOutcome::TKind kind, std::string reason,
                     std::string target = {}) {
  TFileOutcome outcome;
  outcome.entry = entry;
  outcome.kind = kind;
  outcome.reason = std::move(reason);
  outcome.target = std::move(target);
  return outcome;
}

std::string ClashReason(const std::string& newName) {
  return "já existe um arquivo chamado \"" + newName + "\"";
}

TFileOutcome Rename(int folder, const std::string& entry, const std::string& newName, bool simulate,
                    TSimulatedFolder& simulated) {
  using TKind = TFileOutcome::TKind;
  // The simulation tries the rename against the folder as the run would meet it.
  const int error = simulate ? simulated.Rename(entry, newName) : RenameEntryAt(folder, entry, newName).error;
  if (error == 0) {
    return Outcome(entry, TKind::Changed, "", newName);
  }
  return Outcome(entry, TKind::Failed,
                 error == EEXIST
                     ? ClashReason(newName)
                     : "não foi possível renomear para \"" + newName + "\": " + RenameFailureText(error),
                 newName);
}

// One file: its tag read, its new name made and checked, the file renamed within its folder (open
// as `folderFd`).
TFileOutcome RenameOne(const std::string& folder, int folderFd, const std::string& entry,
                       const TRenameFromTagsOptions& options, TID3v1& tag, TSimulatedFolder& simulated) {
  using TKind = TFileOutcome::TKind;
  if (!tag.LoadTag(JoinPath(folder, entry)) || !tag.Present()) {
    return Outcome(entry, TKind::Skipped, "sem tag v1");
  }
  // A name made from tags is UTF-8, whatever encoding the old name had.
  const std::string newName = NameFromTags(tag.Artist(), tag.Album(), tag.Title(), options);
  if (newName == entry) {
    return Outcome(entry, TKind::Unchanged, "", newName);
  }
  if (!IsPlainName(newName)) {
    std::string shown = newName;
    std::replace(shown.begin(), shown.end(), '\0', '?');
    return Outcome(entry, TKind::Failed, "nome inválido: \"" + shown + "\"", newName);
  }
  return Rename(folderFd, entry, newName, options.simulate, simulated);
}

}  // namespace

std::string NameFromTags(const std::string& artist, const std::string& album, const std::string& title,
                         const TRenameFromTagsOptions& options) {
  const std::string artistText = options.artist ? artist : std::string();
  const std::string albumText = options.album ? album : std::string();
  const std::string titleText = options.title ? title : std::string();
  std::string name = artistText;
  if (!artistText.empty() && (!albumText.empty() || !titleText.empty())) {
    name += kSeparator;
  }
  name += albumText;
  if (!albumText.empty() && !titleText.empty()) {
    name += kSeparator;
  }
  name += titleText;
  name += kExtension;
  return name;
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

TRunReport RenameFromTags(const TToolInput& input, const TRenameFromTagsOptions& options,
                          const TProgress& progress, TID3v1& tagV1) {
  TRunReport report;
  if (!options.artist && !options.album && !options.title) {
    return report;
  }
  TSimulatedFolder simulated(input.folder);
  // Every rename goes through the folder opened here, once.
  const TFd folder = options.simulate ? TFd() : OpenFolder(input.folder);
  // The renames the run will try are on disk before the first of them, or the run changes nothing.
  TJournalBatch journal(input.folder, "Renomear");
  std::map<std::string, std::size_t> entries;  // each file's entry, to say that it was done
  if (!options.simulate && journal.Enabled()) {
    const TFolderEntries files(input.folder, folder.Get());
    journal.Journal().marksDone = true;
    journal.WriteAsAdded();
    for (const std::string& entry : input.entries) {
      if (!tagV1.LoadTag(JoinPath(input.folder, entry)) || !tagV1.Present()) {
        continue;
      }
      const std::string newName = NameFromTags(tagV1.Artist(), tagV1.Album(), tagV1.Title(), options);
      TJournalEntry journalEntry;
      if (newName != entry && IsPlainName(newName) && files.RenameEntry(entry, newName, journalEntry)) {
        journal.Add(journalEntry);
        entries.emplace(entry, entries.size());
      }
    }
    if (!journal.Commit()) {
      report.journalError = journal.Error();
      return report;
    }
  }
  const int count = static_cast<int>(input.entries.size());
  report.files.reserve(input.entries.size());
  for (int i = 0; i < count; ++i) {
    const std::string& entry = input.entries[static_cast<std::size_t>(i)];
    report.files.push_back(RenameOne(input.folder, folder.Get(), entry, options, tagV1, simulated));
    const auto journaled = entries.find(entry);
    if (report.files.back().kind == TFileOutcome::TKind::Changed && journaled != entries.end()) {
      journal.Journal().done.push_back(journaled->second);
    }
    if (progress) {
      progress(count - i);
    }
  }
  // A batch that renamed nothing has nothing to take back.
  if (!AnyChanged(report)) {
    journal.Withdraw();
  }
  return report;
}
