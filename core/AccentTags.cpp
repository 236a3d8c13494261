// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AccentTags.h"

#include <sys/resource.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#include "codec/AccentRepair.h"
#include "codec/Utf8.h"
#include "codec/Windows1252.h"
#include "core/Journal.h"
#include "core/OrderedChunks.h"
#include "core/TagToolFiles.h"
#include "core/TagUndo.h"
#include "fsys/OpenFiles.h"
#include "fsys/Paths.h"
#include "id3/ID3v2Frames.h"
#include "id3/TagFields.h"
#include "store/TagFile.h"

namespace {

// The files of one piece of the reading's work.
constexpr std::size_t kChunk = 128;

constexpr const char* kFrameUtf8Rule = "UTF-8 num quadro ISO-8859-1";
constexpr const char* kV1Utf8Rule = "UTF-8 na tag v1";

// The label of a frame: its field's, as mostrar-tag lists it, else its id (with the description
// and language that tell it from the others of its id).
std::string FrameLabel(const std::string& id, const TFrameParts& parts) {
  for (const TTagFieldRow& row : TagFields) {
    if (row.frame.id == id && (id != "COMM" || parts.description.empty())) {
      return std::string(row.label);
    }
  }
  if (id == "TXXX") {
    return id + ":" + parts.description;
  }
  if (id == "COMM") {
    return id + ":" + parts.description + ":" + parts.language;
  }
  return id;
}

// The change that writes `text` in place of the frame, or nothing for a frame the repair leaves.
std::optional<TFrameChange> ChangeOf(const std::string& id, const TFrameParts& parts,
                                     const std::string& text) {
  TFrameChange change;
  change.text = text;
  change.key.id = id;
  if (id == "TXXX") {
    change.key.described = true;
    change.key.description = parts.description;
    change.value = TFrameValue::UserText;
  } else if (id == "COMM") {
    change.key.described = true;
    change.key.description = parts.description;
    change.key.language = parts.language;
    change.value = TFrameValue::Comment;
  } else if (id[0] == 'T' && id != "TRCK" && id != "TPOS" && parts.isText) {
    change.value = TFrameValue::Text;
  } else {
    return std::nullopt;
  }
  return change;
}

void PlanV2(std::string_view tag, TAccentTagPlan& plan) {
  // The bytes are the tag's own up to its proven end, which may come before its declared size
  // (padding the file does not hold): the frames are read as the edit reads them (EditTag).
  const TKeptFrames kept = TagFrames(std::string(tag), std::numeric_limits<std::int64_t>::max());
  for (const TID3v2Frame& frame : kept.frames) {
    const std::string_view body = kept.Body(frame);
    const TFrameParts parts = FrameParts(kept, frame);
    if (!parts.readable || body.empty() || AsciiRunEnd(parts.text, 0) == parts.text.size()) {
      continue;
    }
    // Encoding 0 is one byte per character: its bytes are what the repair reads.
    const std::optional<TAccentRepair> repair =
        body[0] == 0 ? RepairSingleByteField(Utf8ToWindows1252(parts.text), kFrameUtf8Rule)
                     : RepairAccents(parts.text);
    if (!repair) {
      continue;
    }
    std::optional<TFrameChange> change = ChangeOf(frame.id, parts, repair->text);
    if (!change) {
      continue;
    }
    std::size_t named = 0;
    for (const TID3v2Frame& other : kept.frames) {
      named += change->key.Matches(kept, other) ? 1U : 0U;
    }
    if (named != 1) {
      continue;
    }
    plan.changes.push_back({FrameLabel(frame.id, parts), parts.text, repair->text, repair->rule});
    plan.v2.Add(std::move(*change));
  }
}

void PlanV1(std::string_view block, TAccentTagPlan& plan) {
  TID3v1 tag;
  if (block.size() != 128 || !tag.Parse(block) || !tag.Present()) {
    return;
  }
  struct TField {
    std::string_view bytes;
    const char* label;
    void (TID3v1Edit::*set)(std::string_view);
  };
  const TField fields[] = {
      {tag.TitleBytes(), "Título (v1)", &TID3v1Edit::SetTitle},
      {tag.ArtistBytes(), "Intérprete (v1)", &TID3v1Edit::SetArtist},
      {tag.AlbumBytes(), "Álbum (v1)", &TID3v1Edit::SetAlbum},
      {tag.CommentBytes(), "Comentário (v1)", &TID3v1Edit::SetComment},
  };
  for (const TField& field : fields) {
    const std::optional<TAccentRepair> repair = RepairSingleByteField(field.bytes, kV1Utf8Rule);
    if (!repair || !FitsWindows1252(repair->text)) {
      continue;
    }
    (plan.v1.*field.set)(repair->text);
    plan.changes.push_back({field.label, Windows1252ToUtf8(field.bytes), repair->text, repair->rule});
  }
}

// How many files are held open from their reading to their write: half the files this process may
// open, so that the rebuilt files waiting for their flush and everything else keep room.
std::size_t HeldFileBound() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return 256;
  }
  return limit.rlim_cur == RLIM_INFINITY ? 4096 : static_cast<std::size_t>(limit.rlim_cur / 2);
}

bool Fails(const TTagResult& result) { return result.status != TTagStatus::NotAsked && !result.Succeeded(); }

TTagResult FailureOf(const TTagResults& results) {
  return Fails(results.v2) ? results.v2 : Fails(results.v1) ? results.v1 : TTagResult{};
}

// The outcome of a file that could not be read or written.
TFileOutcome FailedOutcome(const TToolInput& input, const std::string& entry, const TTagResult& failure,
                           bool written) {
  TFileOutcome outcome;
  outcome.entry = entry;
  outcome.reason = SkipReason(input.folder, entry, failure);
  if (!outcome.reason.empty()) {
    outcome.kind = TFileOutcome::TKind::Skipped;
    return outcome;
  }
  outcome.kind = TFileOutcome::TKind::Failed;
  outcome.reason = UnusableFileText(failure);
  if (outcome.reason.empty()) {
    const std::string why = WriteFailureReason(failure);
    if (failure.status == TTagStatus::Damaged) {
      outcome.reason = why;
    } else if (!written) {
      outcome.reason = "não foi possível ler a tag";
    } else {
      outcome.reason = "não foi possível gravar a tag" + (why.empty() ? std::string() : ": " + why);
    }
  }
  return outcome;
}

// One file of the run, from its reading to its write: the changes the store makes point into it.
struct TFileRun {
  THeldTagFile held;
  TTagResults read;
  TAccentTagPlan plan;
  TV1Change v1;
  TV2Change v2;
  bool v1Changes = false;
  bool v2Changes = false;
};

// Reads the file at `i` (held open for its write with `hold`) and plans its repair; true when it
// changes, with its journal entry in `record`.
bool PlanFile(const TToolInput& input, std::size_t i, bool hold, TFileRun& file, TJournalEntry& record) {
  const std::string& entry = input.entries[i];
  const std::string path = JoinPath(input.folder, entry);
  THeldTagFile reading;
  THeldTagFile& held = hold ? file.held : reading;
  std::string block;
  TID3v2 unused;  // opened with a tag asked for, so that a file that does not open says why
  file.read = held.Open(path, &block, &unused, input.ListedRegular(i));
  // A file too short for a tag holds none: nothing of it to repair.
  for (TTagResult* result : {&file.read.v1, &file.read.v2}) {
    if (result->status == TTagStatus::TooShort) {
      *result = TTagResult{TTagStatus::NoTag};
    }
  }
  if (!held.Held() || Fails(file.read.v1) || Fails(file.read.v2)) {
    return false;
  }
  std::string region;
  file.read.v2 = held.ReadOldTag(region);
  if (file.read.v2.status == TTagStatus::TooShort) {
    file.read.v2 = TTagResult{TTagStatus::NoTag};
  }
  if (Fails(file.read.v2)) {
    return false;
  }
  file.plan = PlanAccentTags(block, region);
  if (file.plan.Empty()) {
    return false;
  }
  record.Clear();
  record.name = entry;
  if (!file.plan.v1.Empty()) {
    const std::string after = file.plan.v1.Apply(block);
    file.v1Changes = after != block;
    if (file.v1Changes) {
      record.v1 = true;
      record.v1Before = block;
      record.v1After = after;
    }
  }
  if (!file.plan.v2.Empty()) {
    const TFrameEditResult edit = EditTag(region, file.plan.v2);
    file.v2Changes = edit.changed;
    if (file.v2Changes) {
      RecordEdit(region, LayOutFrames(edit.frames), edit.claim, record);
    }
  }
  file.v1.edit = &file.plan.v1;
  file.v2.edit = &file.plan.v2;
  return file.v1Changes || file.v2Changes;
}

}  // namespace

TAccentTagPlan PlanAccentTags(std::string_view v1Block, std::string_view v2Tag) {
  TAccentTagPlan plan;
  if (!v2Tag.empty()) {
    PlanV2(v2Tag, plan);
  }
  PlanV1(v1Block, plan);
  return plan;
}

TAccentTagsRun RepairAccentTags(const TToolInput& input, bool simulate, const TProgress& progress) {
  TAccentTagsRun run;
  std::unique_ptr<TJournalBatch> journal;
  if (!simulate) {
    journal = std::make_unique<TJournalBatch>(input.folder, kAccentTagsAction);
  }
  const std::size_t bound = HeldFileBound();
  std::vector<std::unique_ptr<TFileRun>> files(input.entries.size());
  for (auto& file : files) {
    file = std::make_unique<TFileRun>();
  }
  // The files are read and planned on several threads, chunk by chunk; each chunk's journal text
  // goes into the batch in the list's order.
  struct TChunkText {
    std::string text;
    std::size_t entries = 0;
  };
  std::vector<TChunkText> chunks((files.size() + kChunk - 1) / kChunk);
  const std::size_t workers = WorkerThreads();
  const bool hold = !simulate;  // a simulation writes nothing: it holds no file open
  if (hold && workers > 1) {
    ReserveDescriptors(std::min(bound, files.size()));
  }
  const bool journaled = journal && journal->Enabled();
  if (journaled) {
    journal->WriteAsAdded();
  }
  RunOrderedChunks(
      files.size(), kChunk, workers,
      [&](std::size_t begin, std::size_t end, std::size_t) {
        TChunkText& chunk = chunks[begin / kChunk];
        TJournalEntry record;
        for (std::size_t i = begin; i < end; ++i) {
          if (PlanFile(input, i, hold && i < bound, *files[i], record) && journaled) {
            AppendEntryText(chunk.text, record);
            ++chunk.entries;
          }
        }
      },
      [&](std::size_t begin, std::size_t) {
        TChunkText& chunk = chunks[begin / kChunk];
        if (journaled) {
          journal->AddText(chunk.text, chunk.entries);
        }
        chunk.text = std::string();
      });
  if (journal && !journal->Commit()) {
    run.report.journalError = journal->Error();
    return run;
  }
  std::vector<TTagResults> written(files.size());
  std::vector<bool> wrote(files.size(), false);
  const auto changes = [&files](std::size_t i) {
    const TFileRun& file = *files[i];
    return !Fails(FailureOf(file.read)) && (file.v1Changes || file.v2Changes);
  };
  if (simulate) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (changes(i)) {
        written[i] = CheckStoreTags(JoinPath(input.folder, input.entries[i]), files[i]->v1Changes,
                                    files[i]->v2Changes, input.ListedRegular(i));
        wrote[i] = true;
      }
    }
  } else {
    TTagStoreBatch batch;
    std::vector<std::size_t> order;  // the files added, in order
    std::size_t next = 0;
    const auto take = [&](const std::vector<TTagResults>& done) {
      for (const TTagResults& results : done) {
        written[order[next++]] = results;
      }
    };
    const int count = static_cast<int>(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (progress) {
        progress(count - static_cast<int>(i));
      }
      if (!changes(i)) {
        continue;
      }
      TFileRun& file = *files[i];
      order.push_back(i);
      wrote[i] = true;
      const TV1Change* v1 = file.v1Changes ? &file.v1 : nullptr;
      const TV2Change* v2 = file.v2Changes ? &file.v2 : nullptr;
      if (file.held.Held()) {
        batch.Add(std::move(file.held), v1, v2);
      } else {
        batch.Add(JoinPath(input.folder, input.entries[i]), v1, v2, input.ListedRegular(i));
      }
      take(batch.TakeDone());
    }
    take(batch.Finish());
  }
  bool anyWritten = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& entry = input.entries[i];
    const TFileRun& file = *files[i];
    TTagResult failure = FailureOf(file.read);
    if (failure.status == TTagStatus::NotAsked) {
      if (!wrote[i]) {
        continue;  // nothing of its tags needs a repair
      }
      failure = FailureOf(written[i]);
    }
    if (failure.status != TTagStatus::NotAsked) {
      run.report.files.push_back(FailedOutcome(input, entry, failure, wrote[i]));
      continue;
    }
    anyWritten = true;
    TFileOutcome outcome;
    outcome.entry = entry;
    outcome.kind = TFileOutcome::TKind::Changed;
    run.report.files.push_back(outcome);
    run.changes[entry] = file.plan.changes;
  }
  if (journal) {
    if (anyWritten) {
      journal->Finish();
    } else {
      journal->Withdraw();
    }
  }
  return run;
}
