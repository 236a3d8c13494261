// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"

namespace {

namespace fs = std::filesystem;

// Builds the argument list as the command word "listas" followed by the given sources, target and
// options in that order.
TCliRun RunListas(const std::vector<std::string>& rest) {
  std::vector<std::string> args{"listas"};
  args.insert(args.end(), rest.begin(), rest.end());
  return Cli(args);
}

// A set, so that comparisons ignore the order the directory lists its entries in;
// directory_iterator throws if the folder does not exist, so callers only pass folders that are
// there.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Each test gets a fresh temporary folder: "Música" holds four empty files, of which three match
// the default mask (".MP3" included) and "notes.txt" does not, and "Listas" starts empty.
class ListasCliTest : public ::testing::Test {
 protected:
  // "\xE7\x61" is "ça" in Windows-1252, a name that is not UTF-8.
  void SetUp() override {
    fs::create_directory(m_source);
    fs::create_directory(m_target);
    for (const char* name :
         {"ABBA - Waterloo.mp3", "queen x Bohemian.MP3", "notes.txt", "\xE7\x61 - Canção.mp3"}) {
      WriteBytes(m_source + "/" + name, "");
    }
  }

  TTempDir m_dir;
  // These paths are built from m_dir, which works only because m_dir is declared first and so is
  // constructed first.
  std::string m_source = m_dir / "Música";
  std::string m_target = m_dir / "Listas";
};

// The target goes through "Música/../Listas", so finding m_target on standard output means the
// command reports the resolved path. Lines end in "\r\n" and carry the source with a single slash.
// "queen x Bohemian.MP3" has no " - ", so it lands in ".m3u", the list with an empty performer.
TEST_F(ListasCliTest, WritesThePlaylistsOfTheWindow) {
  // The folders as the dialog gives them: full, without the trailing "/".
  const TCliRun run = RunListas({m_source + "/", m_dir.Str() + "/Música/../Listas"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find(m_target), std::string::npos) << run.out;
  const std::string p = m_source + "/";
  EXPECT_EQ(ReadBytes(m_target + "/TODOS.m3u"),
            p + "ABBA - Waterloo.mp3\r\n" + p + "\xE7\x61 - Canção.mp3\r\n" + p + "queen x Bohemian.MP3\r\n");
  EXPECT_EQ(ReadBytes(m_target + "/ABBA.m3u"), p + "ABBA - Waterloo.mp3\r\n");
  // Split into two literals because "\xE7a" would be read as one hex escape, since 'a' is a hex
  // digit.
  EXPECT_EQ(ReadBytes(m_target + "/\xE7"
                                 "a.m3u"),
            p + "\xE7\x61 - Canção.mp3\r\n");
  EXPECT_EQ(ReadBytes(m_target + "/.m3u"), p + "queen x Bohemian.MP3\r\n");
}

// The line that counts what was written agrees with its numbers.
TEST_F(ListasCliTest, TheSummaryAgreesWithItsCounts) {
  const std::string one = m_dir / "um";
  fs::create_directory(one);
  WriteBytes(one + "/ABBA - Waterloo.mp3", "");
  struct TRow {
    std::string source;
    std::string says;
  };
  for (const TRow& row : {TRow{one, "2 listas gravadas em " + m_target + " (1 arquivo).\n"},
                          TRow{m_source, "4 listas gravadas em " + m_target + " (3 arquivos).\n"}}) {
    SCOPED_TRACE(row.source);
    const TCliRun run = RunListas({row.source, m_target});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find(row.says), std::string::npos) << run.out;
  }
}

// Each row writes into its own fresh target, so lists from one row cannot show up in the next.
// With "X" as the separator, no name contains "X", so all three songs go to ".m3u". With the mask
// "*.txt;ABBA*", notes.txt is matched and, having no separator, also lands in ".m3u".
TEST_F(ListasCliTest, SeparatorAndMaskOptions) {
  struct TRow {
    const char* name;
    std::vector<std::string> options;
    std::set<std::string> files;
  };
  const TRow rows[] = {
      {"letter in upper case, as the box types it", {"--separador", "x"}, {"TODOS.m3u", ".m3u"}},
      {"letter already in upper case", {"--separador=X"}, {"TODOS.m3u", ".m3u"}},
      {"blank becomes a hyphen", {"--separador", " "}, {"TODOS.m3u", "ABBA.m3u", "\xE7\x61.m3u", ".m3u"}},
      {"empty separator becomes a hyphen", {"--separador", "", "--mascara", "q*"}, {"TODOS.m3u", ".m3u"}},
      {"mask", {"--mascara", "*.txt;ABBA*"}, {"TODOS.m3u", "ABBA.m3u", ".m3u"}},
      {"blank mask keeps *.mp3", {"--mascara", ""}, {"TODOS.m3u", "ABBA.m3u", "\xE7\x61.m3u", ".m3u"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir target;
    std::vector<std::string> args = {m_source, target.Str()};
    args.insert(args.end(), row.options.begin(), row.options.end());
    const TCliRun run = RunListas(args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(FilesIn(target.Str()), row.files);
  }
}

// Usage errors exit with 2 and folder errors with 1. In every row the real target is checked
// afterwards and must still hold no file.
TEST_F(ListasCliTest, UsageAndFolderErrors) {
  struct TRow {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const TRow rows[] = {
      {"one folder", {m_source}, 2, "uso: quarn-m3u-cli listas ORIGEM... DESTINO"},
      {"long separator", {m_source, m_target, "--separador", "--"}, 2, "no máximo um caractere"},
      {"unknown option", {m_source, m_target, "--v1"}, 2, "opção desconhecida"},
      {"missing source", {m_dir / "nada", m_target}, 1, "a pasta não existe: " + m_dir / "nada" + "\n"},
      {"missing target", {m_source, m_dir / "nada"}, 1, "a pasta não existe: " + m_dir / "nada" + "\n"},
      {"file as target",
       {m_source, m_source + "/notes.txt"},
       1,
       "não é uma pasta: " + m_source + "/notes.txt\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TCliRun run = RunListas(row.args);
    EXPECT_EQ(run.code, row.code);
    EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
    EXPECT_TRUE(FilesIn(m_target).empty());
  }
}

TEST_F(ListasCliTest, EmptyListWritesNothing) {
  const TCliRun run = RunListas({m_source, m_target, "--mascara", "*.ogg"});
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("nenhuma lista foi gravada"), std::string::npos) << run.out;
  EXPECT_TRUE(FilesIn(m_target).empty());
}

TEST_F(ListasCliTest, ReadOnlyTargetSaysWhyInPortuguese) {
  TTmpfsMount mount(m_target, "64k", true);
  if (!mount.Mounted()) {
    GTEST_SKIP() << mount.SkipReason();
  }
  const TCliRun run = RunListas({m_source, m_target});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("TODOS.m3u: acesso negado\n"), std::string::npos) << run.err;
}

}  // namespace

TEST_F(ListasCliTest, NameWithALineBreakIsLeftOutAndNamed) {
  WriteBytes(m_source + "/L\nINJETADO.mp3\n - x.mp3", "");
  const TCliRun run = RunListas({m_source, m_target});
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.err.find("L\\x0aINJETADO.mp3\\x0a - x.mp3: ignorado (nome com quebra de linha"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadBytes(m_target + "/TODOS.m3u").find("INJETADO"), std::string::npos);
  EXPECT_EQ(FilesIn(m_target).count("L\nINJETADO.m3u"), 0u);
}
