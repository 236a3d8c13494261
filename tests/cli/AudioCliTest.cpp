// SPDX-License-Identifier: GPL-3.0-or-later
// comparar-audio over a library made in the test from sound the test makes (sox, lame): pieces of
// notes and of noise, each encoded several ways (constant and variable bit rates from 64 to 320
// kbit/s, mono, another sample rate, seconds cut and the gain changed, other names and tags, in
// other folders). Every copy is grouped with its own and with nothing else; files that cannot be
// decoded are named; the fingerprints' cache is reused and refreshed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/DuplicateAudio.h"
#include "fsys/Paths.h"
#include "support/CliRun.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

bool Succeeds(const std::vector<std::string>& argv) { return RunProcess(argv).exitCode == 0; }

// The library: each piece's copies, by the piece they hold.
class AudioLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new TTempDir;
    const std::string music = *s_dir / "Música";
    fs::create_directories(music + "/Chico/Álbum");
    fs::create_directories(music + "/Downloads");
    const std::string wav = *s_dir / "p.wav";
    const std::string edited = *s_dir / "e.wav";
    const char* notes[] = {"C4", "D4", "E4", "F4", "G4", "A4", "B4", "C5", "D5", "E5", "G5"};
    const char* voices[] = {"pluck", "sine", "square", "triangle"};
    for (int piece = 0; piece < 4; ++piece) {
      std::vector<std::string> sox = {"sox", "-n", "-r", "44100", "-c", "2", wav};
      if (piece == 3) {
        sox.insert(sox.end(), {"synth", "25", "pinknoise", "tremolo", "3", "60"});
      } else {
        std::mt19937 random(static_cast<unsigned>(piece));
        for (int n = 0; n < 70; ++n) {
          if (n > 0) {
            sox.emplace_back(":");
          }
          sox.insert(sox.end(), {"synth", std::to_string(0.2 + 0.1 * static_cast<double>(random() % 4)),
                                 voices[random() % 4], notes[random() % 11]});
        }
      }
      ASSERT_TRUE(Succeeds(sox)) << "sox";
      const std::string name = "Peça " + std::to_string(piece);
      const std::vector<std::pair<std::string, std::vector<std::string>>> copies = {
          {music + "/" + name + " - 320.mp3", {"-b", "320"}},
          {music + "/Chico/" + name + " (128).mp3", {"-b", "128", "--tt", name, "--ta", "Chico"}},
          {music + "/Chico/Álbum/" + std::to_string(piece) + " vbr.mp3", {"-V", "6"}},
          {music + "/Downloads/mono " + std::to_string(piece) + ".mp3", {"-m", "m", "-b", "64"}},
      };
      for (const auto& [file, options] : copies) {
        std::vector<std::string> lame = {"lame", "--quiet"};
        lame.insert(lame.end(), options.begin(), options.end());
        lame.insert(lame.end(), {wav, file});
        ASSERT_TRUE(Succeeds(lame)) << file;
        s_pieces[file.substr(music.size() + 1)] = piece;
      }
      // Another sample rate; and three seconds cut with the gain lowered.
      ASSERT_TRUE(Succeeds({"sox", wav, "-r", "22050", edited}));
      const std::string low = "Downloads/" + name + " 22k.mp3";
      ASSERT_TRUE(Succeeds({"lame", "--quiet", "-b", "96", edited, music + "/" + low}));
      s_pieces[low] = piece;
      ASSERT_TRUE(Succeeds({"sox", wav, edited, "trim", "3", "gain", "-6"}));
      const std::string cut = "Chico/cortada " + std::to_string(piece) + ".mp3";
      ASSERT_TRUE(Succeeds({"lame", "--quiet", "-b", "192", edited, music + "/" + cut}));
      s_pieces[cut] = piece;
    }
    WriteBytes(music + "/Downloads/texto.mp3", "isto não é som");
    WriteBytes(music + "/vazio.mp3", "");
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  void SetUp() override {
    if (s_pieces.size() != 24) {
      GTEST_SKIP() << "the library could not be made (sox, lame)";
    }
    setenv("XDG_CACHE_HOME", m_cache.Str().c_str(), 1);
  }
  std::string Music() const { return *s_dir / "Música"; }

  static TTempDir* s_dir;
  static std::map<std::string, int> s_pieces;
  TTempDir m_cache;
};

TTempDir* AudioLibrary::s_dir = nullptr;
std::map<std::string, int> AudioLibrary::s_pieces;

TEST_F(AudioLibrary, EveryCopyIsGroupedWithItsOwnAndNothingElse) {
  const TCliRun run = Cli({"comparar-audio", "-r", Music()});
  EXPECT_EQ(run.code, 1) << "two files cannot be decoded";
  EXPECT_NE(run.err.find("Downloads/texto.mp3: não é áudio MPEG\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("vazio.mp3: arquivo vazio\n"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("4 gravações com cópias entre 26 arquivos.\n"), std::string::npos) << run.out;

  // The report, UTF-8 with CR LF: each group the copies of one piece, every copy in a group.
  const std::string report = ReadBytes(Music() + "/Duplicidades de áudio.txt");
  std::vector<std::set<int>> groups;
  std::size_t listed = 0;
  for (std::size_t at = 0; (at = report.find("\r\n", at)) != std::string::npos; at += 2) {
    const std::size_t start =
        report.rfind('\n', at - 1) == std::string::npos ? 0 : report.rfind('\n', at - 1) + 1;
    const std::string line = report.substr(start, at - start);
    if (line.rfind("Gravação ", 0) == 0) {
      groups.emplace_back();
    } else if (line.rfind("  ", 0) == 0) {
      const std::string path = line.substr(2, line.find(" | ") - 2);
      ASSERT_EQ(s_pieces.count(path), 1U) << path;
      groups.back().insert(s_pieces.at(path));
      ++listed;
    }
  }
  ASSERT_EQ(groups.size(), 4U) << report;
  for (const auto& group : groups) {
    EXPECT_EQ(group.size(), 1U) << report;
  }
  EXPECT_EQ(listed, s_pieces.size()) << report;
  // The copy to keep first: the highest bit rate.
  EXPECT_NE(report.find("(6 arquivos; o primeiro é o que vale manter):\r\n  Peça 0 - 320.mp3 | 0:"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(" | 128 kbit/s | "), std::string::npos);
  EXPECT_NE(report.find("| com tag\r\n"), std::string::npos);
}

TEST_F(AudioLibrary, JsonGivesOneObjectPerGroupAndThresholdIsChecked) {
  TCliRun run = Cli({"comparar-audio", "--json", "-r", Music() + "/Chico", Music() + "/Downloads"});
  std::size_t objects = 0;
  for (std::size_t at = 0; (at = run.out.find("{\"grupo\": ", at)) != std::string::npos; ++at) {
    ++objects;
  }
  EXPECT_EQ(objects, 4U) << run.out;
  EXPECT_NE(run.out.find("{\"caminho\": \"Chico/Peça 0 (128).mp3\", \"duracao\": "), std::string::npos)
      << run.out;
  EXPECT_TRUE(fs::exists(Music() + "/Duplicidades de áudio.txt")) << "at the folder that holds both";
  for (const char* wrong : {"40", "101", "abc", "0.3"}) {
    run = Cli({"comparar-audio", Music(), "--limiar", wrong});
    EXPECT_EQ(run.code, 2) << wrong;
    EXPECT_NE(run.err.find("limiar inválido"), std::string::npos);
  }
}

// The second run over known files takes every fingerprint from the cache; a changed file is
// fingerprinted again; a damaged cache is rebuilt.
TEST_F(AudioLibrary, TheCacheIsReusedRefreshedAndRebuilt) {
  TToolInput input;
  input.folder = Music() + "/Downloads";
  for (const auto& entry : fs::directory_iterator(input.folder)) {
    input.entries.push_back(entry.path().filename().string());
  }
  TAudioReport first = DuplicateAudio(input, {}, {});
  EXPECT_EQ(first.fingerprinted, 9);
  EXPECT_EQ(first.cached, 0);
  TAudioReport second = DuplicateAudio(input, {}, {});
  EXPECT_EQ(second.fingerprinted, 0);
  EXPECT_EQ(second.cached, 9);
  EXPECT_EQ(second.groups.size(), first.groups.size());

  const std::string changed = input.folder + "/mono 1.mp3";
  struct timespec times[2] = {{0, UTIME_NOW}, {1000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, changed.c_str(), times, 0), 0);
  TAudioReport third = DuplicateAudio(input, {}, {});
  EXPECT_EQ(third.fingerprinted, 1);

  const std::string cacheFile = m_cache / "quarn-m3u/impressoes-de-som";
  std::string bytes = ReadBytes(cacheFile);
  ASSERT_FALSE(bytes.empty());
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
  WriteBytes(cacheFile, bytes);
  TAudioReport rebuilt = DuplicateAudio(input, {}, {});
  EXPECT_EQ(rebuilt.fingerprinted, 9);
  EXPECT_EQ(rebuilt.groups.size(), first.groups.size());
}

}  // namespace
