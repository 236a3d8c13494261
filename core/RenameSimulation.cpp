// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RenameSimulation.h"

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "codec/Utf8.h"
#include "fsys/Reach.h"
#include "text/NameText.h"

namespace {

constexpr long kMsdosMagic = 0x4d44;      // vfat
constexpr long kExfatMagic = 0x2011BAB0;  // the kernel's exFAT

// Compares device and inode as lstat gives them, so a link is compared as itself and not as the
// file it leads to; false when either name cannot be looked at.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat infoA {};
  struct stat infoB {};
  return lstat(a.c_str(), &infoA) == 0 && lstat(b.c_str(), &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
         infoA.st_ino == infoB.st_ino;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// The last part of "subfolder/name".
std::string LastPart(const std::string& name) {
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Only the first byte of the link's text is read: any text not starting with "/" counts as
// relative, as the run's own check treats it.
bool IsRelativeLink(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    return false;
  }
  char first = '\0';
  return readlink(path.c_str(), &first, 1) == 1 && first != '/';
}

// An error of 0 means the simulated rename would go through, giving Changed; any errno becomes
// Failed with its Portuguese reason.
TFileOutcome FromError(const TPlannedRename& item, const std::string& target, int error) {
  if (error == 0) {
    return Outcome(item, TFileOutcome::TKind::Changed, target, "");
  }
  return Outcome(item, TFileOutcome::TKind::Failed, target, RenameFailureText(error));
}

// `folderFd`: the list folder, open to judge its subfolders as the run will.
TFileOutcome SimulateMove(const std::string& folder, int folderFd, const TPlannedRename& item,
                          TSimulatedFolder& simulated) {
  const std::string target = item.subfolder + "/" + item.entry;
  if (const char* bad = BadNewNameReason(item.subfolder)) {
    return Outcome(item, TFileOutcome::TKind::Failed, target, bad);
  }
  // With a descriptor below 0 the link rule is not judged, and the move is judged by path alone.
  if (folderFd >= 0 && JudgeEntryForChange(folderFd, item.subfolder) == TReach::OthersLink) {
    return Outcome(item, TFileOutcome::TKind::Skipped, "", kOthersLinkReason);
  }
  const std::string subfolderPath = JoinPath(folder, item.subfolder);
  struct stat st {};
  const bool exists = lstat(subfolderPath.c_str(), &st) == 0;
  // A subfolder that is there but not a folder must at least lead to one, or the move fails as
  // ENOTDIR. Through such a link a relative link cannot move, as in the run. A missing subfolder
  // passes: the run would make it.
  if (exists && !S_ISDIR(st.st_mode)) {
    struct stat followed {};
    if (stat(subfolderPath.c_str(), &followed) != 0 || !S_ISDIR(followed.st_mode)) {
      return FromError(item, target, ENOTDIR);
    }
    if (IsRelativeLink(JoinPath(folder, item.entry))) {
      return Outcome(item, TFileOutcome::TKind::Failed, target,
                     "link simbólico relativo não movido: a pasta de destino é um link");
    }
  }
  // The simulated name is "subfolder/entry", so files moved into one subfolder meet each other
  // under that path.
  return FromError(item, target, simulated.Rename(item.entry, target));
}

TFileOutcome SimulateRename(const TPlannedRename& item, TSimulatedFolder& simulated) {
  // The same order of checks as the run: unchanged, then a refused name, then the rename itself.
  if (item.newName == item.entry) {
    return Outcome(item, TFileOutcome::TKind::Unchanged, item.newName, "");
  }
  if (const char* bad = BadNewNameReason(item.newName)) {
    return Outcome(item, TFileOutcome::TKind::Failed, item.newName, bad);
  }
  return FromError(item, item.newName, simulated.Rename(item.entry, item.newName));
}

}  // namespace

TSimulatedFolder::TSimulatedFolder(std::string folder) : m_folder(std::move(folder)) {}

std::string TSimulatedFolder::Key(const std::string& name) {
  // Worked out once, from the first name asked about; a negative value means not yet known. From
  // "a.mp3" the other spelling is "A.MP3": if both lead to the same inode, keys are folded names.
  // A name with no letter case gives no other spelling and the folder counts as case sensitive.
  if (m_ignoresCase < 0) {
    // The folder tells by a name of its own: another spelling of it that leads to the same file.
    const std::string other = ToUpperName(name) != name ? ToUpperName(name) : ToLowerName(name);
    m_ignoresCase = other != name && SameFile(JoinPath(m_folder, name), JoinPath(m_folder, other)) ? 1 : 0;
  }
  if (m_ignoresCase == 0) {
    return name;
  }
  std::string key;
  for (const char32_t ch : FoldedChars(name)) {
    AppendUtf8(key, ch);
  }
  return key;
}

int TSimulatedFolder::RefusedName(const std::string& name) const {
  const std::string last = LastPart(name);
  // Only the last part is checked; when pathconf gives no limit, 255 is used.
  const long nameMax = pathconf(m_folder.c_str(), _PC_NAME_MAX);
  if (last.size() > static_cast<std::size_t>(nameMax > 0 ? nameMax : 255)) {
    return ENAMETOOLONG;
  }
  struct statfs fs {};
  if (statfs(m_folder.c_str(), &fs) == 0 &&
      (static_cast<long>(fs.f_type) == kMsdosMagic || static_cast<long>(fs.f_type) == kExfatMagic)) {
    // FAT and exFAT refuse these characters in a name.
    for (const char c : last) {
      if (static_cast<unsigned char>(c) < 0x20 ||
          std::string_view("\"*:<>?\\|").find(c) != std::string_view::npos) {
        return EINVAL;
      }
    }
  }
  return 0;
}

int TSimulatedFolder::Rename(const std::string& from, const std::string& to) {
  // The errno of a folder that cannot be written or searched stands for each of its renames.
  if (access(m_folder.c_str(), W_OK | X_OK) != 0) {
    return errno;
  }
  if (const int refused = RefusedName(to)) {
    return refused;
  }
  const std::string fromKey = Key(from);
  const std::string toKey = Key(to);
  const std::string target = JoinPath(m_folder, to);
  // A name is taken when an earlier item already took it, or when it is on disk, not freed by an
  // earlier item, and not the very file being renamed (a case-only change). In list order, for "b
  // -> c" then "a -> b", "b" is freed first and "a" gets it; in the other order "a -> b" fails
  // with EEXIST.
  const bool taken = m_taken.count(toKey) != 0 || (m_freed.count(toKey) == 0 && Exists(target) &&
                                                   !SameFile(JoinPath(m_folder, from), target));
  if (taken) {
    return EEXIST;
  }
  // The old name is freed for later items, and the new one leaves the freed set.
  m_taken.erase(fromKey);
  m_freed.insert(fromKey);
  m_taken.insert(toKey);
  m_freed.erase(toKey);
  return 0;
}

TRunReport SimulateRenamePlan(const TRenamePlan& plan) {
  TRunReport report;
  report.files.resize(plan.items.size());
  const TFd root = OpenFolder(plan.folder);
  for (const TFolderShare& share : ShareByFolder(plan)) {
    TSimulatedFolder simulated(share.plan.folder);
    // A folder below the plan's is judged as the run will reach it.
    TReach reach = TReach::Opened;
    // The list's folder itself, or any folder when the root could not be opened, is opened by
    // path, and `reach` stays Opened.
    const TFd folder = share.path.empty() || !root.Valid()
                           ? OpenFolder(share.plan.folder)
                           : OpenFolderBelowForChange(root.Get(), share.path, reach);
    // Read at once, before anything else can change errno; it only matters when the folder is not
    // valid.
    const int error = errno;
    for (std::size_t i = 0; i < share.plan.items.size(); ++i) {
      const TPlannedRename& item = share.plan.items[i];
      TFileOutcome outcome;
      if (!item.skipReason.empty()) {
        outcome = Outcome(item, TFileOutcome::TKind::Skipped, "", item.skipReason);
      } else if (reach == TReach::OthersLink) {
        outcome = Outcome(item, TFileOutcome::TKind::Skipped, "", kOthersLinkReason);
      } else if (!share.path.empty() && !folder.Valid()) {
        outcome = Outcome(item, TFileOutcome::TKind::Failed, item.newName, RenameFailureText(error));
      } else if (!item.subfolder.empty()) {
        outcome = SimulateMove(share.plan.folder, folder.Get(), item, simulated);
      } else {
        outcome = SimulateRename(item, simulated);
      }
      // Each outcome goes back to its item's place in the whole plan, named by its path from the
      // plan's folder.
      report.files[share.positions[i]] = WithFolderPath(std::move(outcome), share.path);
    }
  }
  return report;
}
