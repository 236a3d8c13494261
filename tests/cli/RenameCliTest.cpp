// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Collects the path of every entry under folder, at any depth and directories included, relative
// to folder. A file inside a created folder then reads as "Zé/Zé + Canção.mp3". The set makes
// comparisons ignore the order in which entries are listed.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

class RenameCliTest : public ::testing::Test {
 protected:
  // Writes each named file into the fixture's folder, with the file's own name as its content.
  void Make(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      WriteBytes(m_dir / name, name);
    }
  }
  TTempDir m_dir;
  // Initialized from m_dir, so it must stay declared after m_dir, because members are built in
  // declaration order.
  std::string m_folder = m_dir.Str();
};

}  // namespace

TEST_F(RenameCliTest, EachTransformRenamesTheListedFiles) {
  struct TRow {
    std::vector<std::string> command;  // the folder goes after the first word
    const char* before;
    const char* after;
  };
  const TRow rows[] = {
      {{"maiusculas"}, "Canção.mp3", "CANÇÃO.MP3"},
      {{"minusculas"}, "ABBA - SOS.MP3", "abba - sos.mp3"},
      {{"capitalizar"}, "ZÉ RAMALHO - CHÃO DE GIZ.MP3", "Zé Ramalho - Chão De Giz.mp3"},
      {{"substituir", "mp3", "MP3"}, "mp3 mix.mp3", "MP3 mix.mp3"},
      {{"acrescentar", "01 "}, "a.mp3", "01 a.mp3"},
      {{"remover-acentos"}, "Canção Ártico.mp3", "Cancao Artico.mp3"},
      {{"apagar-numeros"}, "0007 a.mp3", "a.mp3"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command.front());
    // Each row gets a folder of its own, so a rename from one row can never meet another row's
    // files.
    TTempDir dir;
    WriteBytes(dir / row.before, "x");
    // A bystander that the transforms must leave under its own name; if any transform renamed it,
    // the set compared below would differ.
    WriteBytes(dir / "notes.txt", "x");
    std::vector<std::string> args = row.command;
    // The folder goes in as the second word: {"substituir", "mp3", "MP3"} becomes {"substituir",
    // folder, "mp3", "MP3"}.
    args.insert(args.begin() + 1, dir.Str());
    const TCliRun run = Cli(args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(Names(dir.Str()), (std::set<std::string>{row.after, "notes.txt"}));
  }
}

TEST_F(RenameCliTest, SimulatePrintsThePlanAndChangesNothing) {
  Make({"canção.mp3", "\xE7\x61.mp3", "JÁ.MP3"});
  const TCliRun run = Cli({"maiusculas", m_folder, "--simular"});
  EXPECT_EQ(run.code, 0);
  // JÁ.MP3 is already upper case, so it gets no plan line and is counted neither as changed nor as
  // ignored: 2 changed, 0 ignored.
  EXPECT_EQ(run.out,  // list order
            "plano: ça.mp3 -> ÇA.MP3\nplano: canção.mp3 -> CANÇÃO.MP3\n"
            "plano: 2 arquivos alterados, 0 ignorados, 0 com erro\n");
  // Under --simular the names on disk stay exactly as Make wrote them.
  EXPECT_EQ(Names(m_folder), (std::set<std::string>{"canção.mp3", "\xE7\x61.mp3", "JÁ.MP3"}));

  const TCliRun move = Cli({"mover", m_folder, "--simular", "--mascara", "*"});
  EXPECT_EQ(move.out, "plano: 0 arquivos alterados, 5 ignorados, 0 com erro\n");
  Make({"Banda X - a.mp3"});
  // Only "Banda X - a.mp3" has a performer before the separator, so it is the one planned move and
  // the other three files are ignored.
  EXPECT_EQ(Cli({"mover", m_folder, "--simular"}).out,
            "plano: Banda X - a.mp3 -> Banda X/Banda X - a.mp3\nplano: 1 arquivo alterado, 3 ignorados, 0 "
            "com erro\n");
  // The simulated move creates no performer folder.
  EXPECT_EQ(Names(m_folder).count("Banda X"), 0U);
}

TEST_F(RenameCliTest, UsageErrorsChangeNothing) {
  Make({"a.mp3"});
  const std::vector<std::vector<std::string>> cases = {
      {"substituir", m_folder, "a", "x/y"},
      {"substituir", m_folder, "a?", "b"},
      {"acrescentar", m_folder, "x:"},
      {"substituir", m_folder, "a"},
      {"maiusculas"},
      {"maiusculas", m_folder, "--v1"},
      {"mover", m_folder, "--separador", "ab"},
  };
  for (const auto& args : cases) {
    // With more than two words the trace shows the first and last word, e.g. "substituir x/y"; the
    // bare "maiusculas" shows alone.
    SCOPED_TRACE(args.size() > 2 ? args.front() + " " + args.back() : args.front());
    const TCliRun run = Cli(args);
    // Usage errors exit with 2, and the message carries the program's name as a prefix.
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("quarn-m3u-cli:"), std::string::npos);
  }
  // After every refused command the folder still holds only a.mp3.
  EXPECT_EQ(Names(m_folder), std::set<std::string>{"a.mp3"});
  // A folder that does not exist is not a usage error: the exit code is 1, not 2.
  EXPECT_EQ(Cli({"maiusculas", m_dir / "nada"}).code, 1);
}

TEST_F(RenameCliTest, FailuresAreNamedAndSkipsAreNot) {
  Make({"a1.mp3", "a2.mp3"});
  fs::create_directory(m_dir / "Pasta.mp3");
  // Replacing "2" with "1" would rename a2.mp3 to the a1.mp3 already there, so that file fails and
  // the run exits 1. The directory named like a song is skipped.
  const TCliRun run = Cli({"substituir", m_folder, "2", "1"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("a2.mp3: já existe um arquivo com o nome novo"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[Pasta.mp3]: ignorado (pasta, não é arquivo)"), std::string::npos) << run.err;
  // a1.mp3 has no "2", so it is neither renamed nor mentioned on standard error.
  EXPECT_EQ(run.err.find("a1.mp3"), std::string::npos);

  const TCliRun skipped = Cli({"mover", m_folder});
  // Skipped files alone leave the exit code at 0, even though each one is still named on standard
  // error.
  EXPECT_EQ(skipped.code, 0) << skipped.err;
  EXPECT_NE(skipped.err.find("a1.mp3: ignorado (sem intérprete antes do separador)"), std::string::npos);
}

TEST_F(RenameCliTest, GenerateThenRemoveNumbersAndMove) {
  Make({"b.mp3", "a.mp3", "c.mp3"});
  ASSERT_EQ(Cli({"gerar-numeros", m_folder}).code, 0);
  std::set<std::string> prefixes;
  // The first five characters of each name, such as "0001 ", show one four-digit number and a
  // blank per file.
  for (const auto& name : Names(m_folder)) {
    prefixes.insert(name.substr(0, 5));
  }
  EXPECT_EQ(prefixes, (std::set<std::string>{"0001 ", "0002 ", "0003 "}));
  ASSERT_EQ(Cli({"apagar-numeros", m_folder}).code, 0);
  // apagar-numeros strips the generated prefixes again, giving back the original names.
  EXPECT_EQ(Names(m_folder), (std::set<std::string>{"a.mp3", "b.mp3", "c.mp3"}));

  Make({"Zé + Canção.mp3"});
  EXPECT_EQ(Cli({"mover", m_folder, "--separador", "+"}).code, 0);
  // With "+" as the separator the performer is "Zé", and the file lands in a folder of that name.
  EXPECT_EQ(Names(m_folder).count("Zé/Zé + Canção.mp3"), 1U);
}
