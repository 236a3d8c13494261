// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AccentNames.h"

#include <optional>
#include <string_view>

#include "codec/AccentRepair.h"

TAccentNamesPlan PlanAccentNames(const TToolInput& input) {
  TAccentNamesPlan result;
  result.plan = PlanRenames(input, [&result](const std::string& entry) {
    // An entry below the folder ("Sub/Pasta/Nome.mp3") keeps its folders as they are.
    const std::size_t slash = entry.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    const std::optional<TAccentRepair> repair = RepairAccents(std::string_view(entry).substr(name));
    if (!repair) {
      return entry;
    }
    result.rules[entry] = repair->rule;
    return entry.substr(0, name) + repair->text;
  });
  result.plan.action = kAccentNamesAction;
  return result;
}
