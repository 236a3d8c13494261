// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/PerformerFolders.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

}  // namespace

// The performer is the name's text up to two characters before the first separator, with P as the
// separator's 1-based position. In "Jay-Z - Canção.mp3" the first "-" is at P = 4, so P − 2 = 2
// characters give "Ja". In "ab-c.mp3" P = 3 gives "a". In "a-b.mp3" and "-abc.mp3" nothing is
// left, so the performer is empty.
TEST(PerformerTest, PerformerTextIsTheFirstPMinusTwoCharacters) {
  struct TRow {
    const char* name;
    const char* separator;
    const char* performer;
  };
  // Only the first separator counts, even inside a name like "Jay-Z". A separator given as UTF-8
  // also matches its single Windows-1252 byte inside a name. A separator that is not present, or
  // is empty, yields no performer.
  const TRow rows[] = {
      {"Banda X - Canção.mp3", "-", "Banda X"},
      {"Jay-Z - Canção.mp3", "-", "Ja"},
      {"Banda X-Canção.mp3", "-", "Banda "},
      {"Çãa - x.mp3", "-", "Çãa"},
      {"\xC7\xE3\x61 - x.mp3", "-", "\xC7\xE3\x61"},  // Windows-1252 bytes stay
      {"Ab \x96 c.mp3", "\xE2\x80\x93", "Ab"},        // Windows-1252 en dash as separator
      {"Banda X + Y.mp3", "+", "Banda X"},
      {"banda x - y.mp3", "X", ""},  // exact comparison: no "X"
      {"Sem separador.mp3", "-", ""},
      {"-abc.mp3", "-", ""},
      {"a-b.mp3", "-", ""},
      {"ab-c.mp3", "-", "a"},
      {".. - Canção.mp3", "-", ".."},
      {"Banda X - Canção.mp3", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PerformerText(row.name, row.separator), row.performer);
  }
}

TEST(PerformerTest, FolderNameStaysInsideTheListsFolder) {
  // Each refused name would not be a new subfolder of the list's folder: it is empty, only dots,
  // or holds a slash. A leading dot alone is allowed, as ".a" shows, and so is a trailing blank.
  for (const char* refused : {"", ".", "..", "...", "a/b", "/"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(IsPerformerFolderName(refused));
  }
  for (const char* accepted : {"Banda ", ".a", "Ja", "Zé"}) {
    SCOPED_TRACE(accepted);
    EXPECT_TRUE(IsPerformerFolderName(accepted));
  }
}

TEST(PerformerTest, MovesEachFileIntoItsPerformersFolder) {
  TTempDir dir;
  // Bracketed entries stand for folders. They are made as folders below, never written as files,
  // and the run skips them.
  const std::vector<std::string> entries{
      ".. - Canção.mp3",  // two dots: stays
      "Banda X - Canção.mp3", "Banda X - Outra.mp3",
      "Banda Y - Canção.mp3",  // a file of that name already in the existing folder
      "Jay-Z - Canção.mp3",    // performer "Ja", but "Ja" is a file: the move fails
      "Sem separador.mp3",    "[Banda Z - Live]"};
  for (const auto& entry : entries) {
    if (entry.front() != '[') {
      // Each file holds its own name as its bytes, so Contents shows where every file ended up.
      WriteBytes(dir / entry, entry);
    }
  }
  fs::create_directory(dir / "Banda Z - Live");
  fs::create_directory(dir / "Banda Y");
  // The file already in "Banda Y" is neither overwritten nor joined by a second one of the same
  // name. That move fails and both files stay.
  WriteBytes(dir / "Banda Y/Banda Y - Canção.mp3", "already there");
  WriteBytes(dir / "Ja", "a file");

  std::vector<int> remaining;
  // The callback is called once per entry, skipped ones included, with the count of entries still
  // to go, from 7 down to 1.
  const TRunReport report = ApplyRenamePlan(PlanPerformerFolders({dir.Str(), entries}, "-"),
                                            [&remaining](int n) { remaining.push_back(n); });

  EXPECT_EQ(Contents(dir), (std::map<std::string, std::string>{
                               {".. - Canção.mp3", ".. - Canção.mp3"},
                               {"Banda X", "<pasta>"},
                               {"Banda X/Banda X - Canção.mp3", "Banda X - Canção.mp3"},
                               {"Banda X/Banda X - Outra.mp3", "Banda X - Outra.mp3"},
                               {"Banda Y", "<pasta>"},
                               {"Banda Y/Banda Y - Canção.mp3", "already there"},
                               {"Banda Y - Canção.mp3", "Banda Y - Canção.mp3"},
                               {"Banda Z - Live", "<pasta>"},
                               {"Ja", "a file"},
                               {"Jay-Z - Canção.mp3", "Jay-Z - Canção.mp3"},
                               {"Sem separador.mp3", "Sem separador.mp3"},
                           }));
  using K = TFileOutcome::TKind;
  std::vector<K> kinds;
  for (const auto& file : report.files) {
    kinds.push_back(file.kind);
  }
  // Outcomes follow the entry order. The ".." performer, the name without a separator and the
  // folder are skipped, and the two blocked moves fail.
  EXPECT_EQ(kinds, (std::vector<K>{K::Skipped, K::Changed, K::Changed, K::Failed, K::Failed, K::Skipped,
                                   K::Skipped}));
  // A target is given relative to the run's folder, with the performer's folder in front of the
  // name.
  EXPECT_EQ(report.files[1].target, "Banda X/Banda X - Canção.mp3");
  EXPECT_EQ(remaining, (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
}

TEST(PerformerTest, MovedRelativeLinksStillReachTheirFiles) {
  TTempDir dir;
  WriteBytes(dir / "Alvo - x.mp3", "alvo");
  WriteBytes(dir / "Ocupado - a.mp3", "ocupado");
  fs::create_directories(dir / "Ocupado");
  WriteBytes(dir / "Ocupado/Ocupado - a.mp3", "já lá");  // its move fails: the file stays
  fs::create_directories(dir / "outra");
  WriteBytes(dir / "outra/faixa.mp3", "faixa");
  struct TLink {
    const char* name;
    std::string target;
    const char* reads;  // through the moved link
  };
  const TLink links[] = {
      {"Link - y.mp3", "Alvo - x.mp3", "alvo"},  // the target moves in the same run
      {"Ponto - y.mp3", "./Alvo - x.mp3", "alvo"},
      {"Sub - y.mp3", "outra/faixa.mp3", "faixa"},          // a target the run leaves in place
      {"Ref - b.mp3", "Ocupado - a.mp3", "ocupado"},        // a target whose move fails
      {"Abs - c.mp3", (dir / "outra/faixa.mp3"), "faixa"},  // absolute: moved as it is
  };
  std::vector<std::string> entries;  // links first: their targets move after them
  for (const auto& link : links) {
    // Each link keeps its target text as given. A relative target counts from the link's own
    // folder, so once the link moves one level down, the run must rewrite it for the link to reach
    // the same file.
    fs::create_symlink(link.target, dir / link.name);
    entries.push_back(link.name);
  }
  entries.push_back("Alvo - x.mp3");
  entries.push_back("Ocupado - a.mp3");

  const TRunReport report = ApplyRenamePlan(PlanPerformerFolders({dir.Str(), entries}, "-"), nullptr);

  for (const auto& link : links) {
    SCOPED_TRACE(link.name);
    const std::string performer = PerformerText(link.name, "-");
    const fs::path moved = fs::path(dir.Str()) / performer / link.name;
    EXPECT_TRUE(fs::is_symlink(moved));
    // symlink_status looks at the link itself, so a dangling link left in the old place would
    // still count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(dir.Str()) / link.name)));
    EXPECT_EQ(ReadBytes(moved), link.reads);
  }
  EXPECT_EQ(ReadBytes(dir / "Alvo/Alvo - x.mp3"), "alvo");
  // The failed move leaves this file where it was, and the moved "Ref" link must still read it
  // there.
  EXPECT_EQ(ReadBytes(dir / "Ocupado - a.mp3"), "ocupado");
  EXPECT_EQ(report.Failures(), 1);
}

TEST(PerformerTest, AFolderThatCannotBeMadeSaysWhy) {
  TTempDir dir;
  WriteBytes(dir / "Banda - x.mp3", "x");
  TRunReport report;
  {
    // The object acts as another user for this block only. When that cannot be done, the test is
    // skipped.
    TAsOtherUser nobody;  // may not write in the root-owned folder
    if (!nobody.Active()) {
      GTEST_SKIP() << "cannot look at the folder as another user";
    }
    // The plan is built and run inside the block, so the folder is made as the other user. The
    // report is copied out before the block ends.
    report = ApplyRenamePlan(PlanPerformerFolders({dir.Str(), {"Banda - x.mp3"}}, "-"), nullptr);
  }
  ASSERT_EQ(report.files.size(), 1u);
  EXPECT_EQ(report.files[0].kind, TFileOutcome::TKind::Failed);
  // The reason is the report's Portuguese text, and the file stays unmoved below.
  EXPECT_EQ(report.files[0].reason, "não foi possível criar a pasta: acesso negado");
  EXPECT_EQ(ReadBytes(dir / "Banda - x.mp3"), "x");
}
