// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TagWrites.h"

#include <sys/resource.h>

#include <map>
#include <memory>
#include <set>

#include "cli/CliCommon.h"
#include "core/Journal.h"
#include "core/TagToolFiles.h"
#include "core/TagUndo.h"
#include "fsys/Paths.h"

namespace {

constexpr std::int64_t kV1Length = 128;
constexpr std::int64_t kV2HeaderLength = 10;

// How many files are held open from their reading to their write: half the files this process may
// open, so that the rebuilt files waiting for their flush and everything else keep room.
std::size_t HeldFileBound() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return 256;
  }
  return limit.rlim_cur == RLIM_INFINITY ? 4096 : static_cast<std::size_t>(limit.rlim_cur / 2);
}

std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return FullFolder(slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash));
}

std::string BaseName(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool Fails(const TTagResult& result) { return result.status != TTagStatus::NotAsked && !result.Succeeded(); }

// The result that tells why a file could not be read or written; NotAsked when none.
TTagResult FailureOf(const TTagResults& results) {
  return Fails(results.v2) ? results.v2 : Fails(results.v1) ? results.v1 : TTagResult{};
}

// Reads the file through `held` (opened for its write) and plans what the command makes of it.
TTagFilePlan Plan(const std::string& name, const TTagWriteCommand& command, THeldTagFile& held) {
  TTagFilePlan plan;
  std::string block;
  TID3v2 unused;  // opened with a tag asked for, so that a file that does not open says why
  plan.read =
      held.Open(name, command.v1 != nullptr ? &block : nullptr, command.v2 != nullptr ? &unused : nullptr);
  if (!held.Held() || Fails(plan.read.v1) || Fails(plan.read.v2)) {
    return plan;
  }
  // Too short for the tag: as LoadTags finds it.
  if (command.v1 != nullptr && held.Length() < kV1Length) {
    plan.read.v1 = TagFailure(TTagStatus::TooShort);
    return plan;
  }
  if (command.v2 != nullptr && held.Length() < kV2HeaderLength) {
    plan.read.v2 = TagFailure(TTagStatus::TooShort);
    return plan;
  }
  if (command.v2 != nullptr) {
    plan.read.v2 = held.ReadOldTag(plan.v2Before);
    if (Fails(plan.read.v2)) {
      return plan;
    }
    if (command.v2->remove) {
      plan.v2Changes = !plan.v2Before.empty();
    } else if (command.v2->edit != nullptr) {
      plan.edit = EditTag(plan.v2Before, *command.v2->edit);
      plan.v2Changes = plan.edit.changed;
      plan.v2After = plan.v2Changes ? LayOutFrames(plan.edit.frames) : plan.v2Before;
    }
  }
  if (command.v1 != nullptr) {
    plan.v1Before = block;
    plan.v1After = command.v1->remove ? std::string() : command.v1->Block(block);
    plan.v1Changes = plan.v1After != plan.v1Before;
  }
  return plan;
}

// The history's entry of the planned change of `name`.
TJournalEntry EntryOf(const std::string& name, const TTagFilePlan& plan, const TTagWriteCommand& command) {
  TJournalEntry entry;
  entry.name = BaseName(name);
  if (plan.v1Changes) {
    entry.v1 = true;
    entry.v1Before = plan.v1Before;
    entry.v1After = plan.v1After;
  }
  if (plan.v2Changes) {
    // A removal owns every frame; an edit, the frames it changed.
    const std::vector<TFrameKey> claim =
        command.v2->remove ? std::vector<TFrameKey>{TFrameKey{"*", false, {}, {}, -1}} : plan.edit.claim;
    RecordEdit(plan.v2Before, plan.v2After, claim, entry);
  }
  return entry;
}

// The journals of files in several folders: one batch per folder, taken in the order of the
// folders' names; when one cannot be written, none stays and nothing is written.
class TFolderJournals {
 public:
  TFolderJournals(const std::vector<std::string>& files, const std::string& action) {
    for (const std::string& name : files) {
      const std::string folder = FolderOf(name);
      if (m_batches.count(folder) == 0) {
        m_batches.emplace(folder, nullptr);
      }
    }
    for (auto& [folder, batch] : m_batches) {
      batch = std::make_unique<TJournalBatch>(folder, action);
    }
  }
  void Add(const std::string& name, const TJournalEntry& entry) {
    TJournalBatch& batch = *m_batches.at(FolderOf(name));
    if (batch.Enabled()) {
      batch.Add(entry);
    }
  }
  // 0, or the errno of the journal that could not be written (the others are withdrawn).
  int Commit() {
    for (auto& [folder, batch] : m_batches) {
      if (!batch->Commit()) {
        for (auto& [other, written] : m_batches) {
          written->Withdraw();
        }
        return batch->Error();
      }
    }
    return 0;
  }
  void Finish() {
    for (auto& [folder, batch] : m_batches) {
      batch->Finish();
    }
  }

 private:
  std::map<std::string, std::unique_ptr<TJournalBatch>> m_batches;
};

// What the line of a file that failed says.
std::string FailureText(const TTagResult& failure, const TTagWriteCommand& command) {
  if (const std::string unusable = UnusableFileText(failure); !unusable.empty()) {
    return unusable;
  }
  if (failure.status == TTagStatus::TooShort) {
    return command.tooShort;
  }
  if (failure.status == TTagStatus::ReadFailed) {
    return "não foi possível ler a tag";
  }
  const std::string why = WriteFailureReason(failure);
  return failure.status == TTagStatus::Damaged ? why : command.failed + (why.empty() ? "" : ": " + why);
}

}  // namespace

int RunTagWrites(const std::vector<std::string>& givenFiles, const TTagWriteCommand& command,
                 TReporter& reporter, bool simulate) {
  // A file named twice is written once.
  std::vector<std::string> files;
  std::set<std::string> seen;
  for (const std::string& name : givenFiles) {
    if (seen.insert(name).second) {
      files.push_back(name);
    }
  }
  // The folders' batches are locked from the reading of their files to their writes.
  std::unique_ptr<TFolderJournals> journals;
  if (!simulate) {
    journals = std::make_unique<TFolderJournals>(files, command.action);
  }
  const std::size_t bound = HeldFileBound();
  std::vector<TTagFilePlan> plans(files.size());
  std::vector<THeldTagFile> held(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    THeldTagFile reading;
    THeldTagFile& file = i < bound ? held[i] : reading;
    TTagFilePlan& plan = plans[i];
    plan = Plan(files[i], command, file);
    if (journals && plan.Changes() && !Fails(FailureOf(plan.read))) {
      journals->Add(files[i], EntryOf(files[i], plan, command));
    }
    // The tags' bytes are done with: a thousand files with pictures would hold them all. (Moved
    // out, their memory goes with them; an empty string assigned would keep it.)
    const std::string before = std::move(plan.v2Before);
    const std::string after = std::move(plan.v2After);
    const TKeptFrames frames = std::move(plan.edit.frames);
  }
  if (journals) {
    if (const int error = journals->Commit(); error != 0) {
      reporter.Error(JournalFailureText(error));
      return kExitFailures;
    }
  }
  // The results of the files written, by their place in the list.
  std::vector<TTagResults> written(files.size());
  if (simulate) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (plans[i].Changes() && !Fails(FailureOf(plans[i].read))) {
        written[i] = CheckStoreTags(files[i], plans[i].v1Changes, plans[i].v2Changes);
      }
    }
  } else {
    const TProgress progress = reporter.Progress(files);
    TTagStoreBatch batch;
    std::vector<std::size_t> order;  // the files added, in order
    std::size_t next = 0;
    const auto take = [&](const std::vector<TTagResults>& done) {
      for (const TTagResults& results : done) {
        written[order[next++]] = results;
      }
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
      const TTagFilePlan& plan = plans[i];
      if (!plan.Changes() || Fails(FailureOf(plan.read))) {
        continue;
      }
      const TV1Change* v1 = plan.v1Changes ? command.v1 : nullptr;
      const TV2Change* v2 = plan.v2Changes ? command.v2 : nullptr;
      if (progress) {
        progress(static_cast<int>(files.size() - i));
      }
      order.push_back(i);
      if (held[i].Held()) {
        batch.Add(std::move(held[i]), v1, v2);
      } else {
        batch.Add(files[i], v1, v2);
      }
      take(batch.TakeDone());
    }
    take(batch.Finish());
    journals->Finish();
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& name = files[i];
    const TTagFilePlan& plan = plans[i];
    TTagResult failure = FailureOf(plan.read);
    if (failure.status == TTagStatus::NotAsked) {
      if (!plan.Changes()) {
        continue;  // its tags already hold what the command writes
      }
      failure = FailureOf(written[i]);
    }
    if (failure.status == TTagStatus::OthersLink) {
      reporter.Skipped(name, kOthersLinkReason);
    } else if (failure.status != TTagStatus::NotAsked) {
      reporter.Failed(name, FailureText(failure, command));
    } else {
      reporter.Changed(Shown(name) + ": " + command.describe(plan));
      if (command.warn) {
        command.warn(name, plan);
      }
    }
  }
  return reporter.Finish();
}
