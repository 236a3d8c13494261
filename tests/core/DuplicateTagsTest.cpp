// SPDX-License-Identifier: GPL-3.0-or-later
// "Comparar Tags": keys, pairs and their order, and the report over real files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "core/DuplicateTags.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"
#include "tests/core/TagFixtures.h"

namespace {

using TPairs = std::vector<TDuplicatePair>;

// One table row: each file's key by index for version 1 and for version 2, the boxes as {v1, v2},
// and the pairs expected in report order, where a pair's third member is true for a version 2
// match.
struct TPairCase {
  const char* name;
  std::vector<std::string> keysV1, keysV2;
  TDuplicateOptions options;
  TPairs expected;
};

TEST(FindDuplicatePairs, PairsInTheReportOrder) {
  // For the "by i, then j" row, v1 keys a,b,a,b match at (0,2) and (1,3), and v2 keys x,x,y,x
  // match at (0,1), (0,3) and (1,3). Ordered by first index, then second, with v1 before v2 on a
  // tie, they give the five pairs listed. A v1 key is never compared with a v2 key. Keys are
  // compared byte for byte, so case and a leading blank keep them apart.
  const TPairCase cases[] = {
      {"three equal v1 keys at 0, 2, 5",
       {"k", "a", "k", "b", "c", "k"},
       {},
       {true, false},
       {{0, 2, false}, {0, 5, false}, {2, 5, false}}},
      {"equal in both versions: v1 first",
       {"k", "k"},
       {"m", "m"},
       {true, true},
       {{0, 1, false}, {0, 1, true}}},
      {"v1 equal, no v2 tags", {"k", "k"}, {"", ""}, {true, true}, {{0, 1, false}}},
      {"v1 of one equals v2 of the other", {"k", ""}, {"", "k"}, {true, true}, {}},
      {"case and blanks count", {"Abc", "abc", " Abc"}, {}, {true, false}, {}},
      {"empty keys match nothing", {"", ""}, {"", ""}, {true, true}, {}},
      {"v2 box only", {"k", "k"}, {"m", "m"}, {false, true}, {{0, 1, true}}},
      {"no box", {"k", "k"}, {"m", "m"}, {false, false}, {}},
      {"by i, then j, v1 before v2",
       {"a", "b", "a", "b"},
       {"x", "x", "y", "x"},
       {true, true},
       {{0, 1, true}, {0, 2, false}, {0, 3, true}, {1, 3, false}, {1, 3, true}}},
      {"one file", {"k"}, {"k"}, {true, true}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindDuplicatePairs(c.keysV1, c.keysV2, c.options), c.expected);
  }
}

// This checks against the plain loop over every pair. There are 300 files whose keys come from
// only 40 values, so many collide, and about a quarter of the keys are empty.
TEST(FindDuplicatePairs, SameAsComparingEveryPair) {
  // A fixed seed keeps the keys, and so any failure, the same on every run.
  std::mt19937 random(7);
  std::vector<std::string> keysV1(300);
  std::vector<std::string> keysV2(300);
  for (std::size_t i = 0; i < keysV1.size(); ++i) {
    keysV1[i] = random() % 4 == 0 ? "" : std::to_string(random() % 40);
    keysV2[i] = random() % 4 == 0 ? "" : std::to_string(random() % 40);
  }
  TPairs everyPair;
  // Looping i before j, and testing v1 before v2 inside each (i, j), builds the pairs already in
  // report order, so the two vectors can be compared directly.
  for (int i = 0; i < 300; ++i) {
    for (int j = i + 1; j < 300; ++j) {
      const auto a = static_cast<std::size_t>(i);
      const auto b = static_cast<std::size_t>(j);
      if (!keysV1[a].empty() && keysV1[a] == keysV1[b]) {
        everyPair.push_back({i, j, false});
      }
      if (!keysV2[a].empty() && keysV2[a] == keysV2[b]) {
        everyPair.push_back({i, j, true});
      }
    }
  }
  EXPECT_EQ(FindDuplicatePairs(keysV1, keysV2, {true, true}), everyPair);
}

// Texts are joined with no separator, so "AB"+"C"+"D" and "A"+"BC"+"D" both give "ABCD". These two
// different tags therefore count as duplicates.
TEST(DuplicateKey, TextsJoinedWithNothingBetween) {
  TTempDir dir;
  WriteBytes(dir / "a.mp3", AudioFrames(1) + V1Block("AB", "C", "D"));
  WriteBytes(dir / "b.mp3", AudioFrames(1) + V1Block("A", "BC", "D"));
  TID3v1 a;
  TID3v1 b;
  const std::string keyA = DuplicateKey(a.LoadTag(dir / "a.mp3"), a);
  EXPECT_EQ(keyA, "ABCD");
  EXPECT_EQ(DuplicateKey(b.LoadTag(dir / "b.mp3"), b), keyA);
  // A failed load gives the empty key whatever the object holds, and empty keys never pair.
  EXPECT_EQ(DuplicateKey(false, a), "");
}

TEST(DuplicateTagsRun, WritesEveryPairOfNames) {
  TTempDir dir;
  const std::string audio = AudioFrames(1);
  // a.mp3 and João.mp3 share this v2 tag and an equal v1 block, so they pair once per version.
  // b.mp3 has no tag and x.mp3 holds four bytes, so neither of them pairs.
  const std::string v2 = Tag2(Text23("TIT2", "Can\xE7\xE3o") + Text23("TPE1", "Zé") + Text23("TALB", "D"));
  WriteBytes(dir / "a.mp3", v2 + audio + V1Block("T", "A", "L"));
  WriteBytes(dir / "b.mp3", audio);
  // The entry is named with the single byte 0xE3, and the expected report shows it written as the
  // UTF-8 "João.mp3".
  WriteBytes(dir / "Jo\xE3o.mp3", v2 + audio + V1Block("T", "A", "L"));
  WriteBytes(dir / "x.mp3", "tiny");
  // A stale report is replaced, not appended to.
  WriteBytes(dir / "Duplicidades.txt", "old report");
  const TToolInput input{dir.Str(), {"a.mp3", "b.mp3", "Jo\xE3o.mp3", "x.mp3"}};
  std::vector<int> counts;
  TID3v1 tagV1;
  TID3v2 tagV2;
  const TRunReport report = DuplicateTags(
      input, {}, [&](int n) { counts.push_back(n); }, tagV1, tagV2);
  EXPECT_FALSE(report.stoppedByError);
  EXPECT_EQ(report.written, std::vector<std::string>{dir / "Duplicidades.txt"});
  // The callback is called once per entry, counting down from 4 to 1.
  EXPECT_EQ(counts, (std::vector<int>{4, 3, 2, 1}));
  // There are two pairs, version 1 first, each written as two names ending in CRLF followed by an
  // empty CRLF line.
  EXPECT_EQ(ReadBytes(dir / "Duplicidades.txt"), "a.mp3\r\nJoão.mp3\r\n\r\na.mp3\r\nJoão.mp3\r\n\r\n");

  // With both boxes off there are no pairs, yet the report is still rewritten, now empty. A null
  // callback is accepted.
  DuplicateTags(input, {false, false}, nullptr, tagV1, tagV2);
  EXPECT_EQ(ReadBytes(dir / "Duplicidades.txt"), "");
}

TEST(DuplicateTagsRun, ReportThatCannotBeCreatedStopsTheRun) {
  TTempDir dir;
  // A folder at the report's path keeps it from being created as a file.
  ASSERT_EQ(mkdir((dir / "Duplicidades.txt").c_str(), 0755), 0);
  TID3v1 tagV1;
  TID3v2 tagV2;
  int calls = 0;
  const TRunReport report = DuplicateTags(
      {dir.Str(), {"a.mp3"}}, {}, [&](int) { ++calls; }, tagV1, tagV2);
  EXPECT_TRUE(report.stoppedByError);
  EXPECT_EQ(report.errorPath, dir / "Duplicidades.txt");
  EXPECT_TRUE(report.written.empty());
  // The report is opened before any file is read, so this failure ends the run with no callback
  // made and the report's path given as errorPath.
  EXPECT_EQ(calls, 0);
}

TEST(DuplicateTagsRun, FullDiskStopsTheRun) {
  TTempDir dir;
  const std::string music = dir / "small";
  ASSERT_EQ(mkdir(music.c_str(), 0755), 0);
  // A 64k tmpfs on the subfolder gives a disk that fills. Where it cannot be mounted, the test is
  // skipped with the given reason.
  TTmpfsMount mount(music, "64k");
  if (!mount.Mounted()) {
    GTEST_SKIP() << mount.SkipReason();
  }
  const std::string name(200, 'n');
  WriteBytes(music + "/" + name, AudioFrames(1) + V1Block("T", "A", "L"));
  TID3v1 tagV1;
  TID3v2 tagV2;
  const TRunReport report =
      DuplicateTags({music, std::vector<std::string>(100, name)}, {true, false}, nullptr, tagV1, tagV2);
  EXPECT_TRUE(report.stoppedByError);
  EXPECT_EQ(report.errorCode, 101);
}

}  // namespace

namespace {

// The report a run must write: each file's keys read one by one through LoadTag, as UTF-8 texts,
// and paired by FindDuplicatePairs.
std::string ReportFromKeysReadApart(const std::string& folder, const std::vector<std::string>& entries,
                                    const TDuplicateOptions& options) {
  std::vector<std::string> keysV1;
  std::vector<std::string> keysV2;
  for (const std::string& entry : entries) {
    // Fresh tag objects for each file mean no expected key can depend on what an earlier LoadTag
    // left behind, whereas the run is given one pair of objects for all files.
    TID3v1 v1;
    TID3v2 v2;
    const std::string path = folder + "/" + entry;
    const bool readV1 = v1.LoadTag(path);
    const bool readV2 = v2.LoadTag(path);
    keysV1.push_back(DuplicateKey(readV1, v1));
    keysV2.push_back(DuplicateKey(readV2, v2));
  }
  std::string report;
  // This uses the same layout the run writes: two names, each ending in CRLF, then an empty CRLF
  // line.
  for (const TDuplicatePair& pair : FindDuplicatePairs(keysV1, keysV2, options)) {
    report += entries[static_cast<std::size_t>(pair.first)] + "\r\n" +
              entries[static_cast<std::size_t>(pair.second)] + "\r\n\r\n";
  }
  return report;
}

}  // namespace

// The keys a run holds (version 1 ones in their Windows-1252 bytes) pair exactly the files whose
// texts are equal.
TEST(DuplicateTagsRun, PairsAsKeysReadOneByOne) {
  const std::string audio = AudioFrames(1);
  const auto v2Tag = [](std::string_view title, std::string_view artist, std::string_view album) {
    return Tag2(Text23("TIT2", title) + Text23("TPE1", artist) + Text23("TALB", album));
  };
  // 01 and 02 match in both versions, and 03 and 04 match only because the texts are joined. 05
  // and 07 hold the same bytes, while 06 differs in one byte. 14's v2 equals 01's, and 15's v1
  // title ends in a blank. 16's v2 texts equal 03's v1 texts, which never pairs across versions.
  const struct {
    const char* entry;
    std::string bytes;
  } files[] = {
      {"01.mp3", v2Tag("Can\xE7\xE3o", "Z\xE9", "D") + audio + V1Block("Can\xE7\xE3o", "Z\xE9", "D")},
      {"02.mp3", v2Tag("Can\xE7\xE3o", "Z\xE9", "D") + audio + V1Block("Can\xE7\xE3o", "Z\xE9", "D")},
      {"03.mp3", audio + V1Block("AB", "C", "D")},
      {"04.mp3", audio + V1Block("A", "BC", "D")},
      {"05.mp3", audio + V1Block("x\x81", "y", "z")},
      {"06.mp3", audio + V1Block("x\x8D", "y", "z")},
      {"07.mp3", audio + V1Block("x\x81", "y", "z")},
      {"08.mp3", audio + V1Block("", "", "")},
      {"09.mp3", audio + V1Block("", "", "")},
      {"10.mp3", v2Tag("", "", "") + audio},
      {"11.mp3", v2Tag("", "", "") + audio},
      {"12.mp3", audio},
      {"13.mp3", "tiny"},
      {"14.mp3", v2Tag("Can\xE7\xE3o", "Z\xE9", "D") + audio},
      {"15.mp3", audio + V1Block("Can\xE7\xE3o ", "Z\xE9", "D")},
      {"16.mp3", v2Tag("AB", "C", "D") + audio + V1Block("Can\xE7\xE3o", "Z\xE9", "D")},
  };
  TTempDir dir;
  std::vector<std::string> entries;
  for (const auto& file : files) {
    WriteBytes(dir / file.entry, file.bytes);
    entries.push_back(file.entry);
  }
  // These are the three settings with at least one box on.
  const TDuplicateOptions optionRows[] = {{true, true}, {true, false}, {false, true}};
  for (const TDuplicateOptions& options : optionRows) {
    SCOPED_TRACE(std::string("v1 ") + (options.v1 ? "sim" : "não") + ", v2 " + (options.v2 ? "sim" : "não"));
    // Each setting runs with and without the listing's regular-file marks, and the report must be
    // the same either way.
    for (const bool marked : {false, true}) {
      SCOPED_TRACE(marked ? "listed as regular" : "not listed");
      TToolInput input{dir.Str(), entries};
      if (marked) {
        input.listedRegular.assign(entries.size(), true);
      }
      TID3v1 tagV1;
      TID3v2 tagV2;
      // New tag objects per run keep one run's reads out of the next.
      DuplicateTags(input, options, nullptr, tagV1, tagV2);
      // Each run rewrites the report, so this reads only the current run's output.
      EXPECT_EQ(ReadBytes(dir / "Duplicidades.txt"), ReportFromKeysReadApart(dir.Str(), entries, options));
    }
  }
  // The cases above do pair: equal texts across the fields and in both versions.
  EXPECT_NE(ReportFromKeysReadApart(dir.Str(), entries, {true, true}).find("03.mp3\r\n04.mp3"),
            std::string::npos);
  // This checks the expected report itself: 05 and 07 pair, while 06, one byte different, does not
  // appear in that pair.
  EXPECT_NE(ReportFromKeysReadApart(dir.Str(), entries, {true, true}).find("05.mp3\r\n07.mp3"),
            std::string::npos);
}
