#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "core/PerformerFolders.h"

namespace {

namespace fs = std::filesystem;

}  // namespace

TEST(PerformerTest, PerformerTextIsTheFirstPMinusTwoCharacters) {
  struct TRow {
    const char* name;
    const char* separator;
    const char* performer;
  };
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
  const std::vector<std::string> entries{
      ".. - Canção.mp3",  // two dots: stays
      "Banda X - Canção.mp3", "Banda X - Outra.mp3",
      "Banda Y - Canção.mp3",  // a file of that name already in the existing folder
      "Jay-Z - Canção.mp3",    // performer "Ja", but "Ja" is a file: the move fails
      "Sem separador.mp3",    "[Banda Z - Live]"};
  for (const auto& entry : entries) {
    if (entry.front() != '[') {
      WriteBytes(dir / entry, entry);
    }
  }
  fs::create_directory(dir / "Banda Z - Live");
  fs::create_directory(dir / "Banda Y");
  WriteBytes(dir / "Banda Y/Banda Y - Canção.mp3", "already there");
  WriteBytes(dir / "Ja", "a file");

  std::vector<int> remaining;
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
  EXPECT_EQ(kinds, (std::vector<K>{K::Skipped, K::Changed, K::Changed, K::Failed, K::Failed, K::Skipped,
                                   K::Skipped}));
  EXPECT_EQ(report.files[1].target, "Banda X/Banda X - Canção.mp3");
  EXPECT_EQ(remaining, (std::vector<int>{7, 6, 5, 4, 3, 2, 1}));
}
