// SPDX-License-Identifier: GPL-3.0-or-later
// The folder commands over a tree of folders (--recursivo) and over several folders: the walk's
// order, what it leaves out (hidden folders, links to folders unless followed, a link loop, a
// folder that cannot be read, another user's link for a change), what each tool means over a
// tree, one batch in the history per command and its undo byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/FakeOwners.h"
#include "support/OtherUser.h"
#include "support/StateHome.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kJoao = "Jo\xe3o";  // a folder and a file named in Windows-1252

class TreeCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QUARN_M3U_SEM_HISTORICO");
    for (const std::string& folder :
         std::vector<std::string>{"Chico/Álbum", kJoao, ".oculta", "Zeca", "Listas"}) {
      fs::create_directories(m_music + "/" + folder);
    }
    for (const std::string& file : std::vector<std::string>{
             "Chico - A.mp3", "Chico/Chico - B.mp3", "Chico/Álbum/Chico - C.mp3",
             kJoao + "/" + kJoao + " - D.mp3", ".oculta/X - E.mp3", "Zeca/Zeca - F.mp3", "Chico/notas.txt"}) {
      WriteBytes(At(file), std::string(400, static_cast<char>('a' + file.size() % 20)));
    }
    fs::create_directory_symlink("..", At("Chico/volta"));       // a loop
    fs::create_directory_symlink("../Zeca", At("Chico/zlink"));  // another way to Zeca
  }
  std::string At(const std::string& path) const { return m_music + "/" + path; }
  std::string Lines(const std::string& file) const { return ReadBytes(At(file)); }

  TTempDir m_state;
  TStateHome m_home{m_state.Str()};
  TTempDir m_dir;
  std::string m_music = m_dir / "Música";
};

// The batches historico lists for the folder.
std::size_t Batches(const std::string& folder) {
  const std::string out = Cli({"historico", folder}).out;
  std::size_t count = 0;
  for (std::size_t at = out.find("«"); at != std::string::npos; at = out.find("«", at + 1)) {
    ++count;
  }
  return count;
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return text;
}

TEST_F(TreeCliTest, ListasWalksTheTreeDepthFirstInTheListsOrder) {
  TCliRun run = Cli({"listas", "-r", m_music, At("Listas")});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // A folder's files first, then each subfolder; hidden folders and links to folders left out.
  const std::vector<std::string> all = {
      m_music + "/Chico - A.mp3", m_music + "/Chico/Chico - B.mp3", m_music + "/Chico/Álbum/Chico - C.mp3",
      m_music + "/" + kJoao + "/" + kJoao + " - D.mp3", m_music + "/Zeca/Zeca - F.mp3"};
  EXPECT_EQ(Lines("Listas/TODOS.m3u"), CrLf(all));
  EXPECT_EQ(Lines("Listas/Chico.m3u"), CrLf({all[0], all[1], all[2]}));
  EXPECT_EQ(Lines("Listas/" + kJoao + ".m3u"), CrLf({all[3]}));

  // Paths relative to the destination.
  run = Cli({"listas", "--recursivo", "--relativo", m_music, At("Listas")});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Lines("Listas/TODOS.m3u"),
            CrLf({"../Chico - A.mp3", "../Chico/Chico - B.mp3", "../Chico/Álbum/Chico - C.mp3",
                  "../" + kJoao + "/" + kJoao + " - D.mp3", "../Zeca/Zeca - F.mp3"}));

  // Through links too: the loop is named and left, the rest goes on.
  run = Cli({"listas", "-r", "--seguir-links", m_music, At("Listas")});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "quarn-m3u-cli: aviso: pasta ignorada: Chico/volta (link em laço)\n");
  EXPECT_NE(Lines("Listas/TODOS.m3u").find(m_music + "/Chico/zlink/Zeca - F.mp3\r\n"), std::string::npos);

  // A hidden folder named by the user is walked; without --recursivo, one folder as always.
  run = Cli({"listas", "-r", At(".oculta"), At("Listas")});
  EXPECT_EQ(Lines("Listas/TODOS.m3u"), CrLf({m_music + "/.oculta/X - E.mp3"}));
  run = Cli({"listas", m_music, At("Listas")});
  EXPECT_EQ(Lines("Listas/TODOS.m3u"), CrLf({all[0]}));

  // Several folders: each one's files, whole trees with -r.
  run = Cli({"listas", At("Zeca"), At("Chico"), At("Listas")});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Lines("Listas/TODOS.m3u"), CrLf({all[4], all[1]}));
  run = Cli({"listas", "-r", At("Zeca"), At("Chico"), m_music, At("Listas")});
  EXPECT_EQ(Lines("Listas/TODOS.m3u"), CrLf({all[4], all[1], all[2], all[0], all[3]})) << "each file once";
}

// Every renaming tool renames each file within its own folder, in one batch of the history that
// desfazer takes back byte for byte.
TEST_F(TreeCliTest, RenamingToolsWorkInEachFilesOwnFolderAndUndoAsOneBatch) {
  struct TRow {
    std::vector<std::string> args;
    std::map<std::string, std::string> renamed;  // old path -> new path, below the tree's root
  };
  const std::string d = kJoao + "/" + kJoao + " - D.mp3";
  const std::vector<TRow> rows = {
      {{"maiusculas", "-r"},
       {{"Chico - A.mp3", "CHICO - A.MP3"},
        {"Chico/Chico - B.mp3", "Chico/CHICO - B.MP3"},
        {"Chico/Álbum/Chico - C.mp3", "Chico/Álbum/CHICO - C.MP3"},
        {d, kJoao + "/JO\xc3O - D.MP3"},
        {"Zeca/Zeca - F.mp3", "Zeca/ZECA - F.MP3"}}},
      {{"substituir", "-r", "Chico", "Buarque"},
       {{"Chico - A.mp3", "Buarque - A.mp3"},
        {"Chico/Chico - B.mp3", "Chico/Buarque - B.mp3"},
        {"Chico/Álbum/Chico - C.mp3", "Chico/Álbum/Buarque - C.mp3"}}},
      {{"gerar-numeros", "-r", "--semente", "7"},
       {{"Chico - A.mp3", "0001 Chico - A.mp3"},
        {"Chico/Chico - B.mp3", "Chico/0001 Chico - B.mp3"},
        {"Chico/Álbum/Chico - C.mp3", "Chico/Álbum/0001 Chico - C.mp3"},
        {d, kJoao + "/0001 " + kJoao + " - D.mp3"},
        {"Zeca/Zeca - F.mp3", "Zeca/0001 Zeca - F.mp3"}}},
      {{"mover", "-r"},
       {{"Chico - A.mp3", "Chico/Chico - A.mp3"},
        {"Chico/Chico - B.mp3", "Chico/Chico/Chico - B.mp3"},
        {"Chico/Álbum/Chico - C.mp3", "Chico/Álbum/Chico/Chico - C.mp3"},
        {d, kJoao + "/" + d},
        {"Zeca/Zeca - F.mp3", "Zeca/Zeca/Zeca - F.mp3"}}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.args.front());
    const auto before = Contents(m_dir);
    const std::size_t batches = Batches(m_music);
    std::vector<std::string> args = row.args;
    args.insert(args.begin() + 2, m_music);
    const TCliRun run = Cli(args);
    ASSERT_EQ(run.code, 0) << run.err;
    auto expected = before;
    for (const auto& [from, to] : row.renamed) {
      expected.erase("Música/" + from);
      expected["Música/" + to] = before.at("Música/" + from);
      if (from.rfind(kJoao, 0) != 0) {
        EXPECT_NE(run.out.find(from + " -> " + to), std::string::npos) << run.out;
      }
    }
    if (row.args.front() == "mover") {
      for (const std::string& made :
           std::vector<std::string>{"Chico/Chico", "Chico/Álbum/Chico", kJoao + "/" + kJoao, "Zeca/Zeca"}) {
        expected["Música/" + made] = "<pasta>";
      }
    }
    EXPECT_EQ(Contents(m_dir), expected);
    EXPECT_EQ(Batches(m_music), batches + 1) << "one batch";

    const TCliRun undo = Cli({"desfazer", m_music});
    EXPECT_EQ(undo.code, 0) << undo.err;
    EXPECT_EQ(Contents(m_dir), before);
  }
}

TEST_F(TreeCliTest, ConsertarAcentosRepairsEachFilesOwnNameOnly) {
  fs::create_directories(At("MÃºsica"));
  WriteBytes(At("MÃºsica/CoraÃ§Ã£o.mp3"), std::string(400, 'c'));
  const auto before = Contents(m_dir);
  const TCliRun run = Cli({"consertar-acentos", "-r", "--nomes", m_music});
  ASSERT_EQ(run.code, 0) << run.err;
  // The folders keep their names, the Windows-1252 one too; its file's own name becomes UTF-8.
  EXPECT_EQ(run.out,
            "João/João - D.mp3 -> João/João - D.mp3 (bytes em Windows-1252)\n"
            "MÃºsica/CoraÃ§Ã£o.mp3 -> MÃºsica/Coração.mp3 (UTF-8 lido como Windows-1252)\n"
            "2 arquivos alterados, 0 ignorados, 0 com erro\n");
  EXPECT_TRUE(fs::exists(At("MÃºsica/Coração.mp3")));
  EXPECT_TRUE(fs::exists(At(kJoao + "/João - D.mp3")));
  ASSERT_EQ(Cli({"desfazer", m_music}).code, 0);
  EXPECT_EQ(Contents(m_dir), before);
}

TEST_F(TreeCliTest, GerarNumerosNumbersEachFolderOrTheWholeTreeAsOneLot) {
  for (int i = 0; i < 3; ++i) {
    WriteBytes(At("Zeca/Zeca - " + std::to_string(i) + ".mp3"), "z");
  }
  ASSERT_EQ(Cli({"gerar-numeros", "-r", m_music}).code, 0);
  std::multiset<std::string> zeca;
  for (const auto& entry : fs::directory_iterator(At("Zeca"))) {
    zeca.insert(entry.path().filename().string().substr(0, 4));
  }
  EXPECT_EQ(zeca, (std::multiset<std::string>{"0001", "0002", "0003", "0004"}));
  ASSERT_EQ(Cli({"apagar-numeros", "-r", m_music}).code, 0);

  ASSERT_EQ(Cli({"gerar-numeros", "-r", "--um-so-lote", m_music}).code, 0);
  std::multiset<std::string> all;
  for (const auto& entry : fs::recursive_directory_iterator(m_music)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.size() > 4 &&
        std::isdigit(static_cast<unsigned char>(name[0])) != 0) {
      all.insert(name.substr(0, 4));
    }
  }
  EXPECT_EQ(all,
            (std::multiset<std::string>{"0001", "0002", "0003", "0004", "0005", "0006", "0007", "0008"}));
}

// The tag tools: tags written file by file, the reports at the tree's root naming each file by
// its path from it, duplicates found across folders, renames from tags within each folder.
TEST_F(TreeCliTest, TagToolsOverATree) {
  fs::copy_file(At("Zeca/Zeca - F.mp3"), At("Chico/Álbum/Zeca - F.mp3"));
  const auto before = Contents(m_dir);
  TCliRun run = Cli({"salvar-tag", "-r", "--v1", m_music});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "6 arquivos alterados, 0 ignorados, 0 com erro\n");

  run = Cli({"ver-tag", "-r", m_music});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string report = Lines("Tag1.txt");
  EXPECT_NE(report.find("Arquivo:    " + m_music + "/Chico/Álbum/Chico - C.mp3\r\n"), std::string::npos);
  EXPECT_NE(report.find("Arquivo:    " + m_music + "/João/João - D.mp3\r\nTítulo:     D\r\n"),
            std::string::npos)
      << report;
  EXPECT_FALSE(fs::exists(At("Chico/Tag1.txt")));

  run = Cli({"comparar-tags", "-r", "--v1", m_music});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Lines("Duplicidades.txt"), "Chico/Álbum/Zeca - F.mp3\r\nZeca/Zeca - F.mp3\r\n\r\n");
  // The same two files found from two folders named apart.
  run = Cli({"comparar-tags", "--v1", At("Zeca"), At("Chico/Álbum")});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Lines("Duplicidades.txt"), "Zeca/Zeca - F.mp3\r\nChico/Álbum/Zeca - F.mp3\r\n\r\n");

  run = Cli({"renomear", "-r", "--artista", "--titulo", m_music});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("Chico/Álbum/Chico - C.mp3 -> Chico/Álbum/Chico - C.MP3"), std::string::npos);
  EXPECT_NE(run.out.find("João/João - D.mp3 -> João/João - D.MP3"), std::string::npos) << run.out;

  for (const char* written : {"Tag1.txt", "Tag2.txt", "Duplicidades.txt"}) {
    fs::remove(At(written));
  }
  ASSERT_EQ(Cli({"desfazer", m_music}).code, 0);
  ASSERT_EQ(Cli({"desfazer", m_music}).code, 0);
  EXPECT_EQ(Contents(m_dir), before);
}

// A folder that cannot be read is named and the rest goes on: the run fails (exit 1) but lists
// everything else.
TEST_F(TreeCliTest, AFolderThatCannotBeReadIsNamedAndTheRestGoesOn) {
  fs::create_directory(At("Fechada"));
  WriteBytes(At("Fechada/Y - G.mp3"), "g");
  ASSERT_EQ(chmod(m_dir.Str().c_str(), 0755), 0);
  ASSERT_EQ(chmod(m_music.c_str(), 0755), 0);
  ASSERT_EQ(chmod(At("Listas").c_str(), 0777), 0);
  ASSERT_EQ(chmod(At("Fechada").c_str(), 0311), 0);  // can be entered, not listed
  TCliRun run;
  {
    TAsOtherUser other;
    if (!other.Active()) {
      GTEST_SKIP() << "cannot look at the files as another user";
    }
    run = Cli({"listas", "-r", m_music, At("Listas")});
  }
  ASSERT_EQ(chmod(At("Fechada").c_str(), 0755), 0);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "quarn-m3u-cli: pasta ignorada: Fechada (acesso negado)\n");
  EXPECT_EQ(run.out, "4 listas gravadas em " + At("Listas") +
                         " (5 arquivos).\n4 arquivos alterados, 0 ignorados, 1 com erro\n");
}

// A change never goes through another user's link to a folder, even with --seguir-links.
TEST_F(TreeCliTest, AChangeSkipsAnotherUsersLinkToAFolder) {
  TFakeOwners owners;
  ASSERT_TRUE(owners.Own(At("Chico/zlink"), 4242));
  const TCliRun run = Cli({"maiusculas", "-r", "--seguir-links", "--simular", m_music});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("pasta ignorada: Chico/zlink (link de outro usuário)"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("zlink"), std::string::npos) << run.out;
  // Reading follows it.
  EXPECT_EQ(Cli({"listas", "-r", "--seguir-links", m_music, At("Listas")}).code, 0);
  EXPECT_NE(Lines("Listas/TODOS.m3u").find("zlink"), std::string::npos);
}

}  // namespace
