// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Undo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <set>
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
#include "store/TagRegion.h"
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

  // A name of the batch's folder ("a.mp3"), or a path below it ("Sub/Fulano/a.mp3"): the folders
  // on its way are entered one by one, each a real folder or a link the rule follows.
  TPlace Place(const std::string& name) {
    TPlace place;
    if (!m_folder.Valid()) {
      place.error = m_error;
      return place;
    }
    const std::size_t slash = name.rfind('/');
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

  // The folder `name` below the batch's folder, entered or judged once, through the folders on
  // its way; null (and `error`) when it cannot be entered now, which a later look may find
  // otherwise (a folder the undo makes again). Only the last folder of the path is ever made.
  const TSubfolder* Enter(const std::string& name, bool make, int& error) {
    const auto found = m_subfolders.find(name);
    if (found != m_subfolders.end()) {
      return &found->second;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      int parent = m_folder.Get();
      const std::size_t slash = name.rfind('/');
      if (slash != std::string::npos) {
        const TSubfolder* above = Enter(name.substr(0, slash), false, error);
        if (above == nullptr) {
          return nullptr;
        }
        if (above->reach == TReach::OthersLink) {
          TSubfolder through;
          through.reach = TReach::OthersLink;
          return &m_subfolders.emplace(name, std::move(through)).first->second;
        }
        parent = above->fd.Get();
      }
      TSubfolder subfolder;
      bool made = false;
      subfolder.fd = OpenSubfolderForChange(parent, name.substr(slash == std::string::npos ? 0 : slash + 1),
                                            make, made, subfolder.reach);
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

bool Exists(const TPlace& place) {
  struct stat st {};
  return place.folder >= 0 && fstatat(place.folder, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A rename back that would go into or out of another user's link leaves its file alone.
bool ThroughOthersLink(const TPlace& now, const TPlace& before) {
  return now.reach == TReach::OthersLink || before.reach == TReach::OthersLink;
}

// The text of the symbolic link at `place`; nullopt for anything else.
std::optional<std::string> LinkTextAt(const TPlace& place) {
  return place.folder < 0 ? std::nullopt : ::LinkTextAt(place.folder, place.name);
}

// Which entries of the journal were done: those it says, when it tells it (TellsWhatWasDone);
// else every one, as far as anyone can tell.
std::vector<bool> DoneEntries(const TJournal& journal) {
  const bool tells = TellsWhatWasDone(journal);
  std::vector<bool> done(journal.entries.size(), !tells);
  if (tells) {
    for (const std::size_t entry : journal.done) {
      done[entry] = true;
    }
  }
  return done;
}

// What the history after a journal tells of a file one of its entries left under a name: the
// later journals' renames of that inode say where it went (a planned rename that failed is put
// right by the next one of it), and a later tag write of it may have written it anew (a rebuild
// puts a new file, a new inode, under the name): from there it is followed by its names, to the
// next rename, which saw its new inode. The journals of the folder kept after that one (batches,
// undos, redos), read once, when first asked.
class TLaterHistory {
 public:
  TLaterHistory(std::string folder, const std::string& journalId)
      : m_folder(std::move(folder)), m_after(JournalPath(journalId)) {}

  // Whether the regular file `now` may be the one left under `name` with the inode `inode`.
  bool MayBe(std::string name, std::uint64_t inode, const struct stat& now) {
    Read();
    bool known = true;  // the inode: no tag write since the last rename of it
    for (const TLater& later : *m_later) {
      if (known) {
        const auto renamed = later.byInode.find(inode);
        if (renamed != later.byInode.end()) {
          name = renamed->second;
        }
      } else {
        const auto renamed = later.byName.find(name);
        if (renamed != later.byName.end()) {
          name = renamed->second.first;
          inode = renamed->second.second;  // as that rename saw it
          known = true;
        }
      }
      known = known && later.tagged.count(name) == 0;
    }
    return !known || static_cast<std::uint64_t>(now.st_ino) == inode;
  }

 private:
  // One later journal: where its renames take a file, by its inode and by the name they take it
  // from (with the inode they saw); the names its tag writes wrote.
  struct TLater {
    std::map<std::uint64_t, std::string> byInode;
    std::map<std::string, std::pair<std::string, std::uint64_t>> byName;
    std::set<std::string> tagged;
  };

  void Read() {
    if (m_later) {
      return;
    }
    m_later.emplace();
    for (const std::string& path : JournalFiles()) {
      std::string error;
      const std::optional<TJournal> journal = path > m_after ? LoadJournal(path, error) : std::nullopt;
      if (!journal || journal->folder != m_folder) {
        continue;
      }
      TLater& later = m_later->emplace_back();
      const std::vector<bool> done = DoneEntries(*journal);
      for (const TJournalEntry& entry : journal->entries) {
        if (entry.IsRename() && done[static_cast<std::size_t>(&entry - journal->entries.data())]) {
          later.byInode.emplace(entry.inode, entry.newName);
          later.byName.emplace(entry.name, std::make_pair(entry.newName, entry.inode));
        } else if (!entry.IsRename()) {
          later.tagged.insert(entry.name);
        }
      }
    }
  }

  std::string m_folder;
  std::string m_after;  // the journal's file: the history sorts by name
  std::optional<std::vector<TLater>> m_later;
};

// Whether `place` holds the file a rename entry left under `name` with `text` (a symbolic link's):
// the same inode; a regular file the history after the entry's journal tells is that file
// (`later`); a link with that text (an undo may have made it anew since).
bool HoldsFile(const TPlace& place, const TJournalEntry& entry, const std::string& name,
               const std::string& text, TLaterHistory* later) {
  struct stat st {};
  if (place.folder < 0 || fstatat(place.folder, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_dev) == entry.device &&
      static_cast<std::uint64_t>(st.st_ino) == entry.inode) {
    return true;
  }
  if (S_ISREG(st.st_mode)) {
    return !entry.IsLink() && later != nullptr && later->MayBe(name, entry.inode, st);
  }
  return entry.IsLink() && LinkTextAt(place) == text;
}

// Whether `now` holds the file as the rename left it; for a link the move made anew one folder
// down, with the text it got instead when the file it leads to stayed where it was
// (RepointLinksToFilesThatStayed) too.
bool HoldsRenamed(const TPlace& now, const TJournalEntry& entry, TLaterHistory* later = nullptr) {
  return HoldsFile(now, entry, entry.newName, entry.linkAfter, later) ||
         (entry.IsLinkMadeAnew() && entry.newName.find('/') != std::string::npos &&
          HoldsFile(now, entry, entry.newName, LinkTargetOneFolderDown(entry.linkBefore), nullptr));
}

// Whether `before` holds the file as it was before the rename.
bool HoldsOriginal(const TPlace& before, const TJournalEntry& entry, TLaterHistory* later = nullptr) {
  return HoldsFile(before, entry, entry.name, entry.linkBefore, later);
}

// The entry of the rename back, found as HoldsRenamed says at `now`: the names swapped, the file
// as it is now, and a link's texts, so that a redo gives the link the very text it has now.
TJournalEntry RenameBackEntry(const TPlace& now, const TJournalEntry& entry) {
  TJournalEntry back = entry;
  back.name = entry.newName;
  back.newName = entry.name;
  struct stat st {};
  if (fstatat(now.folder, now.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    back.device = static_cast<std::uint64_t>(st.st_dev);
    back.inode = static_cast<std::uint64_t>(st.st_ino);
  }
  if (entry.IsLink()) {
    back.linkBefore = LinkTextAt(now).value_or(entry.linkAfter);
    back.linkAfter = entry.linkBefore;
  }
  return back;
}

constexpr const char* kOldNameTaken = "o nome antigo está ocupado por outro arquivo; deixado como está";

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

// A link the move made anew goes back as it came: a link with its old text made under its old
// name (or found there, made by a run cut short), then the new one removed.
void RunLinkBack(const TPlace& now, const TPlace& before, TStep& step) {
  const TJournalEntry& entry = *step.entry;
  int error = now.folder < 0 ? now.error : before.folder < 0 ? before.error : 0;
  bool made = false;
  if (error == 0 && !HoldsRenamed(now, entry)) {
    error = ENOENT;  // changed since the plan
  }
  if (error == 0) {
    KillPoint();
    made = symlinkat(entry.linkBefore.c_str(), before.folder, before.name.c_str()) == 0;
    error = made ? 0 : errno;
    if (error == EEXIST && HoldsOriginal(before, entry)) {
      error = 0;  // made by a run cut short
    }
  }
  if (error == 0) {
    KillPoint();
    if (unlinkat(now.folder, now.name.c_str(), 0) != 0) {
      error = errno;
      if (made) {
        unlinkat(before.folder, before.name.c_str(), 0);
      }
    }
  }
  if (error != 0) {
    step.outcome.kind = TKind::Failed;
    step.outcome.reason = error == EEXIST ? kOldNameTaken : RenameFailureText(error) + "; deixado como está";
  }
}

TStep PlanRename(TBatchFolders& folders, const TJournalEntry& entry, TLaterHistory* later = nullptr) {
  TStep step;
  step.entry = &entry;
  step.outcome.entry = entry.newName;
  step.outcome.target = entry.name;
  const TPlace now = folders.Place(entry.newName);
  const TPlace before = folders.Place(entry.name);
  if (ThroughOthersLink(now, before)) {
    step.outcome.kind = TKind::Skipped;
    step.outcome.reason = kOthersLinkReason;
  } else if (HoldsRenamed(now, entry) || (!HoldsOriginal(before, entry) && HoldsRenamed(now, entry, later))) {
    // The very file under the new name first (a rename of the letters' case only leaves it under
    // both names on a file system that ignores case), then the very file under the old one.
    step.outcome.kind = TKind::Changed;
    step.inverse = RenameBackEntry(now, entry);
  } else if (HoldsOriginal(before, entry, later)) {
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
  if (entry.IsLinkMadeAnew()) {
    RunLinkBack(now, before, step);
    return;
  }
  const bool sameFolder =
      entry.newName.find('/') == std::string::npos && entry.name.find('/') == std::string::npos;
  const TNameChange change = sameFolder && SameNameIgnoringCase(entry.newName, entry.name)
                                 ? TNameChange::CaseOnly
                                 : TNameChange::Other;
  TFsResult result{false, now.folder < 0 ? now.error : before.error};
  if (now.folder >= 0 && before.folder >= 0) {
    KillPoint();
    result = RenameNoReplaceAt(now.folder, now.name, before.folder, before.name, change);
  }
  if (!result.ok) {
    step.outcome.kind = TKind::Failed;
    step.outcome.reason = result.error == EEXIST
                              ? "o nome antigo está ocupado por outro arquivo; deixado como está"
                              : RenameFailureText(result.error) + "; deixado como está";
  }
}

// The entry's undo planned again, and still what was planned: false (the step failed) when the
// file changed since.
bool ReplanImageTags(const std::string& path, TStep& step, TTagUndo& undo) {
  // Planned again: the plans of a whole batch are not kept, their bytes could take gigabytes.
  undo = PlanTagUndo(path, *step.entry);
  if (undo.kind != TTagUndo::TKind::Restore || undo.v1 != step.restoreV1 || undo.v2 != step.restoreV2 ||
      TagBytesChecksum(undo.current) != step.currentSum || TagBytesChecksum(undo.region) != step.regionSum) {
    step.outcome.kind = TKind::Failed;
    step.outcome.reason = kChangedSince;
    return false;
  }
  return true;
}

// What the write of an entry's tags became.
void TakeTagResult(TStep& step, const TTagResult& result) {
  if (result.status == TTagStatus::OthersLink) {
    step.outcome.kind = TKind::Skipped;
    step.outcome.reason = kOthersLinkReason;
  } else if (!result.Succeeded()) {
    const std::string why = WriteFailureReason(result);
    step.outcome.kind = TKind::Failed;
    step.outcome.reason = "não foi possível restaurar as tags" + (why.empty() ? "" : ": " + why);
  }
}

void RunImageTags(const std::string& folder, TStep& step) {
  const std::string path = JoinPath(folder, step.entry->name);
  TTagUndo undo;
  if (ReplanImageTags(path, step, undo)) {
    TakeTagResult(step, RunTagUndo(path, *step.entry, undo));
  }
}

// The steps that put tag images back, run together: the files written in place share one record
// and one flush (PutTagRegions). Held up to a bound of steps and of bytes, and run before any
// other kind of step, so that the steps keep their order.
class TImageSteps {
 public:
  static constexpr std::size_t kMostSteps = 256;
  static constexpr std::size_t kMostBytes = std::size_t{64} << 20;

  explicit TImageSteps(const std::string& folder) : m_folder(folder) {}

  static bool Takes(const TStep& step) {
    return step.outcome.kind == TKind::Changed && !step.entry->IsRename() && !step.entry->v2Image.empty();
  }
  // Adds the step (and the record's entry it is); false when the chunk is full and must be run.
  void Add(TStep& step, std::size_t recordEntry) {
    const std::string path = JoinPath(m_folder, step.entry->name);
    TTagUndo undo;
    m_steps.push_back({&step, recordEntry, false});
    if (!ReplanImageTags(path, step, undo)) {
      return;
    }
    TRegionPut put;
    put.fileName = path;
    put.current = std::move(undo.current);
    put.region = std::move(undo.region);
    if (undo.v1) {
      put.v1Block = step.entry->v1Before;
    }
    m_bytes += put.current.size() + put.region.size();
    m_puts.push_back(std::move(put));
    m_steps.back().put = true;
  }
  bool Full() const { return m_steps.size() >= kMostSteps || m_bytes >= kMostBytes; }
  // Runs the steps held; `done` is told of each step in order, with its record's entry.
  template <typename TDone>
  void Run(TDone done) {
    PutTagRegions(m_puts);
    std::size_t put = 0;
    for (THeld& held : m_steps) {
      if (held.put) {
        TakeTagResult(*held.step, m_puts[put++].result);
      }
      done(*held.step, held.recordEntry);
    }
    m_steps.clear();
    m_puts.clear();
    m_bytes = 0;
  }
  bool Empty() const { return m_steps.empty(); }

 private:
  struct THeld {
    TStep* step;
    std::size_t recordEntry;
    bool put;
  };
  const std::string& m_folder;
  std::vector<THeld> m_steps;
  std::vector<TRegionPut> m_puts;
  std::size_t m_bytes = 0;
};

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

// ---- The stack of a folder's batches ----

enum class TWay { Undo, Redo };

// A kept journal read without its entries; `head` is empty when the journal is refused.
struct TKept {
  std::string path;
  std::optional<TJournal> head;
  std::string error;
  std::string folder;  // a refused journal's as its "pasta" line says, when whole
};

// The kept journals of the folder `wanted` (full form; empty: of every folder), oldest first; a
// refused one whose folder cannot be told counts as the folder's. With `entries`, read whole.
std::vector<TKept> History(const std::string& wanted, bool entries = false) {
  std::vector<TKept> history;
  for (const std::string& path : JournalFiles()) {
    TKept kept;
    kept.path = path;
    kept.head = LoadJournal(path, kept.error, entries);
    kept.folder = kept.head ? kept.head->folder : PeekFolder(path);
    if (wanted.empty() || kept.folder == wanted || (!kept.head && kept.folder.empty())) {
      history.push_back(std::move(kept));
    }
  }
  return history;
}

using TById = std::map<std::string, const TKept*>;

TById ById(const std::vector<TKept>& history) {
  TById byId;
  for (const TKept& kept : history) {
    if (kept.head) {
      byId[kept.head->id] = &kept;
    }
  }
  return byId;
}

// The kept journals of a folder from the newest back, each read (without its entries) only when
// the walk comes to it: desfazer and refazer stop at the first that answers them.
class THistoryWalk {
 public:
  explicit THistoryWalk(const std::string& folder)
      : m_wanted(FullFolder(folder)), m_files(JournalFiles()), m_next(m_files.size()) {}

  // The next older journal of the folder (a refused one whose folder cannot be told counts as
  // the folder's); null when none is left.
  const TKept* Older() {
    while (m_next > 0) {
      const TKept& kept = Read(m_files[--m_next]);
      if (kept.folder == m_wanted || (!kept.head && kept.folder.empty())) {
        return &kept;
      }
    }
    return nullptr;
  }

  // Every journal read so far, by id: the newer ones of a batch on the walk's way to it.
  const TById& ById() const { return m_byId; }

  // The journal `id`, read now when the walk has not come to it; null when it is not kept.
  const TKept* Find(const std::string& id) {
    const auto found = m_byId.find(id);
    if (found != m_byId.end()) {
      return found->second;
    }
    const TKept& kept = Read(JournalPath(id));
    return kept.head && kept.head->id == id ? &kept : nullptr;
  }

 private:
  const TKept& Read(const std::string& path) {
    TKept& kept = m_read.emplace_back();
    kept.path = path;
    kept.head = LoadJournal(path, kept.error, false);
    kept.folder = kept.head ? kept.head->folder : PeekFolder(path);
    if (kept.head) {
      m_byId.emplace(kept.head->id, &kept);
    }
    return kept;
  }

  std::string m_wanted;
  std::vector<std::string> m_files;
  std::size_t m_next;
  std::deque<TKept> m_read;
  TById m_byId;
};

// Whether the batch is taken back: its newest status names the undo that took it back. Programs
// of before the stack did a batch again by taking its undo back ("desfeito-por" on the undo),
// and so on: each such step turns the answer over.
bool IsUndone(const TJournal& batch, const TById& byId) {
  bool undone = false;
  std::string by = batch.undoneBy;
  for (std::size_t depth = 0; !by.empty() && depth <= byId.size(); ++depth) {
    undone = !undone;
    const auto record = byId.find(by);
    by = record == byId.end() ? std::string() : record->second->head->undoneBy;
  }
  return undone;
}

// The undo record that took the batch back, when a redo may take it back in its turn.
const TKept* StandingUndo(const TJournal& batch, const TById& byId) {
  const auto record = byId.find(batch.undoneBy);
  return record != byId.end() && record->second->head->undoes == batch.id &&
                 record->second->head->undoneBy.empty()
             ? record->second
             : nullptr;
}

TUndoTarget Refused(const TKept& kept) {
  TUndoTarget target;
  target.error = kept.error + ": " + kept.path;
  target.path = kept.path;
  return target;
}

// The target whose batch is `batch`, read whole (and, for a redo, its undo `undo`).
TUndoTarget Loaded(const TKept& batch, const TKept* undo = nullptr) {
  TUndoTarget target;
  target.path = batch.path;
  std::string error;
  std::optional<TJournal> journal = LoadJournal(batch.path, error);
  std::optional<TJournal> undoJournal =
      undo == nullptr ? std::optional<TJournal>(TJournal()) : LoadJournal(undo->path, error);
  if (!journal || !undoJournal) {
    target.error = error + ": " + (journal ? undo->path : batch.path);
    return target;
  }
  target.found = true;
  target.journal = std::move(*journal);
  target.undo = std::move(*undoJournal);
  return target;
}

// The key an entry and the entry of its taking back share: a rename's two names (the entry's
// new one first), a tag write's file.
std::string EntryKey(const TJournalEntry& entry, bool back) {
  if (!entry.IsRename()) {
    return entry.name;
  }
  const std::string& first = back ? entry.name : entry.newName;
  const std::string& second = back ? entry.newName : entry.name;
  return first + '\0' + second;
}

TStep PlanStep(TBatchFolders& folders, TLaterHistory& later, const std::string& base,
               const TJournalEntry& entry) {
  if (entry.IsRename()) {
    return PlanRename(folders, entry, &later);
  }
  // A file in a folder below the batch's is written only where no other user's link leads there.
  if (entry.name.find('/') != std::string::npos && folders.Place(entry.name).reach == TReach::OthersLink) {
    TStep step;
    step.entry = &entry;
    step.outcome.entry = entry.name;
    step.outcome.kind = TKind::Skipped;
    step.outcome.reason = kOthersLinkReason;
    return step;
  }
  return PlanTags(base, entry);
}

void RunStep(TBatchFolders& folders, const std::string& base, TStep& step) {
  step.entry->IsRename() ? RunRename(folders, step) : RunTags(base, step);
}

void Count(TUndoResult& result, TFileOutcome outcome) {
  result.restored += outcome.kind == TKind::Changed ? 1 : 0;
  result.leftAlone += outcome.kind == TKind::Failed ? 1 : 0;
  result.skipped += outcome.kind == TKind::Skipped ? 1 : 0;
  result.report.files.push_back(std::move(outcome));
}

// The record's end: the batch marked taken back (or done again) when the record took it, then the
// record marked finished. The mark is on disk before "concluido": a record without it is finished
// again, a mark never lost.
void Conclude(TUndoResult& result, const std::string& recordId, TJournalStatus& record) {
  if (result.Took()) {
    TJournalStatus batch(result.target.journal.id);
    batch.Append((result.redo ? "refeito-por " : "desfeito-por ") + EscapeField(recordId));
  }
  record.Append("concluido");
}

// Makes the folders the record makes again, before its first file.
void MakeFolders(TBatchFolders& folders, const TJournal& record) {
  for (const std::string& removed : record.madeFolders) {
    KillPoint();
    folders.Make(removed);
  }
}

// Removes the folders the record removes, when empty: the removal refuses any other, and a link.
void RemoveFolders(TBatchFolders& folders, const TJournal& record) {
  for (auto it = record.removedFolders.rbegin(); it != record.removedFolders.rend(); ++it) {
    KillPoint();
    const TPlace place = folders.Place(*it);
    if (place.folder >= 0 && place.reach != TReach::OthersLink) {
      unlinkat(place.folder, place.name.c_str(), AT_REMOVEDIR);
    }
  }
}

// The names the steps planned so far leave free, and those they fill.
struct TNamesPlanned {
  std::set<std::string> freed;
  std::set<std::string> filled;

  void Add(const TJournalEntry& entry) {
    freed.insert(entry.newName);
    filled.erase(entry.newName);
    filled.insert(entry.name);
    freed.erase(entry.name);
  }
};

// A rename back planned as a change whose old name holds another file now, which no earlier step
// moves away, or will hold one an earlier step moves there: it is left as it is.
void CheckOldName(TBatchFolders& folders, TLaterHistory& later, TNamesPlanned& names, TStep& step) {
  const TJournalEntry& entry = *step.entry;
  if (!entry.IsRename() || step.outcome.kind != TKind::Changed) {
    return;
  }
  const TPlace before = folders.Place(entry.name);
  if (names.filled.count(entry.name) != 0 ||
      (names.freed.count(entry.name) == 0 && Exists(before) && !HoldsOriginal(before, entry, &later))) {
    step.outcome.kind = TKind::Failed;
    step.outcome.reason = kOldNameTaken;
    return;
  }
  names.Add(entry);
}

// Whether the entry names a file a newer batch of the same run changes too (`touched`).
bool Touches(const TJournalEntry& entry, const std::set<std::string>* touched) {
  return touched != nullptr && (touched->count(entry.name) != 0 || touched->count(entry.newName) != 0);
}

// Takes back the entries of the target's source (the batch for an undo, its undo for a redo),
// newest first, under a record of its own written before the first change. With `simulate` only
// plans; an entry that `touched` names is then told as taken back, as it will be once the newer
// batches that change its file are. With `refuseConflicts`, a plan with files that would be left
// alone changes nothing (`refused`).
TUndoResult TakeBack(TWay way, TUndoTarget target, bool simulate, const TProgress& progress,
                     const std::set<std::string>* touched = nullptr, bool refuseConflicts = false,
                     bool* refused = nullptr) {
  TUndoResult result;
  result.redo = way == TWay::Redo;
  result.target = std::move(target);
  const TJournal& batch = result.target.journal;
  const TJournal& source = result.redo ? result.target.undo : batch;
  TBatchFolders folders(source.folder);
  TLaterHistory later(source.folder, source.id);
  TJournalBatch record(source.folder,
                       result.redo ? RedoActionName(batch.action) : UndoActionName(batch.action));
  if (result.redo) {
    record.Journal().redoes = batch.id;
    record.Journal().redoesUndo = source.id;
  } else {
    record.Journal().undoes = batch.id;
  }

  std::vector<TStep> steps;
  steps.reserve(source.entries.size());
  TNamesPlanned names;
  const std::vector<bool> done = DoneEntries(source);
  for (auto it = source.entries.rbegin(); it != source.entries.rend(); ++it) {
    if (it->IsRename() && !done[static_cast<std::size_t>(source.entries.rend() - it - 1)]) {
      // Never renamed (its new name was taken): nothing to take back.
      TStep step;
      step.entry = &*it;
      step.outcome.entry = it->name;
      steps.push_back(std::move(step));
      continue;
    }
    if (simulate && Touches(*it, touched)) {
      TStep step;
      step.entry = &*it;
      step.outcome.kind = TKind::Changed;
      step.outcome.entry = it->IsRename() ? it->newName : it->name;
      step.outcome.target = it->IsRename() ? it->name : std::string();
      if (it->IsRename()) {
        names.Add(*it);
      }
      steps.push_back(std::move(step));
      continue;
    }
    steps.push_back(PlanStep(folders, later, source.folder, *it));
    CheckOldName(folders, later, names, steps.back());
    if (steps.back().outcome.kind == TKind::Changed) {
      record.Add(steps.back().inverse);
    }
  }
  for (const std::string& made : source.madeFolders) {
    if (folders.Has(made, true)) {
      record.Journal().removedFolders.push_back(made);
    }
  }
  for (const std::string& removed : source.removedFolders) {
    if (!folders.Has(removed)) {
      record.Journal().madeFolders.push_back(removed);
    }
  }
  const bool conflicts = std::any_of(steps.begin(), steps.end(), [](const TStep& step) {
    return step.outcome.kind == TKind::Failed || step.outcome.kind == TKind::Skipped;
  });
  if (refused != nullptr) {
    *refused = refuseConflicts && conflicts;
  }
  const int count = static_cast<int>(steps.size());
  if (simulate || (refuseConflicts && conflicts)) {
    for (int i = 0; i < count; ++i) {
      Count(result, std::move(steps[static_cast<std::size_t>(i)].outcome));
    }
    return result;
  }
  // An undo that could not itself be taken back changes nothing, and the batch stays as it is.
  if (!record.Commit()) {
    result.report.journalError = record.Error();
    return result;
  }
  const std::string recordId = record.Enabled() ? record.Journal().id : std::string("-");
  TJournalStatus status(recordId);
  MakeFolders(folders, record.Journal());
  std::size_t entry = 0;  // the record's entry of the next change
  TImageSteps images(source.folder);
  int told = 0;  // the steps counted so far
  const auto finished = [&](TStep& step, std::size_t recordEntry) {
    if (step.outcome.kind == TKind::Changed && recordEntry != std::string::npos) {
      status.Done(recordEntry);
    }
    Count(result, std::move(step.outcome));
    if (progress) {
      progress(count - told);
    }
    ++told;
  };
  for (int i = 0; i < count; ++i) {
    TStep& step = steps[static_cast<std::size_t>(i)];
    if (TImageSteps::Takes(step)) {
      images.Add(step, entry++);
      if (images.Full()) {
        images.Run(finished);
      }
      continue;
    }
    if (!images.Empty()) {
      images.Run(finished);
    }
    std::size_t recordEntry = std::string::npos;
    if (step.outcome.kind == TKind::Changed) {
      RunStep(folders, source.folder, step);
      recordEntry = entry++;
    }
    finished(step, recordEntry);
  }
  if (!images.Empty()) {
    images.Run(finished);
  }
  RemoveFolders(folders, record.Journal());
  Conclude(result, recordId, status);
  record.Journal().finished = true;  // "concluido" is written
  return result;
}

// Finishes the record at `path` that a killed run left without "concluido": each of its entries
// not done yet is planned again from the entry of the source it takes back, and run; one already
// back counts as done. Nullopt when there is nothing to finish, or the folder cannot be reached
// now (`waiting`).
std::optional<TUndoResult> FinishRecord(const std::string& path, int& waiting) {
  std::string error;
  const std::optional<TJournal> record = LoadJournal(path, error);
  if (!record || record->finished || IsNormalBatch(*record)) {
    return std::nullopt;
  }
  TUndoResult result;
  result.resumed = true;
  result.redo = !record->redoes.empty();
  TKept batch;
  batch.path = JournalPath(result.redo ? record->redoes : record->undoes);
  TKept undo;
  undo.path = JournalPath(record->redoesUndo);
  result.target = Loaded(batch, result.redo ? &undo : nullptr);
  if (!result.target.found) {
    // What it takes back is gone or refused: nothing can be finished, and the record is closed.
    TJournalStatus(record->id).Append("concluido");
    return result;
  }
  const TJournal& source = result.redo ? result.target.undo : result.target.journal;
  TBatchFolders folders(source.folder);
  TLaterHistory later(source.folder, source.id);
  if (folders.Folder() < 0) {
    ++waiting;
    return std::nullopt;
  }
  std::map<std::string, std::size_t> sourceEntries;
  for (std::size_t i = 0; i < source.entries.size(); ++i) {
    sourceEntries.emplace(EntryKey(source.entries[i], false), i);
  }
  std::vector<bool> done(record->entries.size());
  for (const std::size_t entry : record->done) {
    done[entry] = true;
  }
  TJournalStatus status(record->id);
  MakeFolders(folders, *record);
  for (std::size_t k = 0; k < record->entries.size(); ++k) {
    if (done[k]) {
      ++result.restored;
      continue;
    }
    const auto found = sourceEntries.find(EntryKey(record->entries[k], true));
    if (found == sourceEntries.end()) {
      continue;  // no entry of the source: a record written by hand
    }
    TStep step = PlanStep(folders, later, source.folder, source.entries[found->second]);
    if (step.outcome.kind == TKind::Changed) {
      RunStep(folders, source.folder, step);
    } else if (step.outcome.kind == TKind::Unchanged) {
      step.outcome.kind = TKind::Changed;  // back already: the killed run got to it
    }
    if (step.outcome.kind == TKind::Changed) {
      status.Done(k);
    }
    Count(result, std::move(step.outcome));
  }
  RemoveFolders(folders, *record);
  Conclude(result, record->id, status);
  return result;
}

// Whether the journal file may be an undo or a redo without "concluido": its header names what it
// takes back, and its last lines hold no "concluido". Read by its first and last bytes only, as
// every command looks at every journal.
bool MayBeUnfinishedRecord(const std::string& path) {
  const TFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valid() || fstat(fd.Get(), &st) != 0) {
    return false;
  }
  constexpr std::size_t kHead = 16384;  // the header, a folder of PATH_MAX bytes escaped with it
  constexpr std::size_t kTail = 4096;   // "concluido", and any status line after it
  std::string bytes(kHead, '\0');
  const ssize_t head = pread(fd.Get(), bytes.data(), bytes.size(), 0);
  bytes.resize(head > 0 ? static_cast<std::size_t>(head) : 0);
  if (bytes.find("\ndesfaz ") == std::string::npos && bytes.find("\nrefaz ") == std::string::npos) {
    return false;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  bytes.assign(std::min(size, kTail), '\0');
  const ssize_t tail = pread(fd.Get(), bytes.data(), bytes.size(), static_cast<off_t>(size - bytes.size()));
  bytes.resize(tail > 0 ? static_cast<std::size_t>(tail) : 0);
  return bytes.find("\nconcluido\n") == std::string::npos;
}

// desfazer and refazer: a record of the folder that a killed run left is finished first, and that
// is the step when it goes the same way.
TUndoResult StepStack(TWay way, const std::string& folder, bool simulate, const TProgress& progress) {
  const std::optional<TFolderLock> lock =
      JournalEnabled() ? std::optional<TFolderLock>(std::in_place, folder) : std::nullopt;
  if (!simulate) {
    int waiting = 0;
    for (TUndoResult& finished : FinishInterruptedUndos(folder, waiting)) {
      if (finished.redo == (way == TWay::Redo)) {
        return std::move(finished);
      }
    }
  }
  TUndoTarget target = way == TWay::Undo ? LastBatch(folder) : RedoTarget(folder);
  if (!target.found) {
    TUndoResult result;
    result.redo = way == TWay::Redo;
    result.target = std::move(target);
    return result;
  }
  return TakeBack(way, std::move(target), simulate, progress);
}

}  // namespace

std::string FilesCount(std::size_t n) { return std::to_string(n) + (n == 1 ? " arquivo" : " arquivos"); }

std::string NamesList(const std::vector<std::string>& names, std::size_t total) {
  total = std::max(total, names.size());
  const std::size_t shown = std::min(names.size(), kNamesShown);
  std::string text;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) {
      text += i + 1 == shown && shown == total ? " e " : ", ";
    }
    text += names[i];
  }
  if (total > shown) {
    text += " e mais " + std::to_string(total - shown);
  }
  return text;
}

std::vector<std::string> NamesAfter(const TJournal& journal) {
  std::vector<std::string> names;
  names.reserve(journal.entries.size());
  for (const TJournalEntry& entry : journal.entries) {
    names.push_back(entry.IsRename() ? entry.newName : entry.name);
  }
  return names;
}

std::string UndoActionName(const std::string& action) { return "Desfazer «" + action + "»"; }

std::string RedoActionName(const std::string& action) { return "Refazer «" + action + "»"; }

std::vector<TBatchSummary> ListBatches(const std::string& folder) {
  const std::vector<TKept> history = History(folder.empty() ? std::string() : FullFolder(folder), true);
  const TById byId = ById(history);
  std::map<std::string, std::size_t> position;     // of every journal read, by its id
  std::map<std::string, std::size_t> newestBatch;  // of each folder's newest batch
  for (std::size_t i = 0; i < history.size(); ++i) {
    if (history[i].head) {
      position[history[i].head->id] = i;
      if (IsNormalBatch(*history[i].head)) {
        newestBatch[history[i].folder] = i;
      }
    }
  }
  std::map<std::string, int> numbers;
  std::vector<TBatchSummary> batches;
  for (const TKept& kept : history) {
    TBatchSummary summary;
    summary.path = kept.path;
    summary.folder = kept.folder;
    if (!kept.head) {
      summary.error = kept.error;
      batches.push_back(std::move(summary));
      continue;
    }
    const TJournal& journal = *kept.head;
    if (!IsNormalBatch(journal)) {
      continue;
    }
    summary.id = journal.id;
    summary.when = journal.when;
    summary.action = journal.action;
    summary.files = journal.entries.size();
    summary.names = NamesAfter(journal);
    summary.names.resize(std::min(summary.names.size(), kNamesShown));
    summary.number = ++numbers[journal.folder];
    summary.finished = journal.finished;
    summary.undone = IsUndone(journal, byId);
    const TKept* undo = StandingUndo(journal, byId);
    summary.redoable =
        summary.undone && undo != nullptr && position[undo->head->id] > newestBatch[journal.folder];
    batches.push_back(std::move(summary));
  }
  return batches;
}

TUndoTarget LastBatch(const std::string& folder) {
  THistoryWalk walk(folder);
  while (const TKept* kept = walk.Older()) {
    if (!kept->head) {
      return Refused(*kept);
    }
    if (IsNormalBatch(*kept->head) && !IsUndone(*kept->head, walk.ById())) {
      return Loaded(*kept);
    }
  }
  return {};
}

TUndoTarget RedoTarget(const std::string& folder) {
  THistoryWalk walk(folder);
  while (const TKept* kept = walk.Older()) {
    if (!kept->head) {
      return Refused(*kept);
    }
    const TJournal& journal = *kept->head;
    if (IsNormalBatch(journal)) {
      break;  // a batch made after every undo still kept: nothing can be done again
    }
    const TKept* batch = journal.undoes.empty() ? nullptr : walk.Find(journal.undoes);
    if (batch != nullptr && IsNormalBatch(*batch->head) && StandingUndo(*batch->head, walk.ById()) == kept) {
      return Loaded(*batch, kept);
    }
  }
  return {};
}

TUndoResult UndoLastBatch(const std::string& folder, bool simulate, const TProgress& progress) {
  return StepStack(TWay::Undo, folder, simulate, progress);
}

TUndoResult RedoLastBatch(const std::string& folder, bool simulate, const TProgress& progress) {
  return StepStack(TWay::Redo, folder, simulate, progress);
}

TUndoFromResult UndoBatchesFrom(const std::string& folder, int number, bool simulate,
                                const TProgress& progress) {
  TUndoFromResult result;
  const std::optional<TFolderLock> lock =
      JournalEnabled() ? std::optional<TFolderLock>(std::in_place, folder) : std::nullopt;
  if (!simulate) {
    int waiting = 0;
    FinishInterruptedUndos(folder, waiting);
  }
  const std::vector<TKept> history = History(FullFolder(folder));
  const TById byId = ById(history);
  std::vector<int> numbers(history.size(), 0);
  std::size_t start = history.size();
  int counted = 0;
  for (std::size_t i = 0; i < history.size(); ++i) {
    if (history[i].head && IsNormalBatch(*history[i].head)) {
      numbers[i] = ++counted;
      start = counted == number ? i : start;
    }
  }
  result.found = start < history.size();
  // The batches to take back, newest first; a refused journal among them, or newer, refuses all.
  std::vector<std::pair<int, TUndoTarget>> loaded;
  for (std::size_t i = history.size(); i-- > start && result.found;) {
    if (history[i].head && (numbers[i] == 0 || IsUndone(*history[i].head, byId))) {
      continue;
    }
    TUndoTarget target = history[i].head ? Loaded(history[i]) : Refused(history[i]);
    if (!target.found) {
      result.error = target.error;
      return result;
    }
    loaded.emplace_back(numbers[i], std::move(target));
  }
  // Planned first, each batch against the folder as the newer ones will leave it: a file that one
  // of them changes too goes back with it.
  std::set<std::string> touched;
  for (const auto& [batchNumber, target] : loaded) {
    TUndoResult planned = TakeBack(TWay::Undo, target, true, {}, &touched);
    if (planned.leftAlone + planned.skipped > 0) {
      result.refusedNumber = batchNumber;
      result.refused = std::move(planned);
      return result;
    }
    for (const TJournalEntry& entry : target.journal.entries) {
      touched.insert(entry.name);
      if (entry.IsRename()) {
        touched.insert(entry.newName);
      }
    }
    if (simulate) {
      result.batches.push_back(std::move(planned));
    }
  }
  if (simulate) {
    return result;
  }
  for (auto& [batchNumber, target] : loaded) {
    bool refused = false;
    TUndoResult undone = TakeBack(TWay::Undo, std::move(target), false, progress, nullptr, true, &refused);
    if (refused) {
      result.refusedNumber = batchNumber;
      result.refused = std::move(undone);
      return result;
    }
    const bool givenUp = undone.report.journalError != 0;
    result.batches.push_back(std::move(undone));
    if (givenUp) {
      break;
    }
  }
  return result;
}

std::vector<TUndoResult> FinishInterruptedUndos(const std::string& folder, int& waiting) {
  const std::string wanted = folder.empty() ? std::string() : FullFolder(folder);
  std::vector<TUndoResult> finished;
  for (const std::string& path : JournalFiles()) {
    if (!MayBeUnfinishedRecord(path)) {
      continue;
    }
    std::string error;
    const std::optional<TJournal> head = LoadJournal(path, error, false);
    if (!head || head->finished || (!wanted.empty() && head->folder != wanted)) {
      continue;
    }
    // A record whose folder is locked belongs to a run still going on.
    const TFolderLock lock(head->folder, false);
    if (!lock.Held()) {
      continue;
    }
    if (std::optional<TUndoResult> result = FinishRecord(path, waiting)) {
      finished.push_back(std::move(*result));
    }
  }
  return finished;
}
