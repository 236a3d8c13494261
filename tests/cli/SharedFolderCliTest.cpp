// SPDX-License-Identifier: GPL-3.0-or-later
// mover and desfazer in a folder other users may write to: the files another user's link would
// take elsewhere are named as ignored, by the plan of --simular too; a history naming anything
// outside its folder is refused whole.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "support/CliRun.h"
#include "support/FakeOwners.h"
#include "support/ForgedJournal.h"
#include "support/StateHome.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kMe = 1000;
constexpr uid_t kOther = 2000;

// The list's folder "música" with two songs of Fulano and one of Beltrano, and beside it another
// user's folder "box" with a file in it.
class SharedFolderCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QUARN_M3U_SEM_HISTORICO");
    fs::create_directories(m_music);
    fs::create_directories(m_box);
    WriteBytes(m_box + "/guardado.mp3", "guardado");
    for (const char* name : {"Beltrano - c.mp3", "Fulano - a.mp3", "Fulano - b.mp3"}) {
      WriteBytes(m_music + "/" + name, name);
    }
  }
  std::map<std::string, std::string> Box() const { return Files(m_box); }
  static std::map<std::string, std::string> Files(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      files[fs::relative(entry.path(), folder).string()] =
          entry.is_directory() ? "<pasta>" : ReadBytes(entry.path());
    }
    return files;
  }

  TTempDir m_dir;
  TStateHome m_state{m_dir / "estado"};
  std::string m_music = m_dir / "música";
  std::string m_box = m_dir / "box";
};

const char* const kFulanoIgnored[] = {"Fulano - a.mp3: ignorado (link de outro usuário)\n",
                                      "Fulano - b.mp3: ignorado (link de outro usuário)\n"};

}  // namespace

TEST_F(SharedFolderCliTest, MoverNamesTheFilesAnotherUsersLinkWouldTakeOutAndMovesTheOthers) {
  TFakeOwners owners(kMe);
  fs::create_directory_symlink(m_box, m_music + "/Fulano");
  owners.Own(m_music + "/Fulano", kOther);
  owners.Own(m_box, kOther);
  const auto box = Box();

  const TCliRun plan = Cli({"mover", m_music, "--simular"});
  EXPECT_EQ(plan.code, 0) << plan.err;
  for (const char* line : kFulanoIgnored) {
    EXPECT_NE(plan.err.find(std::string("plano: ") + line), std::string::npos) << plan.err;
  }
  EXPECT_NE(plan.out.find("plano: 1 arquivo alterado, 2 ignorados, 0 com erro"), std::string::npos)
      << plan.out;
  EXPECT_TRUE(fs::exists(m_music + "/Beltrano - c.mp3"));

  const TCliRun moved = Cli({"mover", m_music});
  EXPECT_EQ(moved.code, 0) << moved.err;
  for (const char* line : kFulanoIgnored) {
    EXPECT_NE(moved.err.find(line), std::string::npos) << moved.err;
  }
  EXPECT_NE(moved.out.find("1 arquivo alterado, 2 ignorados, 0 com erro"), std::string::npos) << moved.out;
  EXPECT_EQ(Box(), box);
  EXPECT_EQ(ReadBytes(m_music + "/Fulano - a.mp3"), "Fulano - a.mp3");
  EXPECT_EQ(ReadBytes(m_music + "/Fulano - b.mp3"), "Fulano - b.mp3");
  EXPECT_EQ(ReadBytes(m_music + "/Beltrano/Beltrano - c.mp3"), "Beltrano - c.mp3");
}

// The link of a real second user, where the tests run as root: no stand-in for the owners.
TEST_F(SharedFolderCliTest, MoverLeavesARealOtherUsersLinkAndFollowsRootsOwn) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can give a link to another user";
  }
  fs::create_directories(m_dir / "meu");
  fs::create_directory_symlink(m_box, m_music + "/Fulano");
  ASSERT_EQ(lchown((m_music + "/Fulano").c_str(), 4242, 4242), 0);
  ASSERT_EQ(chown(m_box.c_str(), 4242, 4242), 0);
  fs::create_directory_symlink(m_dir / "meu", m_music + "/Beltrano");
  const auto box = Box();

  const TCliRun moved = Cli({"mover", m_music});
  EXPECT_EQ(moved.code, 0) << moved.err;
  for (const char* line : kFulanoIgnored) {
    EXPECT_NE(moved.err.find(line), std::string::npos) << moved.err;
  }
  EXPECT_EQ(Box(), box);
  EXPECT_EQ(ReadBytes(m_music + "/Fulano - a.mp3"), "Fulano - a.mp3");
  EXPECT_EQ(ReadBytes(m_dir / "meu/Beltrano - c.mp3"), "Beltrano - c.mp3");
}

// desfazer of moves whose performer folder became another user's link: the files are named,
// counted as ignored, and stay where they are.
TEST_F(SharedFolderCliTest, DesfazerNamesTheFilesBehindAnotherUsersLink) {
  ASSERT_EQ(Cli({"mover", m_music}).code, 0);
  TFakeOwners owners(kMe);
  const std::string taken = m_dir / "levada";
  fs::rename(m_music + "/Fulano", taken);
  fs::create_directory_symlink(taken, m_music + "/Fulano");
  owners.Own(m_music + "/Fulano", kOther);
  owners.Own(taken, kOther);
  const auto takenBefore = Files(taken);

  const TCliRun undone = Cli({"desfazer", m_music});
  EXPECT_EQ(undone.code, 0) << undone.err;
  for (const char* line : kFulanoIgnored) {
    EXPECT_NE(undone.err.find(std::string("Fulano/") + line), std::string::npos) << undone.err;
  }
  EXPECT_NE(undone.out.find("Beltrano/Beltrano - c.mp3 -> Beltrano - c.mp3"), std::string::npos)
      << undone.out;
  EXPECT_NE(undone.out.find("1 arquivo alterado, 2 ignorados, 0 com erro"), std::string::npos) << undone.out;
  EXPECT_EQ(Files(taken), takenBefore);
  EXPECT_EQ(ReadBytes(m_music + "/Beltrano - c.mp3"), "Beltrano - c.mp3");
}

// A journal written by hand that would move a file out of the folder: desfazer refuses it whole,
// names the entry, fails, and historico lists it as refused.
TEST_F(SharedFolderCliTest, DesfazerRefusesAHistoryLeadingOutsideItsFolder) {
  struct stat song {};
  ASSERT_EQ(lstat((m_music + "/Fulano - a.mp3").c_str(), &song), 0);
  fs::create_directories(JournalFolder());
  WriteBytes(JournalFolder() + "/20261216T113000.123-4242-1.historico",
             SealedJournal("quarn-m3u-historico 2\nid 20261216T113000.123-4242-1\nquando 1765884600\n"
                           "acao Forjado\npasta " +
                           EscapeField(m_music) + "\nrenomear " + std::to_string(song.st_dev) + " " +
                           std::to_string(song.st_ino) + " ../x.mp3 Fulano%20-%20a.mp3\n"));
  const auto music = Files(m_music);
  const auto box = Box();

  const TCliRun undone = Cli({"desfazer", m_music});
  EXPECT_EQ(undone.code, 1);
  EXPECT_NE(
      undone.err.find("histórico recusado, nada foi alterado: histórico inválido: a entrada «../x.mp3» sai "
                      "da pasta"),
      std::string::npos)
      << undone.err;
  EXPECT_EQ(Files(m_music), music);
  EXPECT_EQ(Box(), box);
  EXPECT_FALSE(fs::exists(m_dir / "x.mp3"));
  const TCliRun listed = Cli({"historico", m_music});
  EXPECT_NE(listed.out.find("histórico recusado (histórico inválido: a entrada «../x.mp3» sai da pasta)"),
            std::string::npos)
      << listed.out;
}
