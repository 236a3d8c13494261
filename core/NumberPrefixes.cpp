// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/NumberPrefixes.h"

#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>

std::uint32_t PrefixSeedNow() {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  constexpr long long kDay = 24LL * 60 * 60 * 1000;
  // The count is negative only for a clock set before 1970; adding a day before the second modulo
  // keeps the result in 0..86399999, which fits in 32 bits.
  return static_cast<std::uint32_t>(((sinceEpoch % kDay) + kDay) % kDay);
}

std::vector<std::int32_t> DrawPrefixNumbers(int n, std::uint32_t seed, const TProgress& progress) {
  // A count of zero or less gives an empty table and no progress calls.
  std::vector<std::int32_t> numbers(static_cast<std::size_t>(n > 0 ? n : 0));
  std::iota(numbers.begin(), numbers.end(), 1);
  std::mt19937 generator(seed);
  for (int j = 0; j < n; ++j) {
    // Slot j takes one of the numbers not yet placed, every one equally likely.
    std::uniform_int_distribution<int> pick(j, n - 1);
    // The pick may be j itself, so a number can keep its slot; progress counts down from n to 1.
    std::swap(numbers[static_cast<std::size_t>(j)], numbers[static_cast<std::size_t>(pick(generator))]);
    if (progress) {
      progress(n - j);
    }
  }
  return numbers;
}

std::vector<std::int32_t> DrawPrefixNumbersPerFolder(const std::vector<std::string>& entries,
                                                     std::uint32_t seed, const TProgress& progress) {
  const int n = static_cast<int>(entries.size());
  std::vector<std::int32_t> numbers(entries.size());
  std::mt19937 generator(seed);
  int first = 0;
  // Each pass takes one run of consecutive entries that share the first entry's folder part:
  // "a/x", "a/y", "b/z" give runs [0,2) and [2,3), numbered from {1,2} and {1}.
  while (first < n) {
    // The entries of one folder follow one another in a list over a tree.
    const std::string& firstEntry = entries[static_cast<std::size_t>(first)];
    const std::string_view folder(firstEntry.data(), FolderPartLength(firstEntry));
    int end = first + 1;
    while (end < n &&
           std::string_view(entries[static_cast<std::size_t>(end)])
                   .substr(0, FolderPartLength(entries[static_cast<std::size_t>(end)])) == folder) {
      ++end;
    }
    // Every run restarts at 1, while the generator carries on from the previous run, so one seed
    // fixes the whole table.
    std::iota(numbers.begin() + first, numbers.begin() + end, 1);
    for (int j = first; j < end; ++j) {
      std::uniform_int_distribution<int> pick(j, end - 1);
      std::swap(numbers[static_cast<std::size_t>(j)], numbers[static_cast<std::size_t>(pick(generator))]);
      if (progress) {
        // Progress counts over the whole list, from n down to 1, not per folder.
        progress(n - j);
      }
    }
    first = end;
  }
  return numbers;
}

std::string PrefixText(std::int32_t number) {
  char text[16];
  // Seven gives "0007 " and 12345 gives "12345 "; sixteen bytes hold any 32-bit value with its
  // sign, the space and the terminator.
  std::snprintf(text, sizeof text, "%04d ", static_cast<int>(number));
  return text;
}

TRenamePlan PlanAddPrefixes(const TToolInput& input, const std::vector<std::int32_t>& numbers) {
  // An identity plan supplies the items and their skip reasons; only items that are not skipped
  // get a new name, though skipped ones still use up the number at their index.
  TRenamePlan plan = PlanRenames(input, [](const std::string& entry) { return entry; });
  // Entry i takes the number of slot i, whatever its kind, as the draw numbers positions.
  for (std::size_t i = 0; i < plan.items.size() && i < numbers.size(); ++i) {
    TPlannedRename& item = plan.items[i];
    if (item.skipReason.empty()) {
      const std::size_t folderPart = FolderPartLength(item.entry);
      // The prefix goes after the folder part, so number 7 turns "sub/a.mp3" into "sub/0007
      // a.mp3".
      item.newName =
          item.entry.substr(0, folderPart) + PrefixText(numbers[i]) + item.entry.substr(folderPart);
    }
  }
  plan.action = "Gerar 0000 antes";
  return plan;
}

std::string WithoutNumberPrefix(const std::string& name) {
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') {
    ++digits;
  }
  // Fewer than four digits, no space after them, or a name made only of digits leaves it
  // unchanged: "0042 a.mp3" gives "a.mp3", while "123 a.mp3" stays.
  if (digits >= 4 && digits < name.size() && name[digits] == ' ') {
    return name.substr(digits + 1);
  }
  return name;
}

TRenamePlan PlanRemovePrefixes(const TToolInput& input) {
  TRenamePlan plan = PlanRenames(input, WithoutNumberPrefix);
  plan.action = "Apagar 0000 antes";
  return plan;
}
