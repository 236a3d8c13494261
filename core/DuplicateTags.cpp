#include "core/DuplicateTags.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/TagToolFiles.h"
#include "fsys/Rename.h"
#include "id3/TagFile.h"
#include "text/NameText.h"

namespace {

// The positions of equal keys, each group in list order; for every position its group and its
// rank in that group.
struct TGroups {
  std::vector<std::vector<int>> members;
  std::vector<int> groupOf;  // -1 for an empty key
  std::vector<int> rankOf;
};

TGroups GroupKeys(const std::vector<std::string>& keys, std::size_t count) {
  TGroups groups;
  groups.groupOf.assign(count, -1);
  groups.rankOf.assign(count, 0);
  std::unordered_map<std::string_view, int> groupByKey;
  groupByKey.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size() && i < count; ++i) {
    if (keys[i].empty()) {
      continue;
    }
    const auto [it, added] = groupByKey.try_emplace(keys[i], static_cast<int>(groups.members.size()));
    if (added) {
      groups.members.emplace_back();
    }
    auto& members = groups.members[static_cast<std::size_t>(it->second)];
    groups.groupOf[i] = it->second;
    groups.rankOf[i] = static_cast<int>(members.size());
    members.push_back(static_cast<int>(i));
  }
  return groups;
}

// The positions after `i` that share its key, in list order.
std::pair<const int*, const int*> LaterMatches(const TGroups& groups, std::size_t i) {
  if (groups.groupOf.empty() || groups.groupOf[i] < 0) {
    return {nullptr, nullptr};
  }
  const auto& members = groups.members[static_cast<std::size_t>(groups.groupOf[i])];
  const int* begin = members.data() + groups.rankOf[i] + 1;
  return {begin, members.data() + members.size()};
}

}  // namespace

std::string DuplicateKey(bool read, const TID3v1& tag) {
  return read && tag.Present() ? tag.Title() + tag.Artist() + tag.Album() : std::string();
}

std::string DuplicateKey(bool read, const TID3v2& tag) {
  return read && tag.Present() ? tag.Title() + tag.Artist() + tag.Album() : std::string();
}

std::vector<TDuplicatePair> FindDuplicatePairs(const std::vector<std::string>& keysV1,
                                               const std::vector<std::string>& keysV2,
                                               const TDuplicateOptions& options) {
  const std::size_t count = std::max(keysV1.size(), keysV2.size());
  const TGroups groupsV1 = options.v1 ? GroupKeys(keysV1, count) : TGroups{};
  const TGroups groupsV2 = options.v2 ? GroupKeys(keysV2, count) : TGroups{};
  std::vector<TDuplicatePair> pairs;
  for (std::size_t i = 0; i < count; ++i) {
    auto [a, aEnd] = LaterMatches(groupsV1, i);
    auto [b, bEnd] = LaterMatches(groupsV2, i);
    const int first = static_cast<int>(i);
    // Merge the two ascending runs; on the same j the version 1 pair comes first.
    while (a != aEnd || b != bEnd) {
      if (b == bEnd || (a != aEnd && *a <= *b)) {
        pairs.push_back({first, *a++, false});
      } else {
        pairs.push_back({first, *b++, true});
      }
    }
  }
  return pairs;
}

TRunReport DuplicateTags(const TToolInput& input, const TDuplicateOptions& options, const TProgress& progress,
                         TID3v1& tagV1, TID3v2& tagV2) {
  TRunReport report;
  TReportFile file(JoinPath(input.folder, kDuplicateReport), report);
  if (!file.Create()) {
    return report;
  }
  const std::size_t count = input.entries.size();
  std::vector<std::string> keysV1(options.v1 ? count : 0);
  std::vector<std::string> keysV2(options.v2 ? count : 0);
  const std::string prefix = FolderPrefix(input.folder);
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    if (progress) {
      progress(static_cast<int>(count - i));
    }
    path.assign(prefix).append(input.entries[i]);
    const TTagResults read = LoadTags(path, options.v1 ? &tagV1 : nullptr, options.v2 ? &tagV2 : nullptr);
    if (options.v1) {
      keysV1[i] = DuplicateKey(read.v1.Succeeded(), tagV1);
    }
    if (options.v2) {
      keysV2[i] = DuplicateKey(read.v2.Succeeded(), tagV2);
    }
  }
  for (const auto& pair : FindDuplicatePairs(keysV1, keysV2, options)) {
    if (!file.WriteLine(DecodeName(input.entries[static_cast<std::size_t>(pair.first)])) ||
        !file.WriteLine(DecodeName(input.entries[static_cast<std::size_t>(pair.second)])) ||
        !file.WriteLine("")) {
      file.CloseQuietly();
      return report;
    }
  }
  file.Close();
  return report;
}
