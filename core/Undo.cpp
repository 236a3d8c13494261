#include "core/Undo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

#include "core/RenameRun.h"
#include "core/TagToolFiles.h"
#include "core/TagUndo.h"
#include "fsys/Paths.h"
#include "fsys/Reach.h"
#include "fsys/Rename.h"
#include "id3/TagImage.h"
#include "store/FileAccess.h"
#include "store/TagFile.h"
#include "text/NameText.h"

namespace {

using TKind = TFileOutcome::TKind;

// A journal that could not be parsed may still say its folder in its "pasta" line. Only a
// whole line counts: a journal cut inside that line names a shorter folder, not its own.
std::string PeekFolder(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return {};
  }
  std::string folder;
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t length = 0;
  while ((length = getline(&line, &capacity, file)) > 0) {
    std::string_view text(line, static_cast<std::size_t>(length));
    if (text.substr(0, 6) != "pasta ") {
      continue;
    }
    if (text.back() == '\n') {
      text.remove_prefix(6);
      text.remove_suffix(1);
      if (!UnescapeField(text, folder)) {
        folder.clear();
      }
    }
    break;
  }
  std::free(line);
  std::fclose(file);
  return folder;
}

// The batch's folder, open once, and the performer folders its entries name, each entered once
// through it, and only when it is a real folder or a link the rule of fsys/Reach.h follows: the
// undo's renames go between these descriptors, whatever the names lead to by then.
class TBatchFolders {
 public:
  // Where a journal's name leads: the folder holding it, open as `folder` (-1 when it cannot be
  // reached: `error`, or another user's link: `reach`), and the entry's name there.
  struct TPlace {
    int folder = -1;
    std::string name;
    TReach reach = TReach::Failed;
    int error = 0;
  };

  explicit TBatchFolders(const std::string& folder) : m_folder(OpenFolder(folder)), m_error(errno) {}

  int Folder() const { return m_folder.Get(); }

  // A name of the batch's folder ("a.mp3") or one performer folder down ("Fulano/a.mp3"): the
  // journal allows no other (EntryInsideFolder).
  TPlace Place(const std::string& name) {
    TPlace place;
    if (!m_folder.Valid()) {
      place.error = m_error;
      return place;
    }
    const std::size_t slash = name.find('/');
    if (slash == std::string::npos) {
      place.folder = m_folder.Get();
      place.name = name;
      place.reach = TReach::Opened;
      return place;
    }
    place.name = name.substr(slash + 1);
    const TSubfolder* subfolder = Enter(name.substr(0, slash), false, place.error);
    if (subfolder != nullptr) {
      place.reach = subfolder->reach;
      place.folder = subfolder->fd.Get();
    }
    return place;
  }

  // Makes the performer folder `name` again where it is missing (a folder the batch removed).
  void Make(const std::string& name) {
    int error = 0;
    Enter(name, true, error);
  }

  // Whether `name` is an entry of the batch's folder (a link is one, whatever it leads to).
  bool Has(const std::string& name, bool folderOnly = false) const {
    struct stat st {};
    return m_folder.Valid() && fstatat(m_folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           (!folderOnly || S_ISDIR(st.st_mode));
  }

 private:
  struct TSubfolder {
    TFd fd;
    TReach reach = TReach::Failed;
  };

  // The performer folder `name`, entered or judged once; null (and `error`) when it cannot be
  // entered now, which a later look may find otherwise (a folder the undo makes again).
  const TSubfolder* Enter(const std::string& name, bool make, int& error) {
    const auto found = m_subfolders.find(name);
    if (found != m_subfolders.end()) {
      return &found->second;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      TSubfolder subfolder;
      bool made = false;
      subfolder.fd = OpenSubfolderForChange(m_folder.Get(), name, make, made, subfolder.reach);
      if (subfolder.fd.Valid() || subfolder.reach == TReach::OthersLink) {
        return &m_subfolders.emplace(name, std::move(subfolder)).first->second;
      }
      error = errno;
      if (error != EMFILE && error != ENFILE) {
        return nullptr;
      }
      // Out of descriptors: the folders entered are given back, to be entered (and judged) again.
      std::erase_if(m_subfolders, [](const auto& held) { return held.second.fd.Valid(); });
    }
    return nullptr;
  }

  TFd m_folder;
  int m_error = 0;
  std::map<std::string, TSubfolder> m_subfolders;
};

using TPlace = TBatchFolders::TPlace;

bool SameFile(const TPlace& place, const TJournalEntry& entry) {
  struct stat st {};
  return place.folder >= 0 && fstatat(place.folder, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         static_cast<std::uint64_t>(st.st_dev) == entry.device &&
         static_cast<std::uint64_t>(st.st_ino) == entry.inode;
}

bool Exists(const TPlace& place) {
  struct stat st {};
  return place.folder >= 0 && fstatat(place.folder, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A rename back that would go into or out of another user's link leaves its file alone.
bool ThroughOthersLink(const TPlace& now, const TPlace& before) {
  return now.reach == TReach::OthersLink || before.reach == TReach::OthersLink;
}

TV2State V2StateOf(const TID3v2& tag) {
  TV2State state;
  state.present = tag.Present();
  if (state.present) {
    state.fields.resize(kTagFieldCount);
    for (const TTagFieldRow& row : TagFields) {
      state.fields[static_cast<std::size_t>(row.field)] = tag.FieldText(row.field);
    }
  }
  return state;
}

// What one file of the batch needs: a rename back, tags back, nothing, or to be left alone.
struct TStep {
  const TJournalEntry* entry = nullptr;
  TFileOutcome outcome;
  bool restoreV1 = false;
  bool restoreV2 = false;
  bool removeV2 = false;  // the file had no ID3v2 tag, and the batch's tag keeps nothing else
  TJournalEntry inverse;  // the journal entry of the change the undo makes
  // An entry with an image (TagUndo.h): checksums of the file's start as planned and of what
  // takes its place; the run plans again and goes on only when both still hold.
  std::uint64_t currentSum = 0;
  std::uint64_t regionSum = 0;
};

TStep PlanRename(TBatchFolders& folders, const TJournalEntry& entry) {
  TStep step;
  step.entry = &entry;
  step.outcome.entry = entry.newName;
  step.outcome.target = entry.name;
  const TPlace now = folders.Place(entry.newName);
  const TPlace before = folders.Place(entry.name);
  if (ThroughOthersLink(now, before)) {
    step.outcome.kind = TKind::Skipped;
    step.outcome.reason = kOthersLinkReason;
  } else if (SameFile(now, entry)) {
    step.outcome.kind = TKind::Changed;
    step.inverse = entry;
    step.inverse.name = entry.newName;
    step.inverse.newName = entry.name;
  } else if (SameFile(before, entry)) {
    step.outcome.entry = entry.name;
    step.outcome.kind = TKind::Unchanged;
  } else {
    step.outcome.kind = TKind::Failed;
    step.outcome.reason = Exists(now) ? "outro arquivo tem o nome agora; deixado como está"
                                      : "apagado ou renomeado depois; deixado como está";
  }
  return step;
}

std::string UnreadableText(const TTagResult& result) {
  const std::string why = UnusableFileText(result);
  return (why.empty() ? std::string("não foi possível ler as tags") : why) + "; deixado como está";
}

constexpr const char* kChangedSince = "tags alteradas depois; deixado como está";

TStep PlanImageTags(const std::string& folder, const TJournalEntry& entry) {
  TStep step;
  step.entry = &entry;
  step.outcome.entry = entry.name;
  const TTagUndo undo = PlanTagUndo(JoinPath(folder, entry.name), entry);
  switch (undo.kind) {
    case TTagUndo::TKind::Unreadable:
      step.outcome.kind = TKind::Failed;
      step.outcome.reason = UnreadableText(undo.failure);
      break;
    case TTagUndo::TKind::Conflict:
      step.outcome.kind = TKind::Failed;
      step.outcome.reason = kChangedSince;
      break;
    case TTagUndo::TKind::Unchanged:
      step.outcome.kind = TKind::Unchanged;
      break;
    case TTagUndo::TKind::Restore:
      step.outcome.kind = TKind::Changed;
      step.restoreV1 = undo.v1;
      step.restoreV2 = undo.v2;
      step.inverse = TagUndoEntry(entry, undo);
      step.currentSum = TagBytesChecksum(undo.current);
      step.regionSum = TagBytesChecksum(undo.region);
      break;
  }
  return step;
}

TStep PlanTags(const std::string& folder, const TJournalEntry& entry) {
  TStep step;
  step.entry = &entry;
  step.outcome.entry = entry.name;
  const std::string path = JoinPath(folder, entry.name);
  if (JudgeForChange(path) == TReach::OthersLink) {
    step.outcome.kind = TKind::Skipped;
    step.outcome.reason = kOthersLinkReason;
    return step;
  }
  if (!entry.v2Image.empty()) {
    return PlanImageTags(folder, entry);
  }
  std::string block;
  TID3v2 tag;
  const TTagResult v1 = entry.v1 ? ReadV1Block(path, block) : TTagResult{TTagStatus::Ok, 0};
  const TTagResult v2 = entry.v2 ? LoadTags(path, nullptr, &tag).v2 : TTagResult{TTagStatus::Ok, 0};
  if (!v1.Succeeded() || !v2.Succeeded()) {
    step.outcome.kind = TKind::Failed;
    step.outcome.reason = UnreadableText(v1.Succeeded() ? v2 : v1);
    return step;
  }
  bool conflict = false;
  if (entry.v1 && block != entry.v1Before) {
    step.restoreV1 = block == entry.v1After;
    conflict = !step.restoreV1;
  }
  const TV2State current = entry.v2 ? V2StateOf(tag) : TV2State();
  if (entry.v2 && current != entry.v2Before) {
    step.restoreV2 = current == entry.v2After;
    conflict = conflict || !step.restoreV2;
  }
  if (conflict) {
    step.outcome.kind = TKind::Failed;
    step.outcome.reason = kChangedSince;
    step.restoreV1 = step.restoreV2 = false;
    return step;
  }
  if (!step.restoreV1 && !step.restoreV2) {
    step.outcome.kind = TKind::Unchanged;
    return step;
  }
  step.outcome.kind = TKind::Changed;
  step.inverse.name = entry.name;
  if (step.restoreV1) {
    step.inverse.v1 = true;
    step.inverse.v1Before = entry.v1After;
    step.inverse.v1After = entry.v1Before;
  }
  if (step.restoreV2) {
    step.inverse.v2 = true;
    step.inverse.v2Before = entry.v2After;
    step.inverse.v2After = entry.v2Before;
    if (!entry.v2Before.present) {
      // A tag the batch made goes away, unless something else has since been kept in it.
      TKeptFrames kept;
      LoadKeptFrames(path, kept);
      step.removeV2 = kept.frames.empty();
      if (!step.removeV2) {
        step.inverse.v2After.present = true;
        step.inverse.v2After.fields.assign(kTagFieldCount, std::string());
      }
    }
  }
  return step;
}

void RunRename(TBatchFolders& folders, TStep& step) {
  const TJournalEntry& entry = *step.entry;
  const TPlace now = folders.Place(entry.newName);
  const TPlace before = folders.Place(entry.name);
  if (ThroughOthersLink(now, before)) {
    step.outcome.kind = TKind::Skipped;
    step.outcome.reason = kOthersLinkReason;
    return;
  }
  const bool sameFolder =
      entry.newName.find('/') == std::string::npos && entry.name.find('/') == std::string::npos;
  const TNameChange change = sameFolder && SameNameIgnoringCase(entry.newName, entry.name)
                                 ? TNameChange::CaseOnly
                                 : TNameChange::Other;
  TFsResult result{false, now.folder < 0 ? now.error : before.error};
  if (now.folder >= 0 && before.folder >= 0) {
    result = RenameNoReplaceAt(now.folder, now.name, before.folder, before.name, change);
  }
  if (!result.ok) {
    step.outcome.kind = TKind::Failed;
    step.outcome.reason = result.error == EEXIST
                              ? "o nome antigo está ocupado por outro arquivo; deixado como está"
                              : RenameFailureText(result.error) + "; deixado como está";
  }
}

void RunImageTags(const std::string& folder, TStep& step) {
  const TJournalEntry& entry = *step.entry;
  const std::string path = JoinPath(folder, entry.name);
  // Planned again: the plans of a whole batch are not kept, their bytes could take gigabytes.
  const TTagUndo undo = PlanTagUndo(path, entry);
  if (undo.kind != TTagUndo::TKind::Restore || undo.v1 != step.restoreV1 || undo.v2 != step.restoreV2 ||
      TagBytesChecksum(undo.current) != step.currentSum || TagBytesChecksum(undo.region) != step.regionSum) {
    step.outcome.kind = TKind::Failed;
    step.outcome.reason = kChangedSince;
    return;
  }
  const TTagResult result = RunTagUndo(path, entry, undo);
  if (result.status == TTagStatus::OthersLink) {
    step.outcome.kind = TKind::Skipped;
    step.outcome.reason = kOthersLinkReason;
  } else if (!result.Succeeded()) {
    const std::string why = WriteFailureReason(result);
    step.outcome.kind = TKind::Failed;
    step.outcome.reason = "não foi possível restaurar as tags" + (why.empty() ? "" : ": " + why);
  }
}

void RunTags(const std::string& folder, TStep& step) {
  const TJournalEntry& entry = *step.entry;
  if (!entry.v2Image.empty()) {
    RunImageTags(folder, step);
    return;
  }
  const std::string path = JoinPath(folder, entry.name);
  TTagResult result{TTagStatus::Ok, 0};
  if (step.restoreV2) {
    if (step.removeV2) {
      result = RemoveV2Tag(path);
    } else {
      TID3v2 tag;
      for (const TTagFieldRow& row : TagFields) {
        const auto i = static_cast<std::size_t>(row.field);
        const std::string text = i < entry.v2Before.fields.size() ? entry.v2Before.fields[i] : std::string();
        if (row.field == TTagField::Track) {
          const unsigned long track = std::strtoul(text.c_str(), nullptr, 10);
          tag.SetTrack(static_cast<std::uint16_t>(track > 65535 ? 0 : track));
        } else {
          tag.SetFieldText(row.field, text);
        }
      }
      result = StoreTags(path, nullptr, &tag).v2;
    }
  }
  if (result.Succeeded() && step.restoreV1) {
    result = entry.v1Before.empty() ? StripV1Tag(path) : PutV1Block(path, entry.v1Before);
  }
  if (result.status == TTagStatus::OthersLink) {
    step.outcome.kind = TKind::Skipped;
    step.outcome.reason = kOthersLinkReason;
  } else if (!result.Succeeded()) {
    const std::string why = WriteFailureReason(result);
    step.outcome.kind = TKind::Failed;
    step.outcome.reason = "não foi possível restaurar as tags" + (why.empty() ? "" : ": " + why);
  }
}

}  // namespace

std::string UndoActionName(const std::string& action) { return "Desfazer «" + action + "»"; }

std::vector<TBatchSummary> ListBatches(const std::string& folder) {
  const std::string wanted = folder.empty() ? std::string() : FullFolder(folder);
  std::vector<TBatchSummary> batches;
  for (const std::string& path : JournalFiles()) {
    TBatchSummary summary;
    summary.path = path;
    const auto journal = LoadJournal(path, summary.error);
    if (journal) {
      summary.id = journal->id;
      summary.when = journal->when;
      summary.action = journal->action;
      summary.folder = journal->folder;
      summary.files = journal->entries.size();
      summary.finished = journal->finished;
      summary.undone = !journal->undoneBy.empty();
    } else {
      summary.folder = PeekFolder(path);
    }
    if (wanted.empty() || summary.folder == wanted || (!journal && summary.folder.empty())) {
      batches.push_back(std::move(summary));
    }
  }
  return batches;
}

TUndoTarget LastBatch(const std::string& folder) {
  const std::string wanted = FullFolder(folder);
  TUndoTarget target;
  const std::vector<std::string> files = JournalFiles();
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    std::string error;
    auto journal = LoadJournal(*it, error);
    if (!journal) {
      const std::string peeked = PeekFolder(*it);
      if (peeked.empty() || peeked == wanted) {
        target.error = error + ": " + *it;
        target.path = *it;
        return target;
      }
      continue;
    }
    if (journal->folder != wanted || !journal->undoneBy.empty()) {
      continue;
    }
    target.found = true;
    target.path = *it;
    target.journal = std::move(*journal);
    return target;
  }
  return target;
}

TUndoResult UndoLastBatch(const std::string& folder, bool simulate, const TProgress& progress) {
  TUndoResult result;
  // The undo's own journal holds the folder's lock before the last batch is looked for.
  TJournalBatch batch(folder, "");
  result.target = LastBatch(folder);
  if (!result.target.found) {
    return result;
  }
  TJournal& undone = result.target.journal;
  const std::string base = undone.folder;
  TBatchFolders folders(base);
  batch.Journal().action = UndoActionName(undone.action);
  batch.Journal().undoes = undone.id;

  std::vector<TStep> steps;
  steps.reserve(undone.entries.size());
  for (auto it = undone.entries.rbegin(); it != undone.entries.rend(); ++it) {
    steps.push_back(it->IsRename() ? PlanRename(folders, *it) : PlanTags(base, *it));
    if (steps.back().outcome.kind == TKind::Changed) {
      batch.Add(steps.back().inverse);
    }
  }
  for (const std::string& made : undone.madeFolders) {
    if (folders.Has(made, true)) {
      batch.Journal().removedFolders.push_back(made);
    }
  }
  for (const std::string& removed : undone.removedFolders) {
    if (!folders.Has(removed)) {
      batch.Journal().madeFolders.push_back(removed);
    }
  }
  const int count = static_cast<int>(steps.size());
  if (!simulate) {
    // An undo that could not itself be taken back changes nothing, and the batch stays to undo.
    if (!batch.Commit()) {
      result.report.journalError = batch.Error();
      return result;
    }
    for (const std::string& removed : undone.removedFolders) {
      folders.Make(removed);
    }
  }
  for (int i = 0; i < count; ++i) {
    TStep& step = steps[static_cast<std::size_t>(i)];
    if (!simulate && step.outcome.kind == TKind::Changed) {
      step.entry->IsRename() ? RunRename(folders, step) : RunTags(base, step);
    }
    result.restored += step.outcome.kind == TKind::Changed ? 1 : 0;
    result.leftAlone += step.outcome.kind == TKind::Failed ? 1 : 0;
    result.skipped += step.outcome.kind == TKind::Skipped ? 1 : 0;
    result.report.files.push_back(std::move(step.outcome));
    if (progress) {
      progress(count - i);
    }
  }
  if (simulate) {
    return result;
  }
  // Only empty folders go: the removal refuses any other, and a link.
  for (auto it = undone.madeFolders.rbegin(); it != undone.madeFolders.rend(); ++it) {
    unlinkat(folders.Folder(), it->c_str(), AT_REMOVEDIR);
  }
  // A batch that left every file alone may be tried again once the conflicts are settled.
  if (result.restored > 0 || (result.leftAlone == 0 && result.skipped == 0)) {
    undone.undoneBy = batch.Enabled() ? batch.Journal().id : std::string("-");
    undone.finished = false;  // only the new line
    AppendJournalStatus(undone, true);
  }
  batch.Finish();
  return result;
}
