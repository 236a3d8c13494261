// SPDX-License-Identifier: GPL-3.0-or-later
// consertar-acentos over a folder of names garbled in every known way: the plan names each repair
// with its rule, the run renames exactly those, a name already taken is named and left, and
// desfazer gives back every name byte for byte. Over tags garbled by mutagen as other programs
// garble them: each repaired frame and field as mutagen reads it back, the tags that only look odd
// left byte for byte, desfazer giving every file back byte for byte; names and tags in one run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "support/CliRun.h"
#include "support/Mutagen.h"
#include "support/TempDir.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Writes the tags of the test's files as programs that garble them do: UTF-8 bytes in frames
// marked ISO-8859-1, UTF-8 read as Windows-1252 and saved again (once, twice), in every encoding.
const char* const kGarble = R"PY(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TCOM, TCON, COMM, TXXX, APIC, Encoding
def utf8_in_latin1(text):
    return text.encode("utf-8").decode("latin-1")
def once(text):
    return text.encode("utf-8").decode("cp1252")
garbled, right = sys.argv[1], sys.argv[2]
t = ID3()
t.add(TIT2(encoding=Encoding.LATIN1, text=utf8_in_latin1("Construção")))
t.add(TPE1(encoding=Encoding.UTF8, text=once(once("Construção"))))
t.add(TALB(encoding=Encoding.UTF16, text=once("São Paulo")))
t.add(TCOM(encoding=Encoding.LATIN1, text=utf8_in_latin1(once("Coração"))))
t.add(TCON(encoding=Encoding.LATIN1, text="Rock"))
t.add(COMM(encoding=Encoding.LATIN1, lang="por", desc="", text=utf8_in_latin1("Música boa")))
t.add(TXXX(encoding=Encoding.UTF8, desc="Nota", text=once("Ação")))
t.add(APIC(encoding=Encoding.LATIN1, mime="image/png", type=3, desc="", data=b"\x89PNG\r\n\x1a\n" + bytes(range(256))))
t.save(garbled, v2_version=3, v1=0)
t = ID3()
t.add(TIT2(encoding=Encoding.LATIN1, text="São Paulo"))
t.add(TPE1(encoding=Encoding.UTF8, text="naïve Ø ®"))
t.add(TALB(encoding=Encoding.UTF16, text="AÇÃO"))
t.add(TCOM(encoding=Encoding.UTF8, text="Ãgua"))
t.add(COMM(encoding=Encoding.UTF8, lang="por", desc="", text="東京 - Björk ™"))
t.save(right, v2_version=3, v1=0)
)PY";

// What mutagen reads of a file's ID3v2 tag, one line per frame, sorted.
const char* const kDump = R"PY(
import sys
from mutagen.id3 import ID3
print("\n".join(sorted(ID3(sys.argv[1], load_v1=False).pprint().splitlines())))
)PY";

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

TEST_F(AccentsCliTest, GarbledTagsAreRepairedAsMutagenReadsThemAndUndoneByteForByte) {
  const std::string python = MutagenPython();
  if (python.empty()) {
    GTEST_SKIP() << "no Python with mutagen";
  }
  const std::string garbled = At("garbled.mp3");
  const std::string right = At("right.mp3");
  WriteBytes(garbled, AudioFrames(3));
  WriteBytes(right, AudioFrames(3));
  const TProcessResult made = RunProcess({python, "-c", kGarble, garbled, right});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // ID3v1 fields in UTF-8 and in Windows-1252, as a tagger of each kind leaves them.
  WriteBytes(garbled, ReadBytes(garbled) + V1Block("Constru\xC3\xA7\xC3\xA3o", "Jo\xE3o", "\xC3gua", "2001",
                                                   "Cora\xC3\xA7\xC3\xA3o", 12));
  WriteBytes(right, ReadBytes(right) + V1Block("S\xE3o Paulo", "na\xEFve", "A\xC7\xC3O", "2001", "TM \x99"));
  const std::map<std::string, std::string> before = {{garbled, ReadBytes(garbled)},
                                                     {right, ReadBytes(right)}};

  const TCliRun plan = Cli({"consertar-acentos", m_folder, "--tags", "--simular"});
  EXPECT_EQ(plan.code, 0) << plan.out << plan.err;
  EXPECT_EQ(plan.out,
            "plano: garbled.mp3: Título «ConstruÃ§Ã£o» -> «Construção» (UTF-8 num quadro ISO-8859-1); "
            "Intérprete «ConstruÃƒÂ§ÃƒÂ£o» -> «Construção» (UTF-8 lido como Windows-1252 duas vezes); "
            "Álbum «SÃ£o Paulo» -> «São Paulo» (UTF-8 lido como Windows-1252); "
            "Compositor «CoraÃƒÂ§ÃƒÂ£o» -> «Coração» (UTF-8 lido como Windows-1252 duas vezes); "
            "Comentário «MÃºsica boa» -> «Música boa» (UTF-8 num quadro ISO-8859-1); "
            "TXXX:Nota «AÃ§Ã£o» -> «Ação» (UTF-8 lido como Windows-1252); "
            "Título (v1) «ConstruÃ§Ã£o» -> «Construção» (UTF-8 na tag v1); "
            "Comentário (v1) «CoraÃ§Ã£o» -> «Coração» (UTF-8 na tag v1)\n"
            "plano: 1 arquivo alterado, 0 ignorados, 0 com erro\n");
  for (const auto& [path, bytes] : before) {
    EXPECT_EQ(ReadBytes(path) == bytes, true) << path;
  }

  const TCliRun run = Cli({"consertar-acentos", m_folder, "--tags", "-q"});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(run.out + run.err, "");
  const TProcessResult read = RunProcess({python, "-c", kDump, garbled});
  EXPECT_EQ(read.out,
            "APIC=cover front,  (image/png, 264 bytes)\n"
            "COMM==por=Música boa\n"
            "TALB=São Paulo\n"
            "TCOM=Coração\n"
            "TCON=Rock\n"
            "TIT2=Construção\n"
            "TPE1=Construção\n"
            "TXXX=Nota=Ação\n")
      << read.err;
  // Every text that fits ISO-8859-1 is written as ISO-8859-1, the ID3v1 fields as Windows-1252.
  const std::string now = ReadBytes(garbled);
  EXPECT_NE(now.find("TIT2\0\0\0\x0B\0\0\0Constru\xE7\xE3o"s), std::string::npos);
  EXPECT_EQ(now.substr(now.size() - 128),
            V1Block("Constru\xE7\xE3o", "Jo\xE3o", "\xC3gua", "2001", "Cora\xE7\xE3o", 12));
  EXPECT_EQ(ReadBytes(right) == before.at(right), true);
  // Repaired once, nothing is left to repair.
  EXPECT_EQ(Cli({"consertar-acentos", m_folder, "--tags"}).out,
            "0 arquivos alterados, 0 ignorados, 0 com erro\n");

  const TCliRun undone = Cli({"desfazer", m_folder});
  EXPECT_EQ(undone.code, 0) << undone.out << undone.err;
  EXPECT_NE(undone.out.find("«Consertar acentos nas tags»"), std::string::npos) << undone.out;
  for (const auto& [path, bytes] : before) {
    EXPECT_EQ(ReadBytes(path) == bytes, true) << path;
  }
}

// Without --nomes or --tags, both: the tags first (under the names they had), then the names;
// each part a batch of its own, undone in turn; a file whose tags and name change counts once, a
// subfolder of the list is told once.
TEST_F(AccentsCliTest, NamesAndTagsAreRepairedInOneRunTagsFirst) {
  const std::string name = "CoraÃ§Ã£o.mp3";
  const std::string bytes = Tag2(Text23("TIT2", "Cora\xC3\xA7\xC3\xA3o")) + AudioFrames(2);
  WriteBytes(At(name), bytes);
  WriteBytes(At("plain.mp3"), Tag2(Text23("TIT2", "S\xE3o Paulo")) + AudioFrames(2));
  fs::create_directory(At("Sub.mp3"));

  const TCliRun run = Cli({"consertar-acentos", m_folder});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(run.out,
            "CoraÃ§Ã£o.mp3: Título «CoraÃ§Ã£o» -> «Coração» (UTF-8 num quadro ISO-8859-1)\n"
            "CoraÃ§Ã£o.mp3 -> Coração.mp3 (UTF-8 lido como Windows-1252)\n"
            "1 arquivo alterado, 1 ignorado, 0 com erro\n");
  EXPECT_EQ(run.err, "[Sub.mp3]: ignorado (pasta, não é arquivo)\n");
  EXPECT_EQ(Names(m_folder), (std::set<std::string>{"Coração.mp3", "Sub.mp3", "plain.mp3"}));
  EXPECT_NE(ReadBytes(At("Coração.mp3")).find("Cora\xE7\xE3o"), std::string::npos);

  for (const char* batch : {"«Consertar acentos nos nomes»", "«Consertar acentos nas tags»"}) {
    const TCliRun undone = Cli({"desfazer", m_folder});
    EXPECT_EQ(undone.code, 0) << undone.out << undone.err;
    EXPECT_NE(undone.out.find(batch), std::string::npos) << undone.out;
  }
  EXPECT_EQ(Names(m_folder), (std::set<std::string>{name, "Sub.mp3", "plain.mp3"}));
  EXPECT_EQ(ReadBytes(At(name)) == bytes, true);
}

}  // namespace
