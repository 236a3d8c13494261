// SPDX-License-Identifier: GPL-3.0-or-later
// desfazer and historico: every command that changes files can be taken back from the command line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "support/CliRun.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own state home and a folder with a non-ASCII name, so the history a command
// writes and the names it changes belong to that test alone.
class UndoCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_STATE_HOME", m_state.Str().c_str(), 1);
    // Unset in every SetUp so the history is on, even after TurnedOffByTheEnvironment stops at a
    // failed assertion before its own unsetenv.
    unsetenv("QUARN_M3U_SEM_HISTORICO");
    fs::create_directory(m_folder);
  }
  std::string At(const std::string& name) const { return m_folder + "/" + name; }

  TTempDir m_state;
  TTempDir m_dir;
  std::string m_folder = m_dir / "música";
};

// For each row, starting from an empty history and the same two files, the command must change
// something, be listed, be planned by a simulated undo without effect, then be undone back to the
// same bytes.
TEST_F(UndoCliTest, EveryChangingCommandIsUndoneAndListed) {
  struct TRow {
    const char* name;
    std::vector<std::string> command;  // "PASTA" and "ARQUIVO" stand for the folder and a file
    const char* action;
  };
  const std::vector<TRow> rows = {
      {"maiusculas", {"maiusculas", "PASTA"}, "MAIÚSCULAS"},
      {"remover-acentos", {"remover-acentos", "PASTA"}, "Remover Acentos"},
      {"gerar-numeros", {"gerar-numeros", "PASTA", "--semente", "3"}, "Gerar 0000 antes"},
      {"mover", {"mover", "PASTA"}, "Criar diretórios e mover"},
      {"renomear", {"renomear", "PASTA"}, "Renomear"},
      {"salvar-tag", {"salvar-tag", "PASTA"}, "Salvar Tag"},
      {"editar-tag v2", {"editar-tag", "--v2", "ARQUIVO", "Titulo=Outro"}, "Editar Tag v2"},
      {"editar-tag v1", {"editar-tag", "--v1", "ARQUIVO", "Titulo=Outro"}, "Editar Tag v1"},
      {"remover-tag", {"remover-tag", "--v1", "ARQUIVO"}, "Remover Tag v1"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Clearing the history and the folder per row makes the one batch listed and undone the one
    // this row ran.
    fs::remove_all(JournalFolder());
    fs::remove_all(m_folder);
    fs::create_directory(m_folder);
    // One file carries an ID3v1 block and the other an ID3v2 frame, so every tag command finds
    // something to change.
    WriteBytes(At("Canção - Ação.mp3"), AudioFrames(2) + V1Block("T\xEDtulo", "Int\xE9rprete", "\xC1lbum"));
    WriteBytes(At("Zé - b.mp3"), Tag2(Text23("TIT2", "Velho")) + AudioFrames(1));
    const auto before = Contents(m_dir);
    std::vector<std::string> command;
    for (const std::string& word : row.command) {
      // "ARQUIVO" becomes the file with the v1 block, which remover-tag --v1 and editar-tag --v1
      // need.
      command.push_back(word == "PASTA" ? m_folder : word == "ARQUIVO" ? At("Canção - Ação.mp3") : word);
    }
    const TCliRun changed = Cli(command);
    ASSERT_EQ(changed.code, 0) << changed.err;
    // Without this check a command that did nothing would pass the undo comparison below
    // trivially.
    ASSERT_NE(Contents(m_dir), before);

    const TCliRun listed = Cli({"historico", m_folder});
    EXPECT_EQ(listed.code, 0);
    EXPECT_NE(listed.out.find(std::string("«") + row.action + "»"), std::string::npos) << listed.out;
    // A batch just run is not yet marked undone; after desfazer it is.
    EXPECT_EQ(listed.out.find("desfeita"), std::string::npos);

    const auto afterChange = Contents(m_dir);
    const TCliRun simulated = Cli({"desfazer", m_folder, "--simular"});
    EXPECT_EQ(simulated.code, 0) << simulated.err;
    EXPECT_NE(simulated.out.find("plano: "), std::string::npos) << simulated.out;
    EXPECT_EQ(Contents(m_dir), afterChange);

    const TCliRun undone = Cli({"desfazer", m_folder});
    EXPECT_EQ(undone.code, 0) << undone.err;
    EXPECT_NE(undone.out.find(std::string("desfazendo «") + row.action + "»"), std::string::npos)
        << undone.out;
    EXPECT_EQ(Contents(m_dir), before);  // tags and names come back byte for byte
    EXPECT_NE(Cli({"historico", m_folder}).out.find("desfeita"), std::string::npos);
  }
}

TEST_F(UndoCliTest, LeftAloneFilesAreNamedAndCountAsFailures) {
  WriteBytes(At("a.mp3"), "a");
  WriteBytes(At("b.mp3"), "b");
  ASSERT_EQ(Cli({"maiusculas", m_folder}).code, 0);
  // After maiusculas, a.mp3 became A.MP3 and b.mp3 became B.MP3; a new a.mp3 takes the old name
  // back, so desfazer restores b.mp3, leaves A.MP3 where it is, names it, and exits 1.
  WriteBytes(At("a.mp3"), "outro a");  // the old name taken again
  const TCliRun undone = Cli({"desfazer", m_folder});
  EXPECT_EQ(undone.code, 1);
  EXPECT_NE(undone.err.find("A.MP3"), std::string::npos) << undone.err;
  EXPECT_NE(undone.err.find("ocupado"), std::string::npos) << undone.err;
  EXPECT_EQ(ReadBytes(At("b.mp3")), "b");
  EXPECT_EQ(ReadBytes(At("A.MP3")), "a");
  EXPECT_EQ(ReadBytes(At("a.mp3")), "outro a");
}

TEST_F(UndoCliTest, NothingToUndoAndRefusedJournals) {
  WriteBytes(At("a.mp3"), "a");
  const TCliRun nothing = Cli({"desfazer", m_folder});
  EXPECT_EQ(nothing.code, 0);
  EXPECT_NE(nothing.out.find("nada a desfazer"), std::string::npos);

  ASSERT_EQ(Cli({"maiusculas", m_folder}).code, 0);
  // maiusculas wrote exactly one journal, which is then cut to its first 40 bytes so it can no
  // longer be read as whole.
  const std::string journal = JournalFiles().at(0);
  WriteBytes(journal, ReadBytes(journal).substr(0, 40));
  const auto before = Contents(m_dir);
  const TCliRun refused = Cli({"desfazer", m_folder});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("histórico recusado"), std::string::npos) << refused.err;
  // A refused journal changes no file, and historico without a folder reports it too.
  EXPECT_EQ(Contents(m_dir), before);
  EXPECT_NE(Cli({"historico"}).out.find("histórico recusado"), std::string::npos);
}

TEST_F(UndoCliTest, TurnedOffByTheEnvironment) {
  WriteBytes(At("a.mp3"), "a");
  setenv("QUARN_M3U_SEM_HISTORICO", "1", 1);
  ASSERT_EQ(Cli({"maiusculas", m_folder}).code, 0);
  // With the variable set the command still succeeds but writes no journal, and historico names
  // the variable in its error stream.
  EXPECT_TRUE(JournalFiles().empty());
  EXPECT_NE(Cli({"historico"}).err.find("QUARN_M3U_SEM_HISTORICO"), std::string::npos);
  unsetenv("QUARN_M3U_SEM_HISTORICO");
}

// A batch in which no file changed (a read-only folder, every new name taken) has nothing to take
// back: it is not kept, so historico does not list it and it does not clear what refazer could do.
TEST_F(UndoCliTest, ABatchThatChangedNothingIsNotKept) {
  // A 1 MiB tmpfs over the folder can later be made read-only so every write fails; where it
  // cannot be mounted the test is skipped.
  TTmpfsMount mount(m_folder, "1m");
  if (!mount.Mounted()) {
    GTEST_SKIP() << mount.SkipReason();
  }
  WriteBytes(At("Ana - Disco - 01 Gelo.mp3"), AudioFrames(2) + V1Block("Gelo", "Ana", "Disco"));
  WriteBytes(At("Zé - Só.mp3"), AudioFrames(2) + V1Block("S\xF3", "Z\xE9", ""));
  WriteBytes(At("x.mp3"), "x");
  // minusculas then desfazer leaves an undone batch on top that refazer could do again; kept is
  // the journal count that the failing batches must not change.
  ASSERT_EQ(Cli({"minusculas", m_folder}).code, 0);
  ASSERT_EQ(Cli({"desfazer", m_folder}).code, 0);
  const std::size_t kept = JournalFiles().size();
  ASSERT_TRUE(mount.MakeReadOnly());
  const auto before = Contents(m_dir);
  struct TRow {
    const char* name;
    std::vector<std::string> command;
    const char* action;
    const char* failure;  // a line of the error stream
  };
  // Each command fails on at least one file with the given line, and none changes anything.
  const std::vector<TRow> rows = {
      {"maiusculas", {"maiusculas", m_folder}, "«MAIÚSCULAS»", "x.mp3: acesso negado\n"},
      {"gerar-numeros",
       {"gerar-numeros", m_folder, "--semente", "7"},
       "«Gerar 0000 antes»",
       "x.mp3: acesso negado\n"},
      {"mover",
       {"mover", m_folder},
       "«Criar diretórios e mover»",
       "Zé - Só.mp3: não foi possível criar a pasta: acesso negado\n"},
      {"salvar-tag",
       {"salvar-tag", m_folder},
       "«Salvar Tag»",
       "Zé - Só.mp3: não foi possível gravar as tags v1 e v2: acesso negado\n"},
      {"renomear",
       {"renomear", m_folder},
       "«Renomear»",
       "Zé - Só.mp3: não foi possível renomear para \"Zé - Só.MP3\": acesso negado\n"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    const TCliRun run = Cli(row.command);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(row.failure), std::string::npos) << run.err;
    EXPECT_EQ(Contents(m_dir), before);
    EXPECT_EQ(JournalFiles().size(), kept);
    EXPECT_EQ(Cli({"historico", m_folder}).out.find(row.action), std::string::npos);
  }
  // Still the undone «minúsculas» on top: refazer does it again.
  const TCliRun history = Cli({"historico", m_folder});
  // "2 arquivos": minusculas changed the two names with capitals, while x.mp3 was lowercase
  // already.
  EXPECT_NE(history.out.find("«minúsculas»  2 arquivos"), std::string::npos) << history.out;
  EXPECT_NE(history.out.find("pode ser refeita"), std::string::npos) << history.out;
}

// Every new name taken: nothing changed, nothing kept; one file renamed is a batch kept.
TEST_F(UndoCliTest, ABatchIsKeptWhenOneFileChanged) {
  // maiusculas would rename a.mp3 to A.MP3, a name already taken, so no file changes, the run
  // exits 1 and no journal is kept.
  WriteBytes(At("a.mp3"), "a");
  WriteBytes(At("A.MP3"), "A");
  const TCliRun taken = Cli({"maiusculas", m_folder});
  EXPECT_EQ(taken.code, 1);
  EXPECT_NE(taken.err.find("a.mp3: já existe um arquivo com o nome novo"), std::string::npos) << taken.err;
  EXPECT_TRUE(JournalFiles().empty());
  EXPECT_EQ(Cli({"historico", m_folder}).out, "nenhuma execução no histórico.\n");

  // On the second run a.mp3 still fails but b.mp3 becomes B.MP3; one changed file is enough for
  // the batch to be kept, even though the run exits 1.
  WriteBytes(At("b.mp3"), "b");
  EXPECT_EQ(Cli({"maiusculas", m_folder}).code, 1);
  EXPECT_EQ(JournalFiles().size(), 1U);
  EXPECT_NE(Cli({"historico", m_folder}).out.find("«MAIÚSCULAS»"), std::string::npos);
  EXPECT_EQ(Cli({"desfazer", m_folder}).code, 0);
  EXPECT_EQ(ReadBytes(At("b.mp3")), "b");
}

}  // namespace
