// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RenameRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "core/Journal.h"
#include "fsys/Paths.h"
#include "fsys/Reach.h"
#include "fsys/Rename.h"
#include "text/NameText.h"

const char* BadNewNameReason(const std::string& name) {
  if (name.empty()) {
    return "nome novo vazio";
  }
  if (name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return "nome novo inválido";
  }
  return nullptr;
}

TFileOutcome Outcome(const TPlannedRename& item, TFileOutcome::TKind kind, std::string target,
                     std::string reason) {
  TFileOutcome outcome;
  outcome.entry = item.entry;
  outcome.target = std::move(target);
  outcome.kind = kind;
  outcome.reason = std::move(reason);
  return outcome;
}

namespace {

TFileOutcome FromResult(const TPlannedRename& item, const std::string& target, const TFsResult& result) {
  if (result.ok) {
    return Outcome(item, TFileOutcome::TKind::Changed, target, "");
  }
  return Outcome(item, TFileOutcome::TKind::Failed, target, RenameFailureText(result.error));
}

// The performer folders a plan moves into, each reached once through the list folder's
// descriptor: one that is there is entered (a real folder, or a link the rule follows) before the
// batch's journal is written, one that is missing is made at the first move into it. Every move
// goes into the folder entered, whatever its name leads to by then.
class TSubfolders {
 public:
  struct TSubfolder {
    TFd fd;
    TReach reach = TReach::Failed;
    int error = 0;         // errno when it could not be entered or made
    bool missing = false;  // not there when the plan was looked at: the batch makes it
    bool made = false;     // the batch made it
    bool tried = false;
  };

  explicit TSubfolders(int folder) : m_folder(folder) {}

  void Look(const TRenamePlan& plan) {
    for (const TPlannedRename& item : plan.items) {
      if (!item.skipReason.empty() || item.subfolder.empty() || BadNewNameReason(item.subfolder) != nullptr ||
          m_subfolders.count(item.subfolder) != 0) {
        continue;
      }
      TSubfolder& subfolder = m_subfolders[item.subfolder];
      struct stat st {};
      if (fstatat(m_folder, item.subfolder.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
        subfolder.missing = true;
      } else {
        Open(item.subfolder, subfolder, false);
      }
    }
  }

  // The subfolder a move goes into, made when it was missing; entered again when its descriptor
  // was given back for want of descriptors.
  TSubfolder& Enter(const std::string& name) {
    TSubfolder& subfolder = m_subfolders[name];
    if (!subfolder.tried || (!subfolder.fd.Valid() && IsOutOfDescriptors(subfolder.error))) {
      Open(name, subfolder, true);
    }
    return subfolder;
  }

  const TSubfolder* Find(const std::string& name) const {
    const auto it = m_subfolders.find(name);
    return it == m_subfolders.end() ? nullptr : &it->second;
  }

  bool AnyMade() const {
    return std::any_of(m_subfolders.begin(), m_subfolders.end(),
                       [](const auto& subfolder) { return subfolder.second.made; });
  }

 private:
  static bool IsOutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

  // A plan over thousands of performers may hold more folders than the process may hold open:
  // then the others are given back, to be entered again (and judged again) when a move needs them.
  void Open(const std::string& name, TSubfolder& subfolder, bool make) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      bool made = false;
      subfolder.fd = OpenSubfolderForChange(m_folder, name, make, made, subfolder.reach);
      subfolder.error = subfolder.fd.Valid() ? 0 : errno;
      subfolder.made = subfolder.made || made;
      subfolder.tried = true;
      if (!IsOutOfDescriptors(subfolder.error)) {
        return;
      }
      for (auto& [other, held] : m_subfolders) {
        if (held.fd.Valid()) {
          held.fd.Close();
          held.error = EMFILE;
        }
      }
    }
  }

  int m_folder;
  std::map<std::string, TSubfolder> m_subfolders;
};

// Whether the subfolder `name` of `folder`, entered as `subfolder`, is a real folder there and
// not a link: only then does "../" from inside it lead back to `folder`.
bool IsRealSubfolder(int folder, const std::string& name, int subfolder) {
  struct stat entry {};
  struct stat opened {};
  return fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(entry.st_mode) &&
         fstat(subfolder, &opened) == 0 && entry.st_dev == opened.st_dev && entry.st_ino == opened.st_ino;
}

// A relative symbolic link moved one folder down is made anew there with `linkTarget` (symlinkat
// never replaces a name), then the old one is removed.
TFsResult MoveRelativeLink(int folder, const std::string& entry, int subfolder,
                           const std::string& linkTarget) {
  if (symlinkat(linkTarget.c_str(), subfolder, entry.c_str()) != 0) {
    return {false, errno};
  }
  if (unlinkat(folder, entry.c_str(), 0) != 0) {
    const int error = errno;
    unlinkat(subfolder, entry.c_str(), 0);
    return {false, error};
  }
  return {true, 0};
}

// The target of the entry `name` of `folder` when it is a symbolic link with a relative target;
// nullopt for anything else.
std::optional<std::string> RelativeLinkTarget(int folder, const std::string& name) {
  std::optional<std::string> target = LinkTextAt(folder, name);
  return target && target->front() != '/' ? target : std::nullopt;
}

// Where each file the plan moves goes: entry -> subfolder.
using TPlannedMoves = std::map<std::string, std::string>;

// A link's target without a leading "./".
std::string PlainLinkTarget(const std::string& linkTarget) {
  return linkTarget.rfind("./", 0) == 0 ? linkTarget.substr(2) : linkTarget;
}

// The target a relative link gets in the subfolder: "../" before it, or, when it names a file of
// the list that the plan moves too, that file's new place.
std::string MovedLinkTarget(const std::string& linkTarget, const TPlannedMoves& moves) {
  const std::string name = PlainLinkTarget(linkTarget);
  const auto moved = moves.find(name);
  return moved == moves.end() ? LinkTargetOneFolderDown(linkTarget) : "../" + moved->second + "/" + name;
}

TFileOutcome Move(int folder, const TPlannedRename& item, TSubfolders& subfolders,
                  const TPlannedMoves& moves) {
  const std::string target = item.subfolder + "/" + item.entry;
  if (const char* bad = BadNewNameReason(item.subfolder)) {
    return Outcome(item, TFileOutcome::TKind::Failed, target, bad);
  }
  const TSubfolders::TSubfolder& subfolder = subfolders.Enter(item.subfolder);
  if (subfolder.reach == TReach::OthersLink) {
    return Outcome(item, TFileOutcome::TKind::Skipped, "", kOthersLinkReason);
  }
  if (!subfolder.fd.Valid()) {
    return Outcome(item, TFileOutcome::TKind::Failed, target,
                   subfolder.missing ? "não foi possível criar a pasta: " + RenameFailureText(subfolder.error)
                                     : RenameFailureText(subfolder.error));
  }
  if (const auto linkTarget = RelativeLinkTarget(folder, item.entry)) {
    // Through a subfolder that is itself a link, "../" would lead elsewhere: the link stays.
    if (!IsRealSubfolder(folder, item.subfolder, subfolder.fd.Get())) {
      return Outcome(item, TFileOutcome::TKind::Failed, target,
                     "link simbólico relativo não movido: a pasta de destino é um link");
    }
    return FromResult(
        item, target,
        MoveRelativeLink(folder, item.entry, subfolder.fd.Get(), MovedLinkTarget(*linkTarget, moves)));
  }
  return FromResult(item, target, RenameNoReplaceAt(folder, item.entry, subfolder.fd.Get(), item.entry));
}

TFileOutcome Rename(int folder, const TPlannedRename& item) {
  if (item.newName == item.entry) {
    return Outcome(item, TFileOutcome::TKind::Unchanged, item.newName, "");
  }
  if (const char* bad = BadNewNameReason(item.newName)) {
    return Outcome(item, TFileOutcome::TKind::Failed, item.newName, bad);
  }
  return FromResult(item, item.newName, RenameEntryAt(folder, item.entry, item.newName));
}

// A moved link was pointed at its target's new place; where that target's own move failed, the
// link is pointed back at the target where it stayed.
void RepointLinksToFilesThatStayed(const TPlannedMoves& moves, TSubfolders& subfolders,
                                   const TRunReport& report) {
  std::map<std::string, bool> failed;
  for (const auto& file : report.files) {
    failed[file.entry] = file.kind == TFileOutcome::TKind::Failed;
  }
  for (const auto& file : report.files) {
    const auto move = moves.find(file.entry);
    if (file.kind != TFileOutcome::TKind::Changed || move == moves.end()) {
      continue;
    }
    const TSubfolders::TSubfolder& subfolder = subfolders.Enter(move->second);
    if (!subfolder.fd.Valid()) {
      continue;
    }
    const int at = subfolder.fd.Get();
    const auto linkTarget = RelativeLinkTarget(at, file.entry);
    if (!linkTarget) {
      continue;
    }
    for (const auto& [name, subfolderName] : moves) {
      if (*linkTarget == "../" + subfolderName + "/" + name && failed[name]) {
        const std::string temporary = file.entry + ".quarn-link~";
        if (symlinkat(LinkTargetOneFolderDown(name).c_str(), at, temporary.c_str()) == 0 &&
            renameat(at, temporary.c_str(), at, file.entry.c_str()) != 0) {
          unlinkat(at, temporary.c_str(), 0);
        }
        break;
      }
    }
  }
}

// The journal of a folder's share of a plan: every file it renames or moves, and the folders it
// will make, named by their path from the plan's folder (`path`, "" for that folder itself). A
// file that would move into another user's link is left out: the run leaves it where it is. A
// relative link moved is made anew: its entry holds the link's text before and after. The journal
// says which renames were done ("marca-feitos"): `entries` gets each item's entry (or npos), the
// entries counted on from `added`.
void JournalPlan(const TRenamePlan& plan, const std::string& path, int folder, const TSubfolders& subfolders,
                 const TPlannedMoves& moves, TJournalBatch& batch, std::vector<std::size_t>& entries,
                 std::size_t& added) {
  std::vector<std::string>& madeFolders = batch.Journal().madeFolders;
  const std::string prefix = path.empty() ? std::string() : path + "/";
  const TFolderEntries files(plan.folder, folder);
  entries.assign(plan.items.size(), std::string::npos);
  for (const auto& item : plan.items) {
    if (!item.skipReason.empty()) {
      continue;
    }
    const bool move = !item.subfolder.empty();
    const std::string& checked = move ? item.subfolder : item.newName;
    if ((!move && item.newName == item.entry) || BadNewNameReason(checked) != nullptr) {
      continue;
    }
    if (move) {
      const TSubfolders::TSubfolder* subfolder = subfolders.Find(item.subfolder);
      if (subfolder == nullptr || subfolder->reach == TReach::OthersLink) {
        continue;
      }
      if (subfolder->missing &&
          std::find(madeFolders.begin(), madeFolders.end(), prefix + item.subfolder) == madeFolders.end()) {
        madeFolders.push_back(prefix + item.subfolder);
      }
    }
    TJournalEntry entry;
    if (files.RenameEntry(item.entry, move ? item.subfolder + "/" + item.entry : item.newName, entry)) {
      if (move && entry.IsLink() && entry.linkBefore.front() != '/') {
        entry.linkAfter = MovedLinkTarget(entry.linkBefore, moves);
      }
      entry.name.insert(0, prefix);
      entry.newName.insert(0, prefix);
      batch.Add(entry);
      entries[static_cast<std::size_t>(&item - plan.items.data())] = added++;
    }
  }
}

// One folder's share of a plan at work: the folder, reached from the plan's folder, and the
// performer folders its moves go into.
struct TShareRun {
  TFd fd;
  int error = 0;  // errno when the folder could not be reached
  TReach reach = TReach::Failed;
  std::unique_ptr<TSubfolders> subfolders;
  TPlannedMoves moves;
  std::vector<std::size_t> entries;  // the journal's entry of each item, or npos
};

// The outcome of an item of a share whose folder could not be reached.
TFileOutcome Unreached(const TPlannedRename& item, const TShareRun& run) {
  if (run.reach == TReach::OthersLink) {
    return Outcome(item, TFileOutcome::TKind::Skipped, "", kOthersLinkReason);
  }
  const bool move = !item.subfolder.empty();
  return Outcome(item, TFileOutcome::TKind::Failed, move ? item.subfolder + "/" + item.entry : item.newName,
                 (move ? "não foi possível criar a pasta: " : "") + RenameFailureText(run.error));
}

}  // namespace

bool IsFolderEntry(const std::string& entry) {
  return entry.size() >= 2 && entry.front() == '[' && entry.back() == ']';
}

std::vector<std::string> DescribePlan(const TRenamePlan& plan) {
  std::vector<std::string> lines;
  for (const auto& item : plan.items) {
    if (!item.skipReason.empty()) {
      continue;
    }
    if (!item.subfolder.empty()) {
      lines.push_back(DecodeName(item.entry) + " -> " + DecodeName(item.subfolder) + "/" +
                      DecodeName(item.entry.substr(FolderPartLength(item.entry))));
    } else if (item.newName != item.entry) {
      lines.push_back(DecodeName(item.entry) + " -> " + DecodeName(item.newName));
    }
  }
  return lines;
}

std::size_t FolderPartLength(const std::string& entry) {
  const std::size_t slash = entry.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

std::vector<TFolderShare> ShareByFolder(const TRenamePlan& plan) {
  std::vector<TFolderShare> shares;
  std::map<std::string, std::size_t> byPath;
  // A name of the share's folder: a new name or subfolder in another folder keeps its "/", which
  // the run then refuses.
  const auto strip = [](const std::string& name, std::size_t folderPart, const std::string& entry) {
    return folderPart != 0 && name.compare(0, folderPart, entry, 0, folderPart) == 0 ? name.substr(folderPart)
                                                                                     : name;
  };
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    const TPlannedRename& item = plan.items[i];
    const std::size_t folderPart = FolderPartLength(item.entry);
    const std::string path = item.entry.substr(0, folderPart == 0 ? 0 : folderPart - 1);
    const auto [at, added] = byPath.emplace(path, shares.size());
    if (added) {
      TFolderShare& share = shares.emplace_back();
      share.path = path;
      share.plan.folder = path.empty() ? plan.folder : JoinPath(plan.folder, path);
      share.plan.action = plan.action;
    }
    TFolderShare& share = shares[at->second];
    TPlannedRename bare = item;
    bare.entry = item.entry.substr(folderPart);
    bare.newName = strip(item.newName, folderPart, item.entry);
    bare.subfolder = item.subfolder.empty() ? std::string() : strip(item.subfolder, folderPart, item.entry);
    share.plan.items.push_back(std::move(bare));
    share.positions.push_back(i);
  }
  return shares;
}

TFileOutcome WithFolderPath(TFileOutcome outcome, const std::string& path) {
  if (!path.empty()) {
    outcome.entry.insert(0, path + "/");
    if (!outcome.target.empty()) {
      outcome.target.insert(0, path + "/");
    }
  }
  return outcome;
}

TRunReport ApplyRenamePlan(const TRenamePlan& plan, const TProgress& progress) {
  TRunReport report;
  const std::vector<TFolderShare> shares = ShareByFolder(plan);
  // Every file is reached through the folder opened here, once, and the folders below it that a
  // list over a tree names, each entered once through it.
  const TFd folder = OpenFolder(plan.folder);
  const int folderError = folder.Valid() ? 0 : errno;
  std::vector<TShareRun> runs(shares.size());
  for (std::size_t s = 0; s < shares.size(); ++s) {
    TShareRun& run = runs[s];
    if (!folder.Valid()) {
      run.error = folderError;
    } else if (shares[s].path.empty()) {
      run.fd = TFd(dup(folder.Get()));
      run.error = run.fd.Valid() ? 0 : errno;
      run.reach = TReach::Opened;
    } else {
      run.fd = OpenFolderBelowForChange(folder.Get(), shares[s].path, run.reach);
      run.error = run.fd.Valid() ? 0 : errno;
    }
    run.subfolders = std::make_unique<TSubfolders>(run.fd.Get());
    for (const auto& item : shares[s].plan.items) {
      if (item.skipReason.empty() && !item.subfolder.empty()) {
        run.moves.emplace(item.entry, item.subfolder);
      }
    }
    if (run.fd.Valid()) {
      run.subfolders->Look(shares[s].plan);
    }
  }
  // On disk before the first change, so that the batch can be taken back even after a crash; a
  // batch that could not be taken back does not run.
  TJournalBatch journal(plan.folder, plan.action.empty() ? "Renomear arquivos" : plan.action);
  if (journal.Enabled()) {
    journal.Journal().marksDone = true;
    journal.WriteAsAdded();
    std::size_t added = 0;
    for (std::size_t s = 0; s < shares.size(); ++s) {
      if (runs[s].fd.Valid()) {
        JournalPlan(shares[s].plan, shares[s].path, runs[s].fd.Get(), *runs[s].subfolders, runs[s].moves,
                    journal, runs[s].entries, added);
      }
    }
    if (!journal.Commit()) {
      report.journalError = journal.Error();
      return report;
    }
  }
  const int count = static_cast<int>(plan.items.size());
  report.files.resize(plan.items.size());
  int at = 0;
  for (std::size_t s = 0; s < shares.size(); ++s) {
    const TFolderShare& share = shares[s];
    TShareRun& run = runs[s];
    TRunReport shareReport;
    for (std::size_t i = 0; i < share.plan.items.size(); ++i) {
      const TPlannedRename& item = share.plan.items[i];
      if (!item.skipReason.empty()) {
        shareReport.files.push_back(Outcome(item, TFileOutcome::TKind::Skipped, "", item.skipReason));
      } else if (!run.fd.Valid()) {
        // A folder that cannot be entered: nothing can be renamed or made in it.
        shareReport.files.push_back(Unreached(item, run));
      } else if (!item.subfolder.empty()) {
        shareReport.files.push_back(Move(run.fd.Get(), item, *run.subfolders, run.moves));
      } else {
        shareReport.files.push_back(Rename(run.fd.Get(), item));
      }
      if (shareReport.files.back().kind == TFileOutcome::TKind::Changed && i < run.entries.size() &&
          run.entries[i] != std::string::npos) {
        journal.Journal().done.push_back(run.entries[i]);
      }
      if (progress) {
        progress(count - at);
      }
      ++at;
    }
    if (run.fd.Valid()) {
      RepointLinksToFilesThatStayed(run.moves, *run.subfolders, shareReport);
    }
    for (std::size_t i = 0; i < shareReport.files.size(); ++i) {
      report.files[share.positions[i]] = WithFolderPath(std::move(shareReport.files[i]), share.path);
    }
  }
  // A batch that changed nothing (every file failed or stayed) has nothing to take back.
  const bool anyMade =
      std::any_of(runs.begin(), runs.end(), [](const TShareRun& run) { return run.subfolders->AnyMade(); });
  if (!anyMade && !AnyChanged(report)) {
    journal.Withdraw();
  }
  return report;
}

std::string LinkTargetOneFolderDown(const std::string& linkTarget) {
  return "../" + PlainLinkTarget(linkTarget);
}

TFsResult RenameEntryAt(int folder, const std::string& entry, const std::string& newName) {
  const TNameChange change =
      SameNameIgnoringCase(entry, newName) ? TNameChange::CaseOnly : TNameChange::Other;
  return RenameNoReplaceAt(folder, entry, folder, newName, change);
}

std::string RenameFailureText(int error) {
  switch (error) {
    case EEXIST:
    case ENOTEMPTY:
      return "já existe um arquivo com o nome novo";
    case ENOENT:
      return "arquivo não encontrado";
    case EBUSY:
    case ETXTBSY:
      return "arquivo em uso";
    case EACCES:
    case EPERM:
    case EROFS:
      return "acesso negado";
    case EINVAL:
    case ENAMETOOLONG:
    case EILSEQ:
      return "nome recusado pelo sistema de arquivos";
    case ENOTDIR:
      return "a pasta de destino não pôde ser criada";
    case ENOSPC:
      return "disco cheio";
    case EXDEV:
      return "destino em outro sistema de arquivos";
    default:
      return "erro de E/S " + std::to_string(error);
  }
}
