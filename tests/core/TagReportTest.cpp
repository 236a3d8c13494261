// SPDX-License-Identifier: GPL-3.0-or-later
// "Ver Tag": the blocks of Tag1.txt and Tag2.txt, byte for byte, and the report files' failures.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/TagReport.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"
#include "tests/core/TagFixtures.h"

namespace {

// Ends every line with CR LF, the last one too, so a list ending in "" ends in a blank line: {"a",
// ""} becomes "a\r\n\r\n", the way blocks stand in the report files.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line + "\r\n";
  }
  return text;
}

// One file's bytes and the lines expected after the "Arquivo:" line of each block; kNoTag stands
// where that version has no tag to show.
struct TBlockCase {
  const char* name;
  std::string fileBytes;
  std::vector<std::string> v1Lines;  // after the "Arquivo:" line
  std::vector<std::string> v2Lines;
};

// A file without a readable tag still gets a block: "Sem tag" and the blank line that parts
// blocks.
const std::vector<std::string> kNoTag = {"Sem tag", ""};

TEST(TagReportBlocks, BlocksPerTag) {
  const std::string audio = AudioFrames(1);
  // TRCK "7/12" is shown as 7 alone. The COMM content is encoding 0, language "por", an empty
  // description ended by a zero byte, then "Obs". The WXXX content is encoding 0, an empty
  // description, then the URL.
  const std::string fullV2 =
      Tag2(Text23("TIT2", "T\xEDtulo") + Text23("TPE1", "Artista") + Text23("TALB", "Disco") +
           Text23("TRCK", "7/12") + Text23("TYER", "1999") + Text23("TCON", "Rock") +
           Frame23("COMM", std::string("\0por", 4) + std::string("\0Obs", 4)) + Text23("TCOM", "Comp") +
           Text23("TENC", "Enc") + Text23("TCOP", "Dir") + Text23("TLAN", "por") +
           Frame23("WXXX", std::string("\0\0http://x", 10)));
  // ID3v1 genre and track are printed as numbers, and a full 30-byte comment is kept whole. A
  // version 5 tag still gives every label, with empty fields, rather than "Sem tag". Five bytes
  // are too few for either tag.
  const TBlockCase cases[] = {
      {"ID3v1.1 with accents",
       audio + V1Block("Can\xE7\xE3o", "Jo\xE3o", "\xC1lbum", "2002", "obs", 5, 17),
       {"Título:     Canção", "Artista:    João", "Álbum:      Álbum", "Faixa:      5", "Ano:        2002",
        "Gênero:     17", "Obs.:       obs", ""},
       kNoTag},
      {"ID3v1.0, empty title, genre 255",
       audio + V1Block("", "A", "B", "", "trinta bytes de comentario 123"),
       {"Título:     ", "Artista:    A", "Álbum:      B", "Faixa:      0", "Ano:        ", "Gênero:     255",
        "Obs.:       trinta bytes de comentario 123", ""},
       kNoTag},
      {"ID3v2.3 only",
       fullV2 + audio,
       kNoTag,
       {"Título:     Título", "Artista:    Artista", "Álbum:      Disco", "Faixa:      7", "Ano:        1999",
        "Gênero:     Rock", "Obs.:       Obs", "Compositor: Comp", "Encoder:    Enc", "Direitos:   Dir",
        "Linguagem:  por", "Link:       http://x", ""}},
      {"ID3v2 of an unread version",
       Tag2(Text23("TIT2", "X"), 16, 5) + audio,
       kNoTag,
       {"Título:     ", "Artista:    ", "Álbum:      ", "Faixa:      0", "Ano:        ", "Gênero:     ",
        "Obs.:       ", "Compositor: ", "Encoder:    ", "Direitos:   ", "Linguagem:  ", "Link:       ", ""}},
      {"file too short", "short", kNoTag, kNoTag},
  };
  // Every case writes over the same f.mp3, so each read sees only that case's bytes.
  TTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / "f.mp3", c.fileBytes);
    TID3v1 v1;
    TID3v2 v2;
    // The read result goes to the block function with the tag object. The "/m/f.mp3" path is only
    // printed, never opened.
    const bool readV1 = v1.LoadTag(dir / "f.mp3");
    const bool readV2 = v2.LoadTag(dir / "f.mp3");
    std::vector<std::string> expectV1 = {"Arquivo:    /m/f.mp3"};
    expectV1.insert(expectV1.end(), c.v1Lines.begin(), c.v1Lines.end());
    std::vector<std::string> expectV2 = {"Arquivo:    /m/f.mp3"};
    expectV2.insert(expectV2.end(), c.v2Lines.begin(), c.v2Lines.end());
    EXPECT_EQ(TagV1Block("/m/f.mp3", readV1, v1), expectV1);
    EXPECT_EQ(TagV2Block("/m/f.mp3", readV2, v2), expectV2);
  }
}

TEST(TagReportRun, WritesBothReportsInListOrder) {
  TTempDir dir;
  const std::string audio = AudioFrames(1);
  WriteBytes(dir / "b.mp3", audio + V1Block("T", "A", "L", "2001", "", 3));
  WriteBytes(dir / "Can\xE7\xE3o.mp3", Tag2(Text23("TIT2", "Tt")) + audio);
  // An older, longer Tag1.txt must be replaced, not overwritten from its start; otherwise its tail
  // would stay after the new text.
  WriteBytes(dir / "Tag1.txt", "an old report that is longer than the new one");
  const TToolInput input{dir.Str(), {"b.mp3", "Can\xE7\xE3o.mp3"}};
  std::vector<int> counts;
  TID3v1 v1;
  TID3v2 v2;
  // The callback gets 2 and then 1 for the two entries, counting down.
  const TRunReport report = TagReport(
      input, [&](int n) { counts.push_back(n); }, v1, v2);

  ASSERT_FALSE(report.stoppedByError);
  // Both reports land in the list's folder, Tag1.txt first.
  EXPECT_EQ(report.written, (std::vector<std::string>{dir / "Tag1.txt", dir / "Tag2.txt"}));
  EXPECT_EQ(counts, (std::vector<int>{2, 1}));
  // "Arquivo:" names the file in the list's folder; a Windows-1252 name appears decoded.
  const std::string first = "Arquivo:    " + dir / "b.mp3";
  // The name's Windows-1252 bytes E7 E3 show up as UTF-8 "Canção" in the report.
  const std::string second = "Arquivo:    " + dir.Str() + "/Canção.mp3";
  EXPECT_EQ(ReadBytes(dir / "Tag1.txt"),
            Lines({first, "Título:     T", "Artista:    A", "Álbum:      L", "Faixa:      3",
                   "Ano:        2001", "Gênero:     255", "Obs.:       ", "", second, "Sem tag", ""}));
  EXPECT_EQ(ReadBytes(dir / "Tag2.txt"),
            Lines({first, "Sem tag", "", second, "Título:     Tt", "Artista:    ", "Álbum:      ",
                   "Faixa:      0", "Ano:        ", "Gênero:     ", "Obs.:       ", "Compositor: ",
                   "Encoder:    ", "Direitos:   ", "Linguagem:  ", "Link:       ", ""}));
  // Reporting only reads: the audio file stays byte for byte the same.
  EXPECT_EQ(ReadBytes(dir / "b.mp3"), audio + V1Block("T", "A", "L", "2001", "", 3));
}

TEST(TagReportRun, EmptyListGivesEmptyReports) {
  TTempDir dir;
  TID3v1 v1;
  TID3v2 v2;
  // A null callback is taken, and an empty list still creates both reports, each with nothing in
  // it.
  const TRunReport report = TagReport({dir.Str(), {}}, nullptr, v1, v2);
  EXPECT_FALSE(report.stoppedByError);
  EXPECT_EQ(ReadBytes(dir / "Tag1.txt"), "");
  EXPECT_EQ(ReadBytes(dir / "Tag2.txt"), "");
}

TEST(TagReportRun, SecondReportThatCannotBeCreatedStopsTheRun) {
  TTempDir dir;
  WriteBytes(dir / "a.mp3", AudioFrames(1));
  // A folder named Tag2.txt makes that report impossible to create.
  ASSERT_EQ(mkdir((dir / "Tag2.txt").c_str(), 0755), 0);
  TID3v1 v1;
  TID3v2 v2;
  const TRunReport report = TagReport({dir.Str(), {"a.mp3"}}, nullptr, v1, v2);
  EXPECT_TRUE(report.stoppedByError);
  EXPECT_EQ(report.errorPath, dir / "Tag2.txt");
  EXPECT_NE(report.errorCode, 0);
  // Tag1.txt holds nothing: no block is written once Tag2.txt fails.
  EXPECT_EQ(ReadBytes(dir / "Tag1.txt"), "");
}

TEST(TagReportRun, ReadOnlyFolderStopsBeforeTag2) {
  TTempDir dir;
  const std::string music = dir / "ro";
  ASSERT_EQ(mkdir(music.c_str(), 0755), 0);
  // A tmpfs mounted over the folder lets the test make it read-only; where mounting isn't allowed,
  // the test is skipped.
  TTmpfsMount mount(music, "1m");
  if (!mount.Mounted()) {
    GTEST_SKIP() << mount.SkipReason();
  }
  WriteBytes(music + "/a.mp3", AudioFrames(1));
  ASSERT_TRUE(mount.MakeReadOnly());
  TID3v1 v1;
  TID3v2 v2;
  const TRunReport report = TagReport({music, {"a.mp3"}}, nullptr, v1, v2);
  EXPECT_TRUE(report.stoppedByError);
  EXPECT_EQ(report.errorCode, 5);
  // The failure is met at Tag1.txt, and the run stops there, so Tag2.txt is never created.
  EXPECT_EQ(report.errorPath, music + "/Tag1.txt");
  struct stat info {};
  EXPECT_NE(stat((music + "/Tag2.txt").c_str(), &info), 0);
}

TEST(TagReportRun, FullDiskStopsTheRunAndKeepsWhatWasWritten) {
  TTempDir dir;
  const std::string music = dir / "small";
  ASSERT_EQ(mkdir(music.c_str(), 0755), 0);
  // 64 KiB of space: the 545-byte file (417 audio bytes plus the 128-byte block) listed 2000 times
  // needs well over 64 KiB of report lines.
  TTmpfsMount mount(music, "64k");
  if (!mount.Mounted()) {
    GTEST_SKIP() << mount.SkipReason();
  }
  TToolInput input{music, {}};
  WriteBytes(music + "/a.mp3", AudioFrames(1) + V1Block("T", "A", "L"));
  input.entries.assign(2000, "a.mp3");
  TID3v1 v1;
  TID3v2 v2;
  const TRunReport report = TagReport(input, nullptr, v1, v2);
  EXPECT_TRUE(report.stoppedByError);
  EXPECT_EQ(report.errorCode, 101);
  // The blocks written before the disk filled up stay in Tag1.txt.
  EXPECT_FALSE(ReadBytes(music + "/Tag1.txt").empty());
}

}  // namespace
