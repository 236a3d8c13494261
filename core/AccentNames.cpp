// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AccentNames.h"

#include <optional>

#include "codec/AccentRepair.h"

TAccentNamesPlan PlanAccentNames(const TToolInput& input) {
  TAccentNamesPlan result;
  result.plan = PlanRenames(input, [&result](const std::string& entry) {
    const std::optional<TAccentRepair> repair = RepairAccents(entry);
    if (!repair) {
      return entry;
    }
    result.rules[entry] = repair->rule;
    return repair->text;
  });
  result.plan.action = kAccentNamesAction;
  return result;
}
