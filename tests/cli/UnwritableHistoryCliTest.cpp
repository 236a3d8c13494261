// SPDX-License-Identifier: GPL-3.0-or-later
// A batch whose history cannot be written changes nothing: every command that journals its batch,
// with the state folder on a full or a read-only file system, says why on one line and exits 1;
// with the history turned off the same command runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "support/CliRun.h"
#include "support/StateHome.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

class UnwritableHistoryCliTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QUARN_M3U_SEM_HISTORICO"); }
  void TearDown() override { unsetenv("QUARN_M3U_SEM_HISTORICO"); }

  // Two songs every command below changes. `roomForTags`: each has an ID3v2 tag with room for
  // what the tag commands write (in place); else none (the files are rebuilt).
  void MakeFolder(bool roomForTags) {
    fs::remove_all(m_folder);
    fs::create_directory(m_folder);
    const std::string v2 = roomForTags ? Tag2(Text23("TIT2", "Velho"), 2048) : std::string();
    WriteBytes(At("0042 zé - canção.mp3"),
               v2 + AudioFrames(2) + V1Block("T\xEDtulo", "Int\xE9rprete", "\xC1lbum"));
    WriteBytes(At("Ana - Ártico.mp3"), v2 + AudioFrames(1) + V1Block("Gelo", "Ana", "Norte"));
  }
  std::string At(const std::string& name) const { return m_folder + "/" + name; }

  // The temporary journals left in the history folder.
  static int Temporaries() {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(JournalFolder(), ec)) {
      n += entry.path().extension() == ".tmp" ? 1 : 0;
    }
    return n;
  }

  TTempDir m_state;
  TStateHome m_home{m_state.Str()};
  TTempDir m_dir;
  std::string m_folder = m_dir / "música";
};

TEST_F(UnwritableHistoryCliTest, EveryJournaledCommandChangesNothingAndSaysWhy) {
  struct TState {
    const char* name;
    bool readOnly;  // else full
    const char* reason;
  };
  const TState states[] = {{"full", false, "disco cheio"}, {"read-only", true, "acesso negado"}};
  struct TRow {
    std::vector<std::string> command;  // "PASTA" and "ARQUIVO" stand for the folder and a song
    bool roomForTags = true;
    bool afterBatch = false;  // the folder's last batch is journaled before the state goes bad
    // Only the history's own folder goes bad: a tag write keeps the record of its in-place
    // change, and a rebuild claims its hidden names, in the state folder, and would fail there by
    // itself.
    bool historyOnly = false;
  };
  const std::vector<TRow> rows = {
      {{"maiusculas", "PASTA"}},
      {{"minusculas", "PASTA"}},
      {{"capitalizar", "PASTA"}},
      {{"substituir", "PASTA", "zé", "Zeca"}},
      {{"acrescentar", "PASTA", "01 "}},
      {{"remover-acentos", "PASTA"}},
      {{"gerar-numeros", "PASTA", "--semente", "3"}},
      {{"apagar-numeros", "PASTA"}},
      {{"mover", "PASTA"}},
      {{"renomear", "PASTA"}},
      {{"salvar-tag", "PASTA"}, true, false, true},
      {{"salvar-tag", "PASTA"}, false, false, true},
      {{"editar-tag", "--v2", "ARQUIVO", "Titulo=Outro"}, true, false, true},
      {{"editar-tag", "--v1", "ARQUIVO", "Titulo=Outro"}, true, false, true},
      {{"remover-tag", "--v1", "ARQUIVO"}, true, false, true},
      {{"desfazer", "PASTA"}, true, true},
  };
  for (const TState& state : states) {
    for (const TRow& row : rows) {
      std::string words;
      for (const std::string& word : row.command) {
        words += " " + word;
      }
      SCOPED_TRACE(std::string(state.name) + ":" + words + (row.roomForTags ? "" : " (rebuilt)"));
      unsetenv("QUARN_M3U_SEM_HISTORICO");
      MakeFolder(row.roomForTags);
      const std::string bad = row.historyOnly ? JournalFolder() : m_state.Str();
      fs::create_directories(bad);
      TTmpfsMount mount(bad, "1m");
      if (!mount.Mounted()) {
        GTEST_SKIP() << mount.SkipReason();
      }
      if (row.afterBatch) {
        ASSERT_EQ(Cli({"maiusculas", m_folder}).code, 0);
      }
      const std::size_t journals = JournalFiles().size();
      ASSERT_TRUE(state.readOnly ? mount.MakeReadOnly() : mount.Fill());
      std::vector<std::string> command;
      for (const std::string& word : row.command) {
        command.push_back(word == "PASTA" ? m_folder : word == "ARQUIVO" ? At("0042 zé - canção.mp3") : word);
      }
      const auto before = Fingerprints(m_dir);

      const TCliRun refused = Cli(command);
      EXPECT_EQ(refused.code, 1);
      EXPECT_EQ(refused.err, std::string("quarn-m3u-cli: não foi possível gravar o histórico: ") +
                                 state.reason + "; nada foi alterado\n");
      EXPECT_EQ(Fingerprints(m_dir), before);
      EXPECT_EQ(JournalFiles().size(), journals);
      EXPECT_EQ(Temporaries(), 0);

      setenv("QUARN_M3U_SEM_HISTORICO", "1", 1);
      const TCliRun ran = Cli(command);
      EXPECT_EQ(ran.code, 0) << ran.err;
      EXPECT_NE(Fingerprints(m_dir), before);
      EXPECT_EQ(JournalFiles().size(), journals);
    }
  }
}

// editar-tag over songs of two folders journals each folder's batch: room for the first journal
// only, and neither file is written, nor does the first journal stay.
TEST_F(UnwritableHistoryCliTest, TagEditOverTwoFoldersKeepsNeitherJournalWhenOneFails) {
  MakeFolder(true);
  const std::string other = m_dir / "outra";
  fs::create_directory(other);
  WriteBytes(other + "/Zé - b.mp3", Tag2(Text23("TIT2", "Velho"), 2048) + AudioFrames(1));
  fs::create_directories(JournalFolder());
  const TTmpfsMount mount(JournalFolder(), "4k");  // one page: one small journal
  if (!mount.Mounted()) {
    GTEST_SKIP() << mount.SkipReason();
  }
  const auto before = Fingerprints(m_dir);
  const TCliRun run =
      Cli({"editar-tag", "--v2", At("Ana - Ártico.mp3"), other + "/Zé - b.mp3", "Titulo=Outro"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "quarn-m3u-cli: não foi possível gravar o histórico: disco cheio; nada foi alterado\n");
  EXPECT_EQ(Fingerprints(m_dir), before);
  EXPECT_TRUE(JournalFiles().empty());
  EXPECT_EQ(Temporaries(), 0);
}

}  // namespace
