// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AccentNames.h"

#include <map>
#include <optional>
#include <string_view>

#include "codec/AccentRepair.h"

TAccentNamesPlan PlanAccentNames(const TToolInput& input) {
  TAccentNamesPlan result;
  // The rule of each name repaired; an entry below the folder ("Sub/Pasta/Nome.mp3") is given to
  // the repair by its own name, and keeps its folders as they are.
  std::map<std::string, std::string> byName;
  result.plan = PlanRenames(input, [&byName](const std::string& name) {
    const std::optional<TAccentRepair> repair = RepairAccents(name);
    if (!repair) {
      return name;
    }
    byName[name] = repair->rule;
    return repair->text;
  });
  for (const TPlannedRename& item : result.plan.items) {
    if (const auto rule = byName.find(item.entry.substr(FolderPartLength(item.entry)));
        rule != byName.end()) {
      result.rules[item.entry] = rule->second;
    }
  }
  result.plan.action = kAccentNamesAction;
  return result;
}
