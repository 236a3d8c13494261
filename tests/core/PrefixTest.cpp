// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "core/NumberPrefixes.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Lists only the names directly inside the folder, without recursing, and returns a set so checks
// do not depend on directory order.
std::set<std::string> Names(const TTempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace

// For every count, zero included, the callback must receive n, n-1, … 1, once per drawn number.
// Sorted, the result must be exactly 1..n, so no number repeats or goes missing.
TEST(PrefixTest, DrawIsAPermutationAndCountsDownOncePerSlot) {
  for (const int n : {0, 1, 2, 12, 1000, 10001}) {
    SCOPED_TRACE(n);
    std::vector<int> remaining;
    std::vector<std::int32_t> numbers =
        DrawPrefixNumbers(n, 12345U, [&remaining](int r) { remaining.push_back(r); });
    std::vector<int> expectedRemaining(static_cast<std::size_t>(n));
    // Filling through reverse iterators puts 1 in the last slot, which gives the descending
    // sequence the callback must produce. For n = 3 that is {3, 2, 1}.
    std::iota(expectedRemaining.rbegin(), expectedRemaining.rend(), 1);
    EXPECT_EQ(remaining, expectedRemaining);
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::int32_t> expected(static_cast<std::size_t>(n));
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(numbers, expected);
  }
}

TEST(PrefixTest, DrawIsUniformAndFollowsTheSeed) {
  std::map<std::vector<std::int32_t>, int> seen;
  // There are 6000 seeds over three numbers, which have 3! = 6 orders. A uniform draw gives about
  // 1000 of each, so the 850..1150 window catches a skewed shuffle.
  for (std::uint32_t seed = 0; seed < 6000; ++seed) {
    ++seen[DrawPrefixNumbers(3, seed, {})];
  }
  ASSERT_EQ(seen.size(), 6U);
  for (const auto& [order, times] : seen) {
    EXPECT_GT(times, 850);
    EXPECT_LT(times, 1150);
  }
  // The same seed must reproduce the draw exactly, and the neighbouring seeds 7 and 8 must give
  // different orders of 50 numbers.
  EXPECT_EQ(DrawPrefixNumbers(50, 7U, {}), DrawPrefixNumbers(50, 7U, {}));
  EXPECT_NE(DrawPrefixNumbers(50, 7U, {}), DrawPrefixNumbers(50, 8U, {}));
  EXPECT_LT(PrefixSeedNow(), 86400000U);
}

// Numbers below 10000 are zero-padded to four digits and larger ones are written in full. Every
// form ends in exactly one space.
TEST(PrefixTest, PrefixTextPadsToFourDigits) {
  const std::pair<std::int32_t, const char*> rows[] = {
      {1, "0001 "}, {7, "0007 "}, {123, "0123 "}, {9999, "9999 "}, {10000, "10000 "}, {123456, "123456 "}};
  for (const auto& [number, text] : rows) {
    SCOPED_TRACE(number);
    EXPECT_EQ(PrefixText(number), text);
  }
}

// A removable prefix needs a run of digits of the lengths shown, four or five, followed by a
// space. Only the outer prefix and a single space are dropped, so the second space in "0001
// a.mp3" stays. "123 a.mp3" has three digits and stays whole. "2024" has no space and is left as
// it is.
TEST(PrefixTest, RemovalTakesOnlyARealPrefix) {
  const std::pair<const char*, const char*> rows[] = {
      {"0001 a.mp3", "a.mp3"},
      {"0001 0003 a.mp3", "0003 a.mp3"},  // two prefixes: the outer one goes
      {"10000 a.mp3", "a.mp3"},
      {"0001 Canção.mp3", "Canção.mp3"},
      {"0002 \xE7\x61.mp3", "\xE7\x61.mp3"},
      {"0001  a.mp3", " a.mp3"},  // the digits and one space only
      {"0001 ", ""},
      {"song.mp3", "song.mp3"},
      {"abc.mp3", "abc.mp3"},
      {"ab", "ab"},
      {"123 a.mp3", "123 a.mp3"},
      {"0001a.mp3", "0001a.mp3"},
      {"0001-a.mp3", "0001-a.mp3"},
      {"2024", "2024"},
      {"\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x91 a.mp3",
       "\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x91 a.mp3"},
  };
  for (const auto& [name, expected] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(WithoutNumberPrefix(name), expected);
  }
}

// Numbers pair with entries by position, so a.mp3 gets 3, b.mp3 gets 1 and Canção.mp3 gets 4. The
// bracketed "[sub]" entry names a folder, so its number 2 goes unused and the folder keeps its
// name.
TEST(PrefixTest, GenerateThenRemoveRestoresTheNames) {
  TTempDir dir;
  const std::vector<std::string> entries{"a.mp3", "b.mp3", "Canção.mp3"};
  for (const auto& entry : entries) {
    WriteBytes(dir / entry, entry);
  }
  fs::create_directory(dir / "sub");
  const TToolInput input{dir.Str(), {"a.mp3", "b.mp3", "Canção.mp3", "[sub]"}};
  const std::vector<std::int32_t> numbers{3, 1, 4, 2};
  const TRunReport added = ApplyRenamePlan(PlanAddPrefixes(input, numbers), {});
  EXPECT_EQ(Names(dir), (std::set<std::string>{"0003 a.mp3", "0001 b.mp3", "0004 Canção.mp3", "sub"}));
  EXPECT_EQ(added.files[3].kind, TFileOutcome::TKind::Skipped);

  // notes.mp3 has no prefix, so removing prefixes reports it as Unchanged. The final read shows
  // the file's contents travelled with its renames.
  WriteBytes(dir / "notes.mp3", "n");
  const TToolInput prefixed{dir.Str(), {"0001 b.mp3", "0003 a.mp3", "0004 Canção.mp3", "notes.mp3"}};
  const TRunReport removed = ApplyRenamePlan(PlanRemovePrefixes(prefixed), {});
  EXPECT_EQ(Names(dir), (std::set<std::string>{"a.mp3", "b.mp3", "Canção.mp3", "notes.mp3", "sub"}));
  EXPECT_EQ(removed.files[3].kind, TFileOutcome::TKind::Unchanged);
  EXPECT_EQ(ReadBytes(dir / "Canção.mp3"), "Canção.mp3");
}
