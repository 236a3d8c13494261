// SPDX-License-Identifier: GPL-3.0-or-later
// listas with its playlist options, and mostrar-tag's audio facts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/CliRun.h"
#include "support/MpegFrames.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// `frames` MPEG-1 layer III frames, 128 kbit/s at 48 kHz (24 ms each).
std::string Audio(int frames) { return MpegFrames(TFrameSpec{}, frames); }

// Turns every '/' into '\\', which is the form the paths take in a list written with
// --barra-invertida.
std::string Backslashed(std::string text) {
  for (char& c : text) {
    c = c == '/' ? '\\' : c;
  }
  return text;
}

// 125 frames of 24 ms make 3 s, and 50 frames make 1.2 s, which #EXTINF writes as 3 and 1.
class ListasOptionsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_source + "/Listas");
    WriteBytes(m_source + "/ABBA - Waterloo.mp3", Audio(125));  // 3 s
    WriteBytes(m_source + "/Zé - Chão.mp3", Audio(50));         // 1.2 s
  }

  TTempDir m_dir;
  std::string m_source = m_dir / "Música";
};

// Listas lies inside Música, so --relativo writes "../name". After the folder is moved, the second
// run finds ABBA.m3u holding the lines it copied along and adds its own, so the same entry appears
// twice.
TEST_F(ListasOptionsCliTest, RelativeExtendedListsStillResolveWhereTheFolderGoes) {
  const std::string lists = m_source + "/Listas";
  TCliRun run = Cli({"listas", m_source, lists, "--relativo", "--estendida", "--verificar"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("Verificação: todas as linhas levam a um arquivo."), std::string::npos) << run.out;
  EXPECT_EQ(ReadBytes(lists + "/TODOS.m3u"),
            "#EXTM3U\r\n#EXTINF:3,ABBA - Waterloo\r\n../ABBA - Waterloo.mp3\r\n"
            "#EXTINF:1,Zé - Chão\r\n../Zé - Chão.mp3\r\n");

  // The whole folder copied to a stick elsewhere; the original goes away.
  TTempDir stick;
  const std::string moved = stick / "Música";
  fs::copy(m_source, moved, fs::copy_options::recursive);
  // With the original gone, only the relative lines can still resolve, which is what --verificar
  // checks.
  fs::remove_all(m_source);
  // A second run there checks the lists it writes, and the performer lists keep the moved lines.
  run = Cli({"listas", moved, moved + "/Listas", "--relativo", "--estendida", "--verificar"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadBytes(moved + "/Listas/ABBA.m3u"),
            "#EXTM3U\r\n#EXTINF:3,ABBA - Waterloo\r\n../ABBA - Waterloo.mp3\r\n"
            "#EXTINF:3,ABBA - Waterloo\r\n../ABBA - Waterloo.mp3\r\n");
}

// "Ω" has no Windows-1252 form and becomes "?", so that line no longer leads to the file. The
// stale line kept in ABBA.m3u is reported as well. Any line that does not resolve makes the exit
// code 1.
TEST_F(ListasOptionsCliTest, CheckListsWhatDoesNotResolve) {
  WriteBytes(m_source + "/Ωmega - Fim.mp3", Audio(10));
  const std::string target = m_dir / "Listas";
  fs::create_directory(target);
  // A line from an older run whose file is gone.
  WriteBytes(target + "/ABBA.m3u", "/nao/existe/ABBA - Ring Ring.mp3\r\n");
  const TCliRun run =
      Cli({"listas", m_source, target, "--codificacao", "windows-1252", "--barra-invertida", "--verificar"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find(
                "aviso: Ωmega - Fim.mp3: caracteres que o Windows-1252 não tem foram gravados como \"?\"."),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("TODOS.m3u: linha não encontrada: " + Backslashed(m_source) + "\\?mega - Fim.mp3"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("ABBA.m3u: linha não encontrada: /nao/existe/ABBA - Ring Ring.mp3"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("Verificação: 3 linhas não levam a um arquivo."), std::string::npos) << run.out;
}

// utf8 switches the extension to ".m3u8" instead of ".m3u". Each option in the loop exits with 2:
// an unknown encoding, an empty value, a missing value, or a value given to a flag.
TEST_F(ListasOptionsCliTest, Utf8ListsAndUsageErrors) {
  const std::string target = m_dir / "Listas";
  fs::create_directory(target);
  EXPECT_EQ(Cli({"listas", m_source, target, "--codificacao=utf8"}).code, 0);
  EXPECT_TRUE(fs::exists(target + "/TODOS.m3u8"));
  EXPECT_TRUE(fs::exists(target + "/ABBA.m3u8"));
  EXPECT_FALSE(fs::exists(target + "/TODOS.m3u"));

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--codificacao", "latin1"}, {"--codificacao", ""}, {"--codificacao"}, {"--relativo=sim"}}) {
    std::vector<std::string> all = {"listas", m_source, target};
    all.insert(all.end(), args.begin(), args.end());
    const TCliRun run = Cli(all);
    EXPECT_EQ(run.code, 2) << args.front();
  }
  EXPECT_NE(Cli({"listas", m_source, target, "--codificacao", "x"}).err.find("codificação desconhecida: x"),
            std::string::npos);
}

// The Xing header counts 20 frames and 8064 bytes. The 20 frames at 24 ms give 0.480 s, and 8064 ×
// 8 bits / 0.48 s = 134.4 kbit/s, shown as 134. Text output uses a decimal comma, while JSON uses
// a dot.
TEST(MostrarTagAudio, LinesAndJson) {
  TTempDir dir;
  const std::string song = dir / "a.mp3";
  const TFrameSpec mono{2, 3, 64, 22050, true, false};  // MPEG-2 layer III, 208 bytes: 2.6 s at 64 kbit/s
  WriteBytes(song, XingFrame(TFrameSpec{}, "Xing", 20, 21 * 384) + Audio(20));
  // 100 frames of 208 bytes at 64 kbit/s make 2.6 s, rounded to 0:03 in text and to 3 in
  // "Seconds".
  WriteBytes(dir / "b.mp3", MpegFrames(mono, 100));
  WriteBytes(dir / "c.txt", "not audio");

  TCliRun run = Cli({"mostrar-tag", song});
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("Áudio:\n  Duração: 0:00 (0,480 s)\n  Taxa: 134 kbit/s (média)\n"
                         "  Amostragem: 48000 Hz\n  Canais: 2 (estéreo)\n  VBR: sim\n"),
            std::string::npos)
      << run.out;
  run = Cli({"mostrar-tag", dir / "b.mp3", dir / "c.txt"});
  EXPECT_NE(run.out.find("  Duração: 0:03 (2,600 s)\n  Taxa: 64 kbit/s\n  Amostragem: 22050 Hz\n"
                         "  Canais: 1 (mono)\n  VBR: não\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  Duração: desconhecida"), std::string::npos) << run.out;

  run = Cli({"mostrar-tag", "--json", dir / "b.mp3"});
  EXPECT_NE(
      run.out.find(", \"audio\": {\"Found\": true, \"Version\": \"2\", \"Layer\": 3, \"Duration\": 2.600, "
                   "\"Seconds\": 3, \"Bitrate\": 64, \"SampleRate\": 22050, \"Channels\": 1, \"Vbr\": false, "
                   "\"Frames\": 100, \"Source\": \"CBR\"}}\n"),
      std::string::npos)
      << run.out;
}

}  // namespace
