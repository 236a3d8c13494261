// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Gerar 0000 antes" and "Apagar 0000 antes": random number prefixes that shuffle the list, and
// their removal.

#include <cstdint>
#include <string>
#include <vector>

#include "core/RenameRun.h"

// The seed of a draw: the time of day in universal time, in milliseconds since midnight.
std::uint32_t PrefixSeedNow();

// A uniform random order of 1..n (Fisher-Yates from `seed`). Calls `progress` with n - j once
// while slot j is drawn.
std::vector<std::int32_t> DrawPrefixNumbers(int n, std::uint32_t seed, const TProgress& progress);

// A draw for each folder of a list over a tree on its own: the entries of each folder take a
// uniform random order of 1..(that folder's count), every draw from one generator seeded `seed`.
std::vector<std::int32_t> DrawPrefixNumbersPerFolder(const std::vector<std::string>& entries,
                                                     std::uint32_t seed, const TProgress& progress);

// The number padded with zeros to four digits (10000 and up keep all their digits) and a space.
std::string PrefixText(std::int32_t number);

// Entry i gets the prefix of numbers[i]; entries past the table stay.
TRenamePlan PlanAddPrefixes(const TToolInput& input, const std::vector<std::int32_t>& numbers);

// The name without its number prefix: four or more leading digits and the one space after them.
// A name without such a prefix is returned as it is.
std::string WithoutNumberPrefix(const std::string& name);

TRenamePlan PlanRemovePrefixes(const TToolInput& input);
