// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Comparar Tags": pairs of listed files whose tags hold the same title, performer and album,
// in "Duplicidades.txt" in the list's folder.

#include <string>
#include <vector>

#include "core/ToolRun.h"
#include "id3/ID3v1.h"
#include "id3/ID3v2.h"

inline constexpr char kDuplicateReport[] = "Duplicidades.txt";

struct TDuplicateOptions {
  bool v1 = true;  // CheckBox6
  bool v2 = true;  // CheckBox7
};

struct TDuplicatePair {
  int first = 0;    // the earlier position
  int second = 0;   // the later position
  bool v2 = false;  // matched in version 2 (else version 1)

  bool operator==(const TDuplicatePair&) const = default;
};

// The comparison key of a tag: title, performer and album joined with nothing between them;
// empty when the tag was not read or is not present.
std::string DuplicateKey(bool read, const TID3v1& tag);
std::string DuplicateKey(bool read, const TID3v2& tag);
// Appends a key to `keys` without a string of its own; two keys are equal exactly when their
// DuplicateKey texts are (a version 1 key is kept in the tag's Windows-1252 bytes).
void AppendDuplicateKey(bool read, const TID3v1& tag, std::string& keys);
void AppendDuplicateKey(bool read, const TID3v2& tag, std::string& keys);

// Every pair (i < j) whose keys for a chosen version are equal and not empty, ordered by i, then
// by j, the version 1 pair before the version 2 pair. `keysV1` and `keysV2` are indexed by
// position; the one of a version not chosen may be empty.
std::vector<TDuplicatePair> FindDuplicatePairs(const std::vector<std::string>& keysV1,
                                               const std::vector<std::string>& keysV2,
                                               const TDuplicateOptions& options);

// Reads each file's keys once (calling `progress` with N - i before file i), then writes one block
// per pair: the earlier name, the later name, an empty line. A report that cannot be created or
// written stops the run; what was written stays.
TRunReport DuplicateTags(const TToolInput& input, const TDuplicateOptions& options, const TProgress& progress,
                         TID3v1& tagV1, TID3v2& tagV2);
