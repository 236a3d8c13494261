// SPDX-License-Identifier: GPL-3.0-or-later
// Matching made-up fingerprints: copies (bits flipped, moved, cut) are found and scored at their
// alignment, other prints are not, groups join through any copy, and a damaged cache is rebuilt.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "audio/AudioMatch.h"
#include "audio/FingerprintCache.h"
#include "support/TempDir.h"

namespace {

std::vector<std::uint32_t> RandomPrint(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint32_t> print(size);
  for (auto& value : print) {
    value = static_cast<std::uint32_t>(random());
  }
  return print;
}

// A copy of `print`: `shift` values cut from its start, and one bit in `flipEvery` flipped.
std::vector<std::uint32_t> Copy(const std::vector<std::uint32_t>& print, std::size_t shift,
                                unsigned flipEvery, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint32_t> copy(print.begin() + static_cast<std::ptrdiff_t>(shift), print.end());
  for (auto& value : copy) {
    for (unsigned bit = 0; bit < 32; ++bit) {
      if (random() % flipEvery == 0) {
        value ^= 1U << bit;
      }
    }
  }
  return copy;
}

}  // namespace

TEST(AudioMatch, BitScoreCountsAgreeingBitsAtAnAlignment) {
  const std::vector<std::uint32_t> a = {0xFFFFFFFF, 0, 0xF0F0F0F0, 0};
  EXPECT_DOUBLE_EQ(BitScore(a, a, 0, 1), 1.0);
  EXPECT_DOUBLE_EQ(BitScore(a, {0, 0, 0, 0}, 0, 1), 1.0 - 48.0 / 128.0);
  // b[i + 1] meets a[i]: b = {x, a0, a1}.
  EXPECT_DOUBLE_EQ(BitScore(a, {7, 0xFFFFFFFF, 0, 0xF0F0F0F0}, 1, 1), 1.0);
  EXPECT_DOUBLE_EQ(BitScore(a, a, 3, 2), 0) << "overlap shorter than asked";
}

TEST(AudioMatch, CopiesAreFoundAtTheirAlignmentAndOthersAreNot) {
  const auto song = RandomPrint(968, 1);
  const auto other = RandomPrint(968, 2);
  std::vector<std::vector<std::uint32_t>> prints = {
      song,
      Copy(song, 0, 20, 3),  // another bit rate: one bit in twenty differs
      other,
      Copy(song, 24, 25, 4),  // three seconds cut from the start
      {},                     // a file that could not be decoded
      Copy(other, 0, 30, 5),
      RandomPrint(968, 6),
  };
  const auto matches = MatchFingerprints(prints, kDefaultAudioThreshold);
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (const TAudioMatch& match : matches) {
    pairs.emplace_back(match.a, match.b);
    EXPECT_GT(match.score, 0.85);
    if (match.a == 0 && match.b == 3) {
      EXPECT_EQ(match.offset, -24);
    }
  }
  EXPECT_EQ(pairs, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {0, 3}, {1, 3}, {2, 5}}));
  EXPECT_EQ(GroupMatches(prints.size(), matches), (std::vector<std::vector<std::size_t>>{{0, 1, 3}, {2, 5}}));
  // Above every copy's score, nothing matches.
  EXPECT_TRUE(MatchFingerprints(prints, 0.99).empty());
}

TEST(AudioMatch, GroupsJoinThroughAnyCopy) {
  const std::vector<TAudioMatch> matches = {{0, 4, 0.9, 0}, {2, 4, 0.9, 0}, {5, 6, 0.9, 0}};
  EXPECT_EQ(GroupMatches(7, matches), (std::vector<std::vector<std::size_t>>{{0, 2, 4}, {5, 6}}));
  EXPECT_TRUE(GroupMatches(3, {}).empty());
}

TEST(FingerprintCache, KeepsPrintsByFileIdentityAndRebuildsADamagedFile) {
  TTempDir dir;
  const std::string path = dir / "cache/quarn-m3u/impressoes";
  const TFileIdentity one{1, 2, 3, 4, 5};
  const TFileIdentity changed{1, 2, 3, 4, 6};  // the same file, modified since
  TFingerprint print;
  print.values = RandomPrint(100, 7);
  TFingerprint failed;
  failed.error = "não é áudio MPEG";
  {
    TFingerprintCache cache(path);
    EXPECT_FALSE(cache.Load());
    EXPECT_FALSE(cache.Damaged());
    cache.Put(one, print);
    cache.Put({9, 9, 9, 9, 9}, failed);
    ASSERT_TRUE(cache.Save());
  }
  TFingerprintCache cache(path);
  ASSERT_TRUE(cache.Load());
  ASSERT_NE(cache.Find(one), nullptr);
  EXPECT_EQ(cache.Find(one)->values, print.values);
  EXPECT_EQ(cache.Find({9, 9, 9, 9, 9})->error, "não é áudio MPEG");
  EXPECT_EQ(cache.Find(changed), nullptr);

  // Every byte damaged in turn: never trusted.
  const std::string bytes = ReadBytes(path);
  for (std::size_t at = 0; at < bytes.size(); at += 37) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x40);
    WriteBytes(path, damaged);
    TFingerprintCache reread(path);
    EXPECT_FALSE(reread.Load()) << at;
    EXPECT_TRUE(reread.Damaged());
    EXPECT_EQ(reread.Find(one), nullptr);
  }
  WriteBytes(path, bytes.substr(0, bytes.size() / 2));
  TFingerprintCache cut(path);
  EXPECT_FALSE(cut.Load());

  // Bounded: the prints of the last run first.
  TFingerprintCache bounded(path);
  bounded.Put(one, print);
  ASSERT_TRUE(bounded.Save(600));
  TFingerprintCache small(path);
  ASSERT_TRUE(small.Load());
  EXPECT_EQ(small.Size(), 1U);
  ASSERT_TRUE(small.Save(100));
  ASSERT_TRUE(small.Load());
  EXPECT_EQ(small.Size(), 0U);
}
