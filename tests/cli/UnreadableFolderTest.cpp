// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

// A folder whose entries cannot be read lists as empty; every command that works over a folder's
// list says so and fails instead of reporting a run over nothing as a success.
TEST(UnreadableFolderCli, EveryFolderCommandFailsAndWritesNothing) {
  TTempDir dir;
  ASSERT_EQ(chmod(dir.Str().c_str(), 0755), 0);
  const std::string music = dir / "Música";
  const std::string lists = dir / "Listas";
  ASSERT_EQ(mkdir(music.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(lists.c_str(), 0777), 0);
  WriteBytes(music + "/ABBA - Waterloo.mp3", std::string(300, '\x33'));
  ASSERT_EQ(chmod(music.c_str(), 0311), 0);  // can be entered, not listed

  const std::vector<std::vector<std::string>> commands = {
      {"listas", music, lists}, {"maiusculas", music}, {"mover", music},
      {"ver-tag", music},       {"salvar-tag", music}, {"comparar-tags", music},
  };
  for (const auto& args : commands) {
    TCliRun run;
    {
      TAsOtherUser other;
      if (!other.Active()) {
        GTEST_SKIP() << "cannot look at the files as another user";
      }
      run = Cli(args);
    }
    SCOPED_TRACE(args.front());
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("Música: acesso negado\n"), std::string::npos) << run.err;
  }
  ASSERT_EQ(chmod(music.c_str(), 0755), 0);
  EXPECT_EQ(Contents(dir),
            (std::map<std::string, std::string>{{"Listas", "<pasta>"},
                                                {"Música", "<pasta>"},
                                                {"Música/ABBA - Waterloo.mp3", std::string(300, '\x33')}}));
}
