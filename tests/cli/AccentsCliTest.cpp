// SPDX-License-Identifier: GPL-3.0-or-later
// consertar-acentos over a folder of names garbled in every known way: the plan names each repair
// with its rule, the run renames exactly those, a name already taken is named and left, and
// desfazer gives back every name byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/CliRun.h"
#include "support/TempDir.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class AccentsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_STATE_HOME", m_state.Str().c_str(), 1);
    unsetenv("QUARN_M3U_SEM_HISTORICO");
    fs::create_directory(m_folder);
  }
  std::string At(const std::string& name) const { return m_folder + "/" + name; }

  TTempDir m_state;
  TTempDir m_dir;
  std::string m_folder = m_dir / "música";
};

TEST_F(AccentsCliTest, GarbledNamesAreRepairedWithTheirRulesAndUndoneByteForByte) {
  const std::string garbled[] = {
      "CoraÃ§Ã£o - MÃºsica.mp3",
      "ConstruÃƒÂ§ÃƒÂ£o - Sim.mp3",
      "Jo\xE3o - Can\xE7\xE3o.mp3",
      "Constru‡Æo - NÆo Sei.mp3",
  };
  const std::string right[] = {"Ãgua - São Paulo.mp3", "Björk - Jóga.mp3", "Ø - ®.mp3", "plain.mp3"};
  for (const std::string& name : garbled) {
    WriteBytes(At(name), name);
  }
  for (const std::string& name : right) {
    WriteBytes(At(name), name);
  }
  // The one name a repair would take is there already: named, never replaced.
  WriteBytes(At("Construção - Sim.mp3"), "outro");
  const std::set<std::string> before = Names(m_folder);

  const TCliRun plan = Cli({"consertar-acentos", m_folder, "--simular"});
  EXPECT_EQ(plan.code, 1) << plan.out << plan.err;
  for (const char* line : {
           "plano: CoraÃ§Ã£o - MÃºsica.mp3 -> Coração - Música.mp3 (UTF-8 lido como Windows-1252)\n",
           "plano: João - Canção.mp3 -> João - Canção.mp3 (bytes em Windows-1252)\n",
           "plano: Constru‡Æo - NÆo Sei.mp3 -> Construção - Não Sei.mp3 (bytes do DOS (CP850) lidos como "
           "Windows-1252)\n",
           "plano: 3 arquivos alterados, 0 ignorados, 1 com erro\n",
       }) {
    EXPECT_NE(plan.out.find(line), std::string::npos) << line << "\n" << plan.out;
  }
  EXPECT_NE(plan.err.find("ConstruÃƒÂ§ÃƒÂ£o - Sim.mp3"), std::string::npos) << plan.err;
  EXPECT_EQ(Names(m_folder), before);

  const TCliRun run = Cli({"consertar-acentos", m_folder});
  EXPECT_EQ(run.code, 1) << run.out << run.err;
  EXPECT_EQ(run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1),
            "3 arquivos alterados, 0 ignorados, 1 com erro\n");
  std::set<std::string> after = before;
  for (const std::string& name : {garbled[0], garbled[2], garbled[3]}) {
    after.erase(name);
  }
  after.insert({"Coração - Música.mp3", "João - Canção.mp3", "Construção - Não Sei.mp3"});
  EXPECT_EQ(Names(m_folder), after);
  EXPECT_EQ(ReadBytes(At("João - Canção.mp3")), garbled[2]);
  EXPECT_EQ(ReadBytes(At("Construção - Sim.mp3")), "outro");

  const TCliRun undone = Cli({"desfazer", m_folder});
  EXPECT_EQ(undone.code, 0) << undone.out << undone.err;
  EXPECT_NE(undone.out.find("«Consertar acentos nos nomes»"), std::string::npos) << undone.out;
  EXPECT_EQ(Names(m_folder), before);
  for (const std::string& name : garbled) {
    EXPECT_EQ(ReadBytes(At(name)), name);
  }
}

}  // namespace
