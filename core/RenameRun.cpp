#include "core/RenameRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>

#include "core/Journal.h"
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

// A relative symbolic link moved one folder down is made anew there with `linkTarget` (symlink
// never replaces a name), then the old one is removed.
TFsResult MoveRelativeLink(const std::string& from, const std::string& to, const std::string& linkTarget) {
  if (symlink(linkTarget.c_str(), to.c_str()) != 0) {
    return {false, errno};
  }
  if (unlink(from.c_str()) != 0) {
    const int error = errno;
    unlink(to.c_str());
    return {false, error};
  }
  return {true, 0};
}

// The target of a symbolic link with a relative target; nullopt for anything else.
std::optional<std::string> RelativeLinkTarget(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    return std::nullopt;
  }
  std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
  const ssize_t length = readlink(path.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
    return std::nullopt;
  }
  target.resize(static_cast<std::size_t>(length));
  if (target.front() == '/') {
    return std::nullopt;
  }
  return target;
}

// Where each file the plan moves goes: entry -> subfolder.
using TPlannedMoves = std::map<std::string, std::string>;

// The target a relative link gets in the subfolder: "../" before it, or, when it names a file of
// the list that the plan moves too, that file's new place.
std::string MovedLinkTarget(const std::string& linkTarget, const TPlannedMoves& moves) {
  const std::string name = linkTarget.rfind("./", 0) == 0 ? linkTarget.substr(2) : linkTarget;
  const auto moved = moves.find(name);
  return moved == moves.end() ? "../" + linkTarget : "../" + moved->second + "/" + name;
}

TFileOutcome Move(const std::string& folder, const TPlannedRename& item, const TPlannedMoves& moves) {
  const std::string target = item.subfolder + "/" + item.entry;
  if (const char* bad = BadNewNameReason(item.subfolder)) {
    return Outcome(item, TFileOutcome::TKind::Failed, target, bad);
  }
  const std::string subfolderPath = JoinPath(folder, item.subfolder);
  struct stat st {};
  if (lstat(subfolderPath.c_str(), &st) != 0 && mkdir(subfolderPath.c_str(), 0777) != 0 && errno != EEXIST) {
    return Outcome(item, TFileOutcome::TKind::Failed, target,
                   "não foi possível criar a pasta: " + RenameFailureText(errno));
  }
  const std::string from = JoinPath(folder, item.entry);
  const std::string to = JoinPath(subfolderPath, item.entry);
  if (const auto linkTarget = RelativeLinkTarget(from)) {
    // Through a subfolder that is itself a link, "../" would lead elsewhere: the link stays.
    if (lstat(subfolderPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return Outcome(item, TFileOutcome::TKind::Failed, target,
                     "link simbólico relativo não movido: a pasta de destino é um link");
    }
    return FromResult(item, target, MoveRelativeLink(from, to, MovedLinkTarget(*linkTarget, moves)));
  }
  return FromResult(item, target, RenameNoReplace(from, to));
}

TFileOutcome Rename(const std::string& folder, const TPlannedRename& item) {
  if (item.newName == item.entry) {
    return Outcome(item, TFileOutcome::TKind::Unchanged, item.newName, "");
  }
  if (const char* bad = BadNewNameReason(item.newName)) {
    return Outcome(item, TFileOutcome::TKind::Failed, item.newName, bad);
  }
  return FromResult(item, item.newName, RenameEntry(folder, item.entry, item.newName));
}

// A moved link was pointed at its target's new place; where that target's own move failed, the
// link is pointed back at the target where it stayed.
void RepointLinksToFilesThatStayed(const TRenamePlan& plan, const TPlannedMoves& moves,
                                   const TRunReport& report) {
  std::map<std::string, bool> failed;
  for (const auto& file : report.files) {
    failed[file.entry] = file.kind == TFileOutcome::TKind::Failed;
  }
  for (const auto& file : report.files) {
    if (file.kind != TFileOutcome::TKind::Changed || moves.count(file.entry) == 0) {
      continue;
    }
    const std::string path = JoinPath(plan.folder, file.target);
    const auto linkTarget = RelativeLinkTarget(path);
    if (!linkTarget) {
      continue;
    }
    for (const auto& [name, subfolder] : moves) {
      if (*linkTarget == "../" + subfolder + "/" + name && failed[name]) {
        const std::string temporary = path + ".quarn-link~";
        if (symlink(("../" + name).c_str(), temporary.c_str()) == 0 &&
            rename(temporary.c_str(), path.c_str()) != 0) {
          unlink(temporary.c_str());
        }
        break;
      }
    }
  }
}

// The journal of a plan: every file it renames or moves, and the folders it will make.
void JournalPlan(const TRenamePlan& plan, TJournalBatch& batch) {
  std::vector<std::string>& madeFolders = batch.Journal().madeFolders;
  const TFolderEntries files(plan.folder);
  batch.WriteAsAdded();
  for (const auto& item : plan.items) {
    if (!item.skipReason.empty()) {
      continue;
    }
    const bool move = !item.subfolder.empty();
    const std::string& checked = move ? item.subfolder : item.newName;
    if ((!move && item.newName == item.entry) || BadNewNameReason(checked) != nullptr) {
      continue;
    }
    if (move && std::find(madeFolders.begin(), madeFolders.end(), item.subfolder) == madeFolders.end()) {
      struct stat st {};
      if (lstat(JoinPath(plan.folder, item.subfolder).c_str(), &st) != 0) {
        madeFolders.push_back(item.subfolder);
      }
    }
    TJournalEntry entry;
    if (files.RenameEntry(item.entry, move ? item.subfolder + "/" + item.entry : item.newName, entry)) {
      batch.Add(entry);
    }
  }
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
                      DecodeName(item.entry));
    } else if (item.newName != item.entry) {
      lines.push_back(DecodeName(item.entry) + " -> " + DecodeName(item.newName));
    }
  }
  return lines;
}

TRunReport ApplyRenamePlan(const TRenamePlan& plan, const TProgress& progress) {
  TRunReport report;
  TPlannedMoves moves;
  for (const auto& item : plan.items) {
    if (item.skipReason.empty() && !item.subfolder.empty()) {
      moves.emplace(item.entry, item.subfolder);
    }
  }
  // On disk before the first change, so that the batch can be taken back even after a crash; a
  // batch that could not be taken back does not run.
  TJournalBatch journal(plan.folder, plan.action.empty() ? "Renomear arquivos" : plan.action);
  if (journal.Enabled()) {
    JournalPlan(plan, journal);
    if (!journal.Commit()) {
      report.journalError = journal.Error();
      return report;
    }
  }
  const int count = static_cast<int>(plan.items.size());
  for (int i = 0; i < count; ++i) {
    const TPlannedRename& item = plan.items[static_cast<std::size_t>(i)];
    if (!item.skipReason.empty()) {
      report.files.push_back(Outcome(item, TFileOutcome::TKind::Skipped, "", item.skipReason));
    } else if (!item.subfolder.empty()) {
      report.files.push_back(Move(plan.folder, item, moves));
    } else {
      report.files.push_back(Rename(plan.folder, item));
    }
    if (progress) {
      progress(count - i);
    }
  }
  RepointLinksToFilesThatStayed(plan, moves, report);
  return report;
}

TFsResult RenameEntry(const std::string& folder, const std::string& entry, const std::string& newName) {
  const TNameChange change =
      SameNameIgnoringCase(entry, newName) ? TNameChange::CaseOnly : TNameChange::Other;
  return RenameNoReplace(JoinPath(folder, entry), JoinPath(folder, newName), change);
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
