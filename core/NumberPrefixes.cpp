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
  return static_cast<std::uint32_t>(((sinceEpoch % kDay) + kDay) % kDay);
}

std::vector<std::int32_t> DrawPrefixNumbers(int n, std::uint32_t seed, const TProgress& progress) {
  std::vector<std::int32_t> numbers(static_cast<std::size_t>(n > 0 ? n : 0));
  std::iota(numbers.begin(), numbers.end(), 1);
  std::mt19937 generator(seed);
  for (int j = 0; j < n; ++j) {
    // Slot j takes one of the numbers not yet placed, every one equally likely.
    std::uniform_int_distribution<int> pick(j, n - 1);
    std::swap(numbers[static_cast<std::size_t>(j)], numbers[static_cast<std::size_t>(pick(generator))]);
    if (progress) {
      progress(n - j);
    }
  }
  return numbers;
}

std::string PrefixText(std::int32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d ", static_cast<int>(number));
  return text;
}

TRenamePlan PlanAddPrefixes(const TToolInput& input, const std::vector<std::int32_t>& numbers) {
  TRenamePlan plan = PlanRenames(input, [](const std::string& entry) { return entry; });
  // Entry i takes the number of slot i, whatever its kind, as the draw numbers positions.
  for (std::size_t i = 0; i < plan.items.size() && i < numbers.size(); ++i) {
    TPlannedRename& item = plan.items[i];
    if (item.skipReason.empty()) {
      item.newName = PrefixText(numbers[i]) + item.entry;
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
