// SPDX-License-Identifier: GPL-3.0-or-later
// "Renomear": names made from ID3v1 tags, and the renames within the list's folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/RenameFromTags.h"
#include "support/TempDir.h"
#include "tests/core/TagFixtures.h"

namespace {

// One row of the name table: which of the three tag boxes are ticked, the three tag texts, and the
// expected new name.
struct TNameCase {
  const char* name;
  bool artist, album, title;
  std::string artistText, albumText, titleText;
  std::string expected;
};

// Ticked texts are joined with " - " in artist, album, title order, and ".MP3" is appended. An
// empty text drops out together with its separator, so three ticked boxes with three empty texts
// yield just ".MP3".
TEST(NameFromTags, ChosenTextsJoined) {
  const TNameCase cases[] = {
      {"all three", true, true, true, "Banda X", "Ao Vivo", "Canção", "Banda X - Ao Vivo - Canção.MP3"},
      {"no album box", true, false, true, "Banda X", "Ao Vivo", "Canção", "Banda X - Canção.MP3"},
      {"title alone", false, false, true, "Banda X", "Ao Vivo", "Canção", "Canção.MP3"},
      {"artist and album", true, true, false, "Banda X", "Ao Vivo", "Canção", "Banda X - Ao Vivo.MP3"},
      {"album and title", false, true, true, "Banda X", "Ao Vivo", "Canção", "Ao Vivo - Canção.MP3"},
      {"artist alone", true, false, false, "Banda X", "Ao Vivo", "Canção", "Banda X.MP3"},
      {"empty album", true, true, true, "Banda X", "", "Canção", "Banda X - Canção.MP3"},
      {"empty artist", true, true, true, "", "Ao Vivo", "Canção", "Ao Vivo - Canção.MP3"},
      {"only album filled", true, true, true, "", "Ao Vivo", "", "Ao Vivo.MP3"},
      {"all empty", true, true, true, "", "", "", ".MP3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NameFromTags(c.artistText, c.albumText, c.titleText, {c.artist, c.album, c.title}), c.expected);
  }
}

// A plain name must be non-empty, must not be "." or "..", and must contain no slash, backslash,
// colon or NUL. ".MP3" alone still passes. The NUL row is built with an explicit length of 7, so
// the byte after the NUL stays in the string.
TEST(NameFromTags, PlainNamesOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"Banda - Canção.MP3", true},
      {".MP3", true},
      {"a/b.MP3", false},
      {"a\\b.MP3", false},
      {"C:x.MP3", false},
      {".", false},
      {"..", false},
      {std::string("a\0b.MP3", 7), false},
      {"", false},
  };
  for (const auto& [name, plain] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(IsPlainName(name), plain);
  }
}

class RenameFromTagsRun : public ::testing::Test {
 protected:
  // Each file holds one audio frame followed by the given tail, usually a tag block. Entries are
  // listed in call order, so report rows line up with the Make calls.
  void Make(const std::string& entry, const std::string& tail) {
    WriteBytes(dir / entry, AudioFrames(1) + tail);
    input.entries.push_back(entry);
  }
  // Each run gets a fresh tag object. Every count the run reports is appended to counts for later
  // checks.
  TRunReport Run(TRenameFromTagsOptions options = {}) {
    TID3v1 tag;
    return RenameFromTags(
        input, options, [this](int n) { counts.push_back(n); }, tag);
  }
  bool Exists(const std::string& entry) const { return std::filesystem::exists(dir / entry); }

  TTempDir dir;
  TToolInput input{dir.Str(), {}};
  std::vector<int> counts;
};

// The seven files cover each outcome. 01 takes its tag name. 02 wants the same name, which is now
// taken, so it fails and stays. 03's title holds a slash and is refused. 04 has no tag and is
// skipped with an empty target. 05 wants a name that already exists. "A - B - T.MP3" already
// matches its tags. musica.mp3 differs from its target only in letter case.
TEST_F(RenameFromTagsRun, RenamesWithinTheListFolder) {
  Make("01.mp3", V1Block("Can\xE7\xE3o", "Banda X", "Ao Vivo"));
  Make("02 Jo\xE3o.mp3", V1Block("Can\xE7\xE3o", "Banda X", "Ao Vivo"));  // same name: keeps its own
  Make("03.mp3", V1Block("a/b", "Banda", "Disco"));                       // a slash: refused
  Make("04.mp3", "");                                                     // no tag
  Make("05.mp3", V1Block("T", "A", "B"));
  Make("A - B - T.MP3", V1Block("T", "A", "B"));  // already so named
  Make("musica.mp3", V1Block("MUSICA", "", ""));  // case only

  // A file of the same name in the working folder is never touched.
  TTempDir elsewhere;
  // A same-named tagged file sits in another folder made current for the run. Entries must be
  // resolved against the list's folder, not the working folder. The old working folder is restored
  // right after the run.
  WriteBytes(elsewhere / "01.mp3", AudioFrames(1) + V1Block("X", "Y", "Z"));
  const auto oldCwd = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.Path());
  const TRunReport report = Run();
  std::filesystem::current_path(oldCwd);

  using TKind = TFileOutcome::TKind;
  const std::vector<std::pair<TKind, std::string>> expected = {
      {TKind::Changed, "Banda X - Ao Vivo - Canção.MP3"},
      {TKind::Failed, "Banda X - Ao Vivo - Canção.MP3"},
      {TKind::Failed, "Banda - Disco - a/b.MP3"},
      {TKind::Skipped, ""},
      {TKind::Failed, "A - B - T.MP3"},
      {TKind::Unchanged, "A - B - T.MP3"},
      {TKind::Changed, "MUSICA.MP3"},
  };
  ASSERT_EQ(report.files.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(input.entries[i]);
    EXPECT_EQ(report.files[i].kind, expected[i].first);
    EXPECT_EQ(report.files[i].target, expected[i].second);
  }
  // Counts fall from 7 to 1, once per listed file, whatever each file's outcome.
  EXPECT_EQ(counts, (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
  EXPECT_TRUE(Exists("Banda X - Ao Vivo - Canção.MP3"));
  EXPECT_FALSE(Exists("01.mp3"));
  for (const char* kept : {"02 Jo\xE3o.mp3", "03.mp3", "04.mp3", "05.mp3", "A - B - T.MP3", "MUSICA.MP3"}) {
    EXPECT_TRUE(Exists(kept)) << kept;
  }
  // The file already so named keeps its exact bytes, so an Unchanged entry is not rewritten.
  EXPECT_EQ(ReadBytes(dir / "A - B - T.MP3"), AudioFrames(1) + V1Block("T", "A", "B"));
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "01.mp3"));
}

TEST_F(RenameFromTagsRun, NoBoxChosenChangesNothing) {
  Make("01.mp3", V1Block("T", "A", "B"));
  // With all three boxes off, nothing is reported, the count callback never runs, and the file
  // stays.
  const TRunReport report = Run({false, false, false});
  EXPECT_TRUE(report.files.empty());
  EXPECT_TRUE(counts.empty());
  EXPECT_TRUE(Exists("01.mp3"));
}

TEST_F(RenameFromTagsRun, SimulationForeseesWithoutRenaming) {
  Make("01.mp3", V1Block("T", "A", "B"));
  Make("02.mp3", V1Block("T", "A", "B"));
  Make("03.mp3", V1Block("01", "", ""));  // wants "01.MP3": free on a case-sensitive folder
  // In simulation, 02 is foreseen to fail because 01 would already claim the shared target, even
  // though nothing on disk is renamed.
  TRenameFromTagsOptions options;
  options.simulate = true;
  const TRunReport report = Run(options);
  ASSERT_EQ(report.files.size(), 3U);
  EXPECT_EQ(report.files[0].kind, TFileOutcome::TKind::Changed);
  EXPECT_EQ(report.files[1].kind, TFileOutcome::TKind::Failed);
  EXPECT_EQ(report.files[2].target, "01.MP3");
  for (const char* kept : {"01.mp3", "02.mp3", "03.mp3"}) {
    EXPECT_TRUE(Exists(kept)) << kept;
  }
  EXPECT_FALSE(Exists("A - B - T.MP3"));
}

}  // namespace
