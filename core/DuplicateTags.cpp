// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DuplicateTags.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include "codec/Utf8.h"
#include "core/TagToolFiles.h"
#include "fsys/Rename.h"
#include "store/TagFile.h"
#include "text/NameText.h"

namespace {

// For every position, the next later one with the same key (-1: none), so each file's matches
// are walked in list order. An open-addressing table of the last position seen per key: no
// allocation per file or per key. `keyAt(i)` gives position i's key (empty: none).
template <class TKeyAt>
std::vector<int> ChainKeys(std::size_t count, const TKeyAt& keyAt) {
  std::vector<int> next(count, -1);
  std::size_t slots = 16;
  while (slots < 2 * count) {
    slots *= 2;
  }
  const std::size_t mask = slots - 1;
  std::vector<int> last(slots, -1);
  const std::hash<std::string_view> hash;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view key = keyAt(i);
    if (key.empty()) {
      continue;
    }
    std::size_t slot = hash(key) & mask;
    while (last[slot] >= 0 && keyAt(static_cast<std::size_t>(last[slot])) != key) {
      slot = (slot + 1) & mask;
    }
    if (last[slot] >= 0) {
      next[static_cast<std::size_t>(last[slot])] = static_cast<int>(i);
    }
    last[slot] = static_cast<int>(i);
  }
  return next;
}

// Every pair from the chains of the chosen versions (an empty chain: a version not chosen).
std::vector<TDuplicatePair> PairsFromChains(std::size_t count, const std::vector<int>& nextV1,
                                            const std::vector<int>& nextV2) {
  std::vector<TDuplicatePair> pairs;
  const auto first = [count](const std::vector<int>& next, std::size_t i) {
    return next.size() == count ? next[i] : -1;
  };
  for (std::size_t i = 0; i < count; ++i) {
    int a = first(nextV1, i);
    int b = first(nextV2, i);
    const int position = static_cast<int>(i);
    // Merge the two ascending chains; on the same j the version 1 pair comes first.
    while (a >= 0 || b >= 0) {
      if (b < 0 || (a >= 0 && a <= b)) {
        pairs.push_back({position, a, false});
        a = nextV1[static_cast<std::size_t>(a)];
      } else {
        pairs.push_back({position, b, true});
        b = nextV2[static_cast<std::size_t>(b)];
      }
    }
  }
  return pairs;
}

// The keys of every position in one buffer: no allocation per file once it has grown.
class TKeyList {
 public:
  explicit TKeyList(std::size_t count) {
    m_ends.reserve(count);
    m_bytes.reserve(count * 48);  // about a title, a performer and an album
  }

  std::string& Bytes() { return m_bytes; }
  // Ends the key of the next position: the bytes appended since the last one.
  void EndKey() { m_ends.push_back(m_bytes.size()); }
  // Position i's key; valid while no key is added.
  std::string_view operator()(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : m_ends[i - 1];
    return std::string_view(m_bytes).substr(begin, m_ends[i] - begin);
  }

 private:
  std::string m_bytes;
  std::vector<std::size_t> m_ends;
};

}  // namespace

std::string DuplicateKey(bool read, const TID3v1& tag) {
  return read && tag.Present() ? tag.Title() + tag.Artist() + tag.Album() : std::string();
}

std::string DuplicateKey(bool read, const TID3v2& tag) {
  return read && tag.Present() ? tag.Title() + tag.Artist() + tag.Album() : std::string();
}

void AppendDuplicateKey(bool read, const TID3v1& tag, std::string& keys) {
  if (read && tag.Present()) {
    // The fields' Windows-1252 bytes: each byte has its own character, so two keys of bytes are
    // equal exactly when their UTF-8 texts are.
    keys.append(tag.TitleBytes()).append(tag.ArtistBytes()).append(tag.AlbumBytes());
  }
}

void AppendDuplicateKey(bool read, const TID3v2& tag, std::string& keys) {
  if (read && tag.Present()) {
    keys.append(tag.Title()).append(tag.Artist()).append(tag.Album());
  }
}

std::vector<TDuplicatePair> FindDuplicatePairs(const std::vector<std::string>& keysV1,
                                               const std::vector<std::string>& keysV2,
                                               const TDuplicateOptions& options) {
  const std::size_t count = std::max(keysV1.size(), keysV2.size());
  const auto chain = [count](const std::vector<std::string>& keys) {
    return ChainKeys(count,
                     [&keys](std::size_t i) { return i < keys.size() ? std::string_view(keys[i]) : ""; });
  };
  return PairsFromChains(count, options.v1 ? chain(keysV1) : std::vector<int>(),
                         options.v2 ? chain(keysV2) : std::vector<int>());
}

TRunReport DuplicateTags(const TToolInput& input, const TDuplicateOptions& options, const TProgress& progress,
                         TID3v1& tagV1, TID3v2& tagV2) {
  TRunReport report;
  TReportFile file(JoinPath(input.folder, kDuplicateReport), report);
  if (!file.Create()) {
    return report;
  }
  const std::size_t count = input.entries.size();
  TKeyList keysV1(options.v1 ? count : 0);
  TKeyList keysV2(options.v2 ? count : 0);
  const std::string prefix = FolderPrefix(input.folder);
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    if (progress) {
      progress(static_cast<int>(count - i));
    }
    path.assign(prefix).append(input.entries[i]);
    const TTagResults read =
        LoadTags(path, options.v1 ? &tagV1 : nullptr, options.v2 ? &tagV2 : nullptr, input.ListedRegular(i));
    if (options.v1) {
      AppendDuplicateKey(read.v1.Succeeded(), tagV1, keysV1.Bytes());
      keysV1.EndKey();
    }
    if (options.v2) {
      AppendDuplicateKey(read.v2.Succeeded(), tagV2, keysV2.Bytes());
      keysV2.EndKey();
    }
  }
  const std::vector<TDuplicatePair> pairs =
      PairsFromChains(count, options.v1 ? ChainKeys(count, keysV1) : std::vector<int>(),
                      options.v2 ? ChainKeys(count, keysV2) : std::vector<int>());
  const auto writeName = [&file](const std::string& entry) {
    return IsValidUtf8(entry) ? file.WriteLine(entry) : file.WriteLine(DecodeName(entry));
  };
  for (const TDuplicatePair& pair : pairs) {
    if (!writeName(input.entries[static_cast<std::size_t>(pair.first)]) ||
        !writeName(input.entries[static_cast<std::size_t>(pair.second)]) || !file.WriteLine("")) {
      file.CloseQuietly();
      return report;
    }
  }
  file.Close();
  return report;
}
