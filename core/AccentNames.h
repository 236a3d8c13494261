// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names whose accents a wrong code page garbled, repaired (codec/AccentRepair.h): a renaming tool
// like the others, each new name in UTF-8, with the rule that explains it.

#include <map>
#include <string>

#include "core/RenameRun.h"

// The history's name of the batch.
inline constexpr const char* kAccentNamesAction = "Consertar acentos nos nomes";

struct TAccentNamesPlan {
  TRenamePlan plan;
  std::map<std::string, std::string> rules;  // entry -> the rule of its repair
};

// The plan over the list: an entry whose repair is sure gets its repaired name; every other entry
// keeps its own. Of an entry below the folder ("Sub/Pasta/Nome.mp3") only the last part is
// repaired: the folders stay as they are.
TAccentNamesPlan PlanAccentNames(const TToolInput& input);
