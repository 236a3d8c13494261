#include "core/RenameFromTags.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "core/RenameRun.h"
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

bool SameFile(const std::string& a, const std::string& b) {
  struct stat infoA {};
  struct stat infoB {};
  return stat(a.c_str(), &infoA) == 0 && stat(b.c_str(), &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
         infoA.st_ino == infoB.st_ino;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// What --simular needs to foresee clashes: names taken and names freed by the renames before.
class TSimulatedFolder {
 public:
  explicit TSimulatedFolder(const std::string& folder) : m_folder(folder) {}

  bool Taken(const std::string& from, const std::string& to) const {
    if (m_taken.count(to) != 0) {
      return true;
    }
    const std::string target = JoinPath(m_folder, to);
    return m_freed.count(to) == 0 && Exists(target) && !SameFile(JoinPath(m_folder, from), target);
  }
  void Rename(const std::string& from, const std::string& to) {
    m_taken.erase(from);
    m_freed.insert(from);
    m_taken.insert(to);
    m_freed.erase(to);
  }

 private:
  std::string m_folder;
  std::set<std::string> m_taken;
  std::set<std::string> m_freed;
};

std::string ClashReason(const std::string& newName) {
  return "já existe um arquivo chamado \"" + newName + "\"";
}

TFileOutcome Rename(const std::string& folder, const std::string& entry, const std::string& newName,
                    bool simulate, TSimulatedFolder& simulated) {
  using TKind = TFileOutcome::TKind;
  if (simulate) {
    if (simulated.Taken(entry, newName)) {
      return Outcome(entry, TKind::Failed, ClashReason(newName), newName);
    }
    simulated.Rename(entry, newName);
    return Outcome(entry, TKind::Changed, "", newName);
  }
  const TFsResult result = RenameEntry(folder, entry, newName);
  if (result.ok) {
    return Outcome(entry, TKind::Changed, "", newName);
  }
  return Outcome(
      entry, TKind::Failed,
      result.error == EEXIST ? ClashReason(newName) : "não foi possível renomear para \"" + newName + "\"",
      newName);
}

// One file: its tag read, its new name made and checked, the file renamed within its folder.
TFileOutcome RenameOne(const std::string& folder, const std::string& entry,
                       const TRenameFromTagsOptions& options, TID3v1& tag, TSimulatedFolder& simulated) {
  using TKind = TFileOutcome::TKind;
  if (!tag.LoadTag(JoinPath(folder, entry)) || !tag.Present()) {
    return Outcome(entry, TKind::Skipped, "sem tag v1");
  }
  // A name made from tags is UTF-8, whatever encoding the old name had.
  const std::string newName = NameFromTags(tag.Artist(), tag.Album(), tag.Title(), options);
  if (newName == entry) {
    return Outcome(entry, TKind::Unchanged, "", newName);
  }
  if (!IsPlainName(newName)) {
    std::string shown = newName;
    std::replace(shown.begin(), shown.end(), '\0', '?');
    return Outcome(entry, TKind::Failed, "nome inválido: \"" + shown + "\"", newName);
  }
  return Rename(folder, entry, newName, options.simulate, simulated);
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
  const int count = static_cast<int>(input.entries.size());
  report.files.reserve(input.entries.size());
  for (int i = 0; i < count; ++i) {
    const std::string& entry = input.entries[static_cast<std::size_t>(i)];
    report.files.push_back(RenameOne(input.folder, entry, options, tagV1, simulated));
    if (progress) {
      progress(count - i);
    }
  }
  return report;
}
