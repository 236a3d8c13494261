// SPDX-License-Identifier: GPL-3.0-or-later
// "Salvar Tag": cutting names, and the tags written into real files.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "core/Journal.h"
#include "core/MakerAddress.h"
#include "core/TagsFromNames.h"
#include "core/Undo.h"
#include "store/TagFile.h"
#include "support/OpenFileLimit.h"
#include "support/TempDir.h"
#include "tests/core/TagFixtures.h"

namespace {

struct TCutCase {
  const char* name;
  std::string entry;
  std::string performer, album, title;
  int track;
};

TEST(CutName, CutsByTheConvention) {
  const TCutCase cases[] = {
      {"three parts", "Banda X - Ao Vivo - 05 Canção.mp3", "Banda X", "Ao Vivo", "05 Canção", 5},
      {"number at the end", "Banda X - Ao Vivo - Canção - 05.mp3", "Banda X", "Ao Vivo", "Canção - 05", 0},
      {"one digit", "A - B - 5 Canção.mp3", "A", "B", "5 Canção", 0},
      {"three digits", "A - B - 123 Canção.mp3", "A", "B", "123 Canção", 0},
      {"no space after digits", "A - B - 05Canção.mp3", "A", "B", "05Canção", 0},
      {"track 00", "A - B - 00 Intro.mp3", "A", "B", "00 Intro", 0},
      {"title of two digits", "A - B - 07.mp3", "A", "B", "07", 0},
      {"nothing before extension", "A - B - .mp3", "A", "B", "", 0},
      {"hash in performer", "A # B - C - D.mp3", "A # B", "C", "D", 0},
      {"empty album", "A -  - C.mp3", "A", "", "C", 0},
      {"any extension", "A - B - Título.flac", "A", "B", "Título.", 0},
      // One separator: performer and title; none: the title alone (the track rule applies to both).
      {"one separator", "CANTOR - TITULO.mp3", "CANTOR", "", "TITULO", 0},
      {"one separator with track", "Zé - 12 Só.mp3", "Zé", "", "12 Só", 12},
      {"no separator", "Canção.mp3", "", "", "Canção", 0},
      {"no separator with track", "03 Faixa.mp3", "", "", "03 Faixa", 3},
      {"shorter than the extension", "abc", "", "", "", 0},
      // The last four characters are characters, not bytes.
      {"accented extension", "A - B - Coração", "A", "B", "Cor", 0},
      {"Windows-1252 name", "Jo\xE3o - \xC1lbum - 02 Can\xE7\xE3o.mp3", "João", "Álbum", "02 Canção", 2},
      {"longer than 30 bytes", "Uma Banda Com Um Nome Muito Comprido - X - Y.mp3",
       "Uma Banda Com Um Nome Muito Comprido", "X", "Y", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TNameParts parts = CutName(c.entry);
    EXPECT_EQ(parts.performer, c.performer);
    EXPECT_EQ(parts.album, c.album);
    EXPECT_EQ(parts.title, c.title);
    EXPECT_EQ(parts.track, c.track);
  }
}

class TagsFromNamesRun : public ::testing::Test {
 protected:
  std::string Make(const std::string& entry, const std::string& bytes) {
    WriteBytes(dir / entry, bytes);
    input.entries.push_back(entry);
    return dir / entry;
  }
  TRunReport Run(TTagsFromNamesOptions options = {}) {
    TID3v1 tagV1;
    TID3v2 tagV2;
    return TagsFromNames(
        input, options, [this](int n) { counts.push_back(n); }, tagV1, tagV2);
  }

  TTempDir dir;
  TToolInput input{dir.Str(), {}};
  std::vector<int> counts;
};

TEST_F(TagsFromNamesRun, WritesBothTagsFromEachName) {
  const std::string audio = AudioFrames(3);
  const std::string first = Make("Banda X - Ao Vivo - 05 Canção.mp3", audio);
  const std::string second = Make("Jo\xE3o - Uma Banda Com Um Nome Muito Comprido Mesmo - 07 X.mp3", audio);
  const std::string third = Make("Solo.mp3", audio + V1Block("Old", "Old", "Old"));

  const TRunReport report = Run();
  EXPECT_EQ(counts, (std::vector<int>{3, 2, 1}));
  ASSERT_EQ(report.files.size(), 3U);
  for (const auto& file : report.files) {
    EXPECT_EQ(file.kind, TFileOutcome::TKind::Changed) << file.entry;
  }

  TID3v1 v1;
  TID3v2 v2;
  ASSERT_TRUE(v1.LoadTag(first) && v1.Present());
  EXPECT_EQ(v1.Title(), "05 Canção");
  EXPECT_EQ(v1.Artist(), "Banda X");
  EXPECT_EQ(v1.Album(), "Ao Vivo");
  EXPECT_EQ(v1.Year(), "2002");
  EXPECT_EQ(v1.Track(), 5);
  EXPECT_EQ(v1.GenreCode(), 255);
  EXPECT_EQ(v1.Comment(), MakerAddressText);
  ASSERT_TRUE(v2.LoadTag(first) && v2.Present());
  EXPECT_EQ(v2.Title(), "05 Canção");
  EXPECT_EQ(v2.Artist(), "Banda X");
  EXPECT_EQ(v2.Album(), "Ao Vivo");
  EXPECT_EQ(v2.Year(), "2002");
  EXPECT_EQ(v2.Track(), 5);
  EXPECT_EQ(v2.Link(), MakerAddressText);
  EXPECT_EQ(v2.Comment(), "");
  EXPECT_EQ(v2.Genre(), "");

  // A Windows-1252 name is decoded; ID3v1 keeps 30 bytes, ID3v2 the whole text.
  ASSERT_TRUE(v1.LoadTag(second) && v2.LoadTag(second));
  EXPECT_EQ(v1.Artist(), "João");
  EXPECT_EQ(v1.Album(), "Uma Banda Com Um Nome Muito Co");
  EXPECT_EQ(v2.Album(), "Uma Banda Com Um Nome Muito Comprido Mesmo");
  EXPECT_EQ(v2.Track(), 7);

  // The old ID3v1 block is replaced, not doubled; the audio bytes stay as they were.
  const std::string bytes = ReadBytes(third);
  ASSERT_TRUE(v2.LoadTag(third));
  const auto tagSize = static_cast<std::size_t>(v2.TagSize());
  ASSERT_EQ(bytes.size(), tagSize + audio.size() + 128);
  EXPECT_EQ(bytes.substr(tagSize, audio.size()), audio);
  ASSERT_TRUE(v1.LoadTag(third));
  EXPECT_EQ(v1.Title(), "Solo");
  EXPECT_EQ(v1.Artist(), "");
}

TEST_F(TagsFromNamesRun, CheckBoxesChooseTheVersions) {
  const std::string audio = AudioFrames(2);
  const std::string oldV1 = V1Block("Velho", "Velho", "Velho");
  const std::string file = Make("A - B - C.mp3", audio + oldV1);

  Run({false, false});
  EXPECT_EQ(ReadBytes(file), audio + oldV1);
  EXPECT_TRUE(counts.empty());

  Run({false, true});
  std::string bytes = ReadBytes(file);
  EXPECT_EQ(bytes.substr(bytes.size() - 128), oldV1);
  TID3v2 v2;
  ASSERT_TRUE(v2.LoadTag(file) && v2.Present());
  EXPECT_EQ(v2.Title(), "C");

  const std::string plain = Make("D - E - F.mp3", audio);
  input.entries = {"D - E - F.mp3"};
  Run({true, false});
  bytes = ReadBytes(plain);
  EXPECT_EQ(bytes.substr(0, audio.size()), audio);
  EXPECT_EQ(bytes.size(), audio.size() + 128);
}

TEST_F(TagsFromNamesRun, BadFilesArePassedOverAndTheRunGoesOn) {
  const std::string tiny = Make("A - B - tiny.mp3", "12345");
  ASSERT_EQ(mkdir((dir / "pasta.mp3").c_str(), 0755), 0);
  input.entries.push_back("[pasta.mp3]");
  ASSERT_EQ(mkfifo((dir / "fifo.mp3").c_str(), 0644), 0);
  input.entries.push_back("fifo.mp3");
  const std::string good = Make("A - B - bom.mp3", AudioFrames(2));

  const TRunReport report = Run();
  ASSERT_EQ(report.files.size(), 4U);
  EXPECT_EQ(ReadBytes(tiny), "12345");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(report.files[static_cast<std::size_t>(i)].kind, TFileOutcome::TKind::Skipped)
        << report.files[static_cast<std::size_t>(i)].entry;
  }
  EXPECT_EQ(report.files[3].kind, TFileOutcome::TKind::Changed);
  EXPECT_EQ(report.Failures(), 0);
  TID3v1 v1;
  EXPECT_TRUE(v1.LoadTag(good) && v1.Present());
}

// The reason is what the write met, not a look at the file after it: a file too short for a
// version 1 block is passed over for it, also when its version 2 tag made it longer meanwhile.
TEST_F(TagsFromNamesRun, TooShortForVersion1StaysTooShortAfterTheVersion2Write) {
  const std::string path = Make("A - B - curto.mp3", std::string(50, '\x33'));

  const TRunReport report = Run();
  ASSERT_EQ(report.files.size(), 1U);
  EXPECT_EQ(report.files[0].kind, TFileOutcome::TKind::Skipped);
  EXPECT_EQ(report.files[0].reason, "arquivo curto demais para a tag");
  TID3v2 v2;
  ASSERT_TRUE(v2.LoadTag(path) && v2.Present());
  EXPECT_EQ(v2.Title(), "curto");
}

}  // namespace

// With the journal on, the files are held open from the reading of their state to their write,
// half the open-file limit at most; those past it are read and opened again by name. A
// symbolic link to a file written earlier in the batch is written through the file as the first
// write left it. Every file has its entry, and the undo gives the folder back byte for byte.
TEST_F(TagsFromNamesRun, JournaledRunHoldsWhatTheLimitAllowsAndTheRestByName) {
  TTempDir state;
  setenv("XDG_STATE_HOME", state.Str().c_str(), 1);
  unsetenv("QUARN_M3U_SEM_HISTORICO");
  const TLowOpenFileLimit limit(32);  // 16 held
  struct {
    const char* name;
    int linkAt;  // where the link to the first file stands in the list
  } const rows[] = {{"link among the held files", 3}, {"link past the held files", 18}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    input.entries.clear();
    std::filesystem::remove_all(dir.Str());
    std::filesystem::create_directory(dir.Str());
    for (int i = 0; i < 20; ++i) {
      const std::string entry = "Banda - Disco - " + std::to_string(10 + i) + " Faixa.mp3";
      if (i == row.linkAt) {
        ASSERT_EQ(symlink(input.entries.front().c_str(), (dir / entry).c_str()), 0);
        input.entries.push_back(entry);
      } else {
        Make(entry, AudioFrames(3));
      }
    }
    const std::map<std::string, std::string> before = Contents(dir);
    const TRunReport report = Run();
    ASSERT_EQ(report.files.size(), input.entries.size());
    for (const TFileOutcome& outcome : report.files) {
      EXPECT_EQ(outcome.kind, TFileOutcome::TKind::Changed) << outcome.entry << ": " << outcome.reason;
    }
    for (std::size_t i = 0; i < input.entries.size(); ++i) {
      TID3v1 v1;
      TID3v2 v2;
      ASSERT_TRUE(LoadTags(dir / input.entries[i], &v1, &v2).v2.Succeeded());
      // The first file's name leads to the link's write, the last over it.
      const std::size_t shown =
          i == 0 || static_cast<int>(i) == row.linkAt ? static_cast<std::size_t>(row.linkAt) : i;
      EXPECT_EQ(v2.Title(), CutName(input.entries[shown]).title) << input.entries[i];
      EXPECT_EQ(v1.Title(), CutName(input.entries[shown]).title) << input.entries[i];
    }
    std::string error;
    const std::optional<TJournal> journal = LoadJournal(JournalFiles().back(), error);
    ASSERT_TRUE(journal.has_value()) << error;
    ASSERT_EQ(journal->entries.size(), input.entries.size());
    for (std::size_t i = 0; i < input.entries.size(); ++i) {
      EXPECT_EQ(journal->entries[i].name, input.entries[i]);
      EXPECT_EQ(journal->entries[i].v1Before, "");
      EXPECT_FALSE(journal->entries[i].v2Before.present);
    }
    UndoLastBatch(dir.Str(), false, {});
    EXPECT_EQ(Contents(dir), before);
  }
}
