// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Recovery.h"

#include <iterator>

#include "fsys/InterruptedRename.h"
#include "fsys/Paths.h"
#include "store/InPlaceWrite.h"
#include "store/Rebuild.h"

namespace {

void Add(TRecoveryReport& report, const TLeftoverRename& leftover) {
  TRecoveredFile file;
  file.folder = leftover.folder;
  file.name = leftover.name;
  file.leftover = leftover.restored ? std::string() : leftover.leftover;
  file.restored = leftover.restored;
  file.error = leftover.error;
  report.files.push_back(std::move(file));
}

void SplitPath(const std::string& path, TRecoveredFile& file) {
  const auto slash = path.rfind('/');
  file.folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  file.name = path.substr(slash + 1);
}

// Content first: a copy into a hard-linked file goes before anything reads it again.
void FinishRebuilds(TRecoveryReport& report) {
  const TRebuildRecovery done = RecoverRebuildRecords();
  for (const std::string& path : done.finished) {
    TRecoveredFile file;
    SplitPath(path, file);
    file.restored = true;
    report.files.push_back(std::move(file));
  }
  for (const auto& [path, error] : done.failed) {
    TRecoveredFile file;
    SplitPath(path, file);
    file.leftover = file.name;
    file.error = error;
    report.files.push_back(std::move(file));
  }
  report.waiting += done.waiting;
}

// In-place tag writes cut short: every file still as the write left it gets its new bytes.
void FinishInPlaceWrites(TRecoveryReport& report) {
  for (const TRecoveredWrite& done : RecoverInPlaceWrites()) {
    if (!done.finished) {
      continue;
    }
    TRecoveredFile file;
    SplitPath(done.path, file);
    file.restored = true;
    report.files.push_back(std::move(file));
  }
}

void FinishRenames(TRecoveryReport& report) {
  const TRenameRecovery done = RecoverRenameRecords();
  for (const TLeftoverRename& leftover : done.leftovers) {
    Add(report, leftover);
  }
  report.waiting += done.waiting;
}

// Undos and redos last: each of their files is whole again by then, and is looked at afresh.
void FinishUndos(TRecoveryReport& report) { report.undos = FinishInterruptedUndos({}, report.waiting); }

// Each kind of record, in the order they are finished.
using TRecoveryStep = void (*)(TRecoveryReport&);
constexpr TRecoveryStep kSteps[] = {FinishInPlaceWrites, FinishRebuilds, FinishRenames, FinishUndos};

}  // namespace

TRecoveryReport RecoverInterruptedWork(const std::string& listedFolder) {
  TRecoveryReport report;
  for (const TRecoveryStep step : kSteps) {
    step(report);
  }
  if (!listedFolder.empty()) {
    TRecoveryReport listed = RecoverListedFolder(listedFolder);
    report.files.insert(report.files.end(), std::make_move_iterator(listed.files.begin()),
                        std::make_move_iterator(listed.files.end()));
  }
  return report;
}

TRecoveryReport RecoverListedFolder(const std::string& listedFolder) {
  TRecoveryReport report;
  for (const TLeftoverRename& leftover : RecoverInterruptedRenames(FullFolder(listedFolder))) {
    Add(report, leftover);
  }
  return report;
}
