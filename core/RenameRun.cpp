#include "core/RenameRun.h"

#include <sys/stat.h>

#include <cerrno>

#include "fsys/Rename.h"
#include "text/NameText.h"

namespace {

// A new name that stays a plain name inside the list's folder.
const char* BadNameReason(const std::string& name) {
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

TFileOutcome FromResult(const TPlannedRename& item, const std::string& target, const TFsResult& result) {
  if (result.ok) {
    return Outcome(item, TFileOutcome::TKind::Changed, target, "");
  }
  return Outcome(item, TFileOutcome::TKind::Failed, target, RenameFailureText(result.error));
}

TFileOutcome Move(const std::string& folder, const TPlannedRename& item) {
  const std::string target = item.subfolder + "/" + item.entry;
  if (const char* bad = BadNameReason(item.subfolder)) {
    return Outcome(item, TFileOutcome::TKind::Failed, target, bad);
  }
  const std::string subfolderPath = JoinPath(folder, item.subfolder);
  struct stat st {};
  if (stat(subfolderPath.c_str(), &st) != 0) {
    // A folder that cannot be made shows in the move that follows.
    mkdir(subfolderPath.c_str(), 0777);
  }
  return FromResult(item, target,
                    RenameNoReplace(JoinPath(folder, item.entry), JoinPath(subfolderPath, item.entry)));
}

TFileOutcome Rename(const std::string& folder, const TPlannedRename& item) {
  if (item.newName == item.entry) {
    return Outcome(item, TFileOutcome::TKind::Unchanged, item.newName, "");
  }
  if (const char* bad = BadNameReason(item.newName)) {
    return Outcome(item, TFileOutcome::TKind::Failed, item.newName, bad);
  }
  return FromResult(item, item.newName, RenameEntry(folder, item.entry, item.newName));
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
  const int count = static_cast<int>(plan.items.size());
  for (int i = 0; i < count; ++i) {
    const TPlannedRename& item = plan.items[static_cast<std::size_t>(i)];
    if (!item.skipReason.empty()) {
      report.files.push_back(Outcome(item, TFileOutcome::TKind::Skipped, "", item.skipReason));
    } else if (!item.subfolder.empty()) {
      report.files.push_back(Move(plan.folder, item));
    } else {
      report.files.push_back(Rename(plan.folder, item));
    }
    if (progress) {
      progress(count - i);
    }
  }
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
