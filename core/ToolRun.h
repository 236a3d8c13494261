// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every tool run shares: the list it works on, the count-down, and what became of each file.

#include <functional>
#include <string>
#include <vector>

// The list as it stood when the run started.
struct TToolInput {
  std::string folder;
  std::vector<std::string> entries;
  // By position, when the folder was listed just before the run: true where the listing saw a
  // regular file, which the tag tools then open without a stat first. Empty when not known.
  std::vector<bool> listedRegular{};

  bool ListedRegular(std::size_t i) const { return i < listedRegular.size() && listedRegular[i]; }
};

// Called once per file with the number of files still counted as to do (N - i).
using TProgress = std::function<void(int remaining)>;

struct TFileOutcome {
  enum class TKind { Changed, Unchanged, Skipped, Failed };
  std::string entry;   // the listed name
  std::string target;  // the new name, folder or report, when there is one
  TKind kind = TKind::Unchanged;
  std::string reason;  // why it failed or was skipped, in Portuguese
};

struct TRunReport {
  std::vector<TFileOutcome> files;
  bool stoppedByError = false;  // a report file could not be written
  int errorCode = 0;            // the program's I/O error code then
  std::string errorPath;
  std::vector<std::string> written;  // report files written
  // An errno: the batch's history could not be written, so the batch was given up before its
  // first change (files is empty). JournalFailureText (Journal.h) says it.
  int journalError = 0;

  int Failures() const {
    int n = 0;
    for (const auto& f : files) {
      n += f.kind == TFileOutcome::TKind::Failed ? 1 : 0;
    }
    return n;
  }
};

// Whether any file of the run changed: a batch where none did is not kept in the history.
inline bool AnyChanged(const TRunReport& report) {
  for (const auto& f : report.files) {
    if (f.kind == TFileOutcome::TKind::Changed) {
      return true;
    }
  }
  return false;
}
