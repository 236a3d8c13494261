#include "core/Undo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/RenameRun.h"
#include "core/TagToolFiles.h"
#include "core/TagUndo.h"
#include "fsys/Paths.h"
#include "id3/TagImage.h"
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

bool SameFile(const std::string& path, const TJournalEntry& entry) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == entry.device &&
         static_cast<std::uint64_t>(st.st_ino) == entry.inode;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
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

TStep PlanRename(const std::string& folder, const TJournalEntry& entry) {
  TStep step;
  step.entry = &entry;
  step.outcome.entry = entry.newName;
  step.outcome.target = entry.name;
  const std::string now = JoinPath(folder, entry.newName);
  const std::string before = JoinPath(folder, entry.name);
  if (SameFile(now, entry)) {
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
  if (!entry.v2Image.empty()) {
    return PlanImageTags(folder, entry);
  }
  TStep step;
  step.entry = &entry;
  step.outcome.entry = entry.name;
  const std::string path = JoinPath(folder, entry.name);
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

void RunRename(const std::string& folder, TStep& step) {
  const TJournalEntry& entry = *step.entry;
  const bool sameFolder = entry.newName.find('/') == std::string::npos;
  const TNameChange change = sameFolder && SameNameIgnoringCase(entry.newName, entry.name)
                                 ? TNameChange::CaseOnly
                                 : TNameChange::Other;
  const TFsResult result =
      RenameNoReplace(JoinPath(folder, entry.newName), JoinPath(folder, entry.name), change);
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
  if (!result.Succeeded()) {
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
  if (!result.Succeeded()) {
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
  batch.Journal().action = UndoActionName(undone.action);
  batch.Journal().undoes = undone.id;

  std::vector<TStep> steps;
  steps.reserve(undone.entries.size());
  for (auto it = undone.entries.rbegin(); it != undone.entries.rend(); ++it) {
    steps.push_back(it->IsRename() ? PlanRename(base, *it) : PlanTags(base, *it));
    if (steps.back().outcome.kind == TKind::Changed) {
      batch.Add(steps.back().inverse);
    }
  }
  for (const std::string& made : undone.madeFolders) {
    if (Exists(JoinPath(base, made))) {
      batch.Journal().removedFolders.push_back(made);
    }
  }
  for (const std::string& removed : undone.removedFolders) {
    if (!Exists(JoinPath(base, removed))) {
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
      mkdir(JoinPath(base, removed).c_str(), 0777);
    }
  }
  for (int i = 0; i < count; ++i) {
    TStep& step = steps[static_cast<std::size_t>(i)];
    if (!simulate && step.outcome.kind == TKind::Changed) {
      step.entry->IsRename() ? RunRename(base, step) : RunTags(base, step);
    }
    result.restored += step.outcome.kind == TKind::Changed ? 1 : 0;
    result.leftAlone += step.outcome.kind == TKind::Failed ? 1 : 0;
    result.report.files.push_back(std::move(step.outcome));
    if (progress) {
      progress(count - i);
    }
  }
  if (simulate) {
    return result;
  }
  // Only empty folders go: rmdir refuses any other.
  for (auto it = undone.madeFolders.rbegin(); it != undone.madeFolders.rend(); ++it) {
    rmdir(JoinPath(base, *it).c_str());
  }
  // A batch that left every file alone may be tried again once the conflicts are settled.
  if (result.restored > 0 || result.leftAlone == 0) {
    undone.undoneBy = batch.Enabled() ? batch.Journal().id : std::string("-");
    undone.finished = false;  // only the new line
    AppendJournalStatus(undone, true);
  }
  batch.Finish();
  return result;
}
