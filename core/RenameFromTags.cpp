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

// The folders below the list's folder that a list over a tree names, each entered once from it
// (fsys/Reach.h: real folders, or links the rule follows).
class TFoldersBelow {
 public:
  explicit TFoldersBelow(int folder) : m_folder(folder) {}

  // The folder holding `entry`, open (-1 when it cannot be reached: `reach` tells why).
  int Holding(const std::string& entry, TReach& reach) {
    const std::size_t folderPart = FolderPartLength(entry);
    reach = TReach::Opened;
    if (folderPart == 0) {
      return m_folder;
    }
    const std::string path = entry.substr(0, folderPart - 1);
    auto found = m_below.find(path);
    if (found == m_below.end()) {
      TFolder folder;
      folder.fd = OpenFolderBelowForChange(m_folder, path, folder.reach);
      folder.error = errno;
      found = m_below.emplace(path, std::move(folder)).first;
    }
    reach = found->second.reach;
    errno = found->second.error;
    return found->second.fd.Get();
  }

 private:
  struct TFolder {
    TFd fd;
    TReach reach = TReach::Failed;
    int error = 0;
  };
  int m_folder;
  std::map<std::string, TFolder> m_below;
};

// One file: its tag read, its new name made and checked, the file renamed within its folder (the
// list's folder open as `folderFd`; the folders below it through `below`).
TFileOutcome RenameOne(const std::string& folder, int folderFd, TFoldersBelow& below,
                       const std::string& entry, const TRenameFromTagsOptions& options, TID3v1& tag,
                       TSimulatedFolder& simulated) {
  using TKind = TFileOutcome::TKind;
  if (!tag.LoadTag(JoinPath(folder, entry)) || !tag.Present()) {
    return Outcome(entry, TKind::Skipped, "sem tag v1");
  }
  // A name made from tags is UTF-8, whatever encoding the old name had; it stays in its folder.
  const std::size_t folderPart = FolderPartLength(entry);
  const std::string madeName = NameFromTags(tag.Artist(), tag.Album(), tag.Title(), options);
  const std::string newName = entry.substr(0, folderPart) + madeName;
  if (newName == entry) {
    return Outcome(entry, TKind::Unchanged, "", newName);
  }
  if (!IsPlainName(madeName)) {
    std::string shown = madeName;
    std::replace(shown.begin(), shown.end(), '\0', '?');
    return Outcome(entry, TKind::Failed, "nome inválido: \"" + shown + "\"", newName);
  }
  if (options.simulate || folderPart == 0) {
    return Rename(folderFd, entry, newName, options.simulate, simulated);
  }
  TReach reach = TReach::Opened;
  const int holding = below.Holding(entry, reach);
  if (reach == TReach::OthersLink) {
    return Outcome(entry, TKind::Skipped, kOthersLinkReason);
  }
  if (holding < 0) {
    return Outcome(entry, TKind::Failed,
                   "não foi possível renomear para \"" + madeName + "\": " + RenameFailureText(errno),
                   newName);
  }
  TFileOutcome outcome = Rename(holding, entry.substr(folderPart), madeName, false, simulated);
  return WithFolderPath(std::move(outcome), entry.substr(0, folderPart - 1));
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
      const std::string madeName = NameFromTags(tagV1.Artist(), tagV1.Album(), tagV1.Title(), options);
      const std::string newName = entry.substr(0, FolderPartLength(entry)) + madeName;
      TJournalEntry journalEntry;
      if (newName != entry && IsPlainName(madeName) && files.RenameEntry(entry, newName, journalEntry)) {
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
  TFoldersBelow below(folder.Get());
  for (int i = 0; i < count; ++i) {
    const std::string& entry = input.entries[static_cast<std::size_t>(i)];
    report.files.push_back(RenameOne(input.folder, folder.Get(), below, entry, options, tagV1, simulated));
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
