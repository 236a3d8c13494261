// SPDX-License-Identifier: GPL-3.0-or-later
// What a tag write never costs: the audio behind a damaged tag size, frames torn by a kill at any
// step, bytes another program appends meanwhile, files on a full disk.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "id3/ID3v2.h"
#include "store/FileAccess.h"
#include "store/TagFile.h"
#include "support/CliRun.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A tag header declaring `size` (its four bytes as given, syncsafe or not).
std::string Header(std::string_view sizeBytes, char version = 3) {
  return "ID3"s + version + "\0\0"s + std::string(sizeBytes);
}

std::string Syncsafe(std::uint32_t n) {
  return {static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F),
          static_cast<char>((n >> 7) & 0x7F), static_cast<char>(n & 0x7F)};
}

std::string TitleOf(const std::string& path) {
  TID3v2 tag;
  return tag.LoadTag(path) ? tag.Title() : "<sem tag>";
}

class WriteSafetyTest : public ::testing::Test {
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

// A damaged declared size: the bytes after the tag's frames and zero padding are never dropped,
// whether the write is an edit or salvar-tag, with or without an ID3v1 block.
TEST_F(WriteSafetyTest, DamagedSizesKeepEveryByteAfterTheProvenEnd) {
  const std::string frames = Text23("TIT2", "velho") + Text23("TPE1", "Fulano");
  const std::string audio = AudioFrames(40);
  const std::string junk = "\x01\x02junk that is no frame\x7F"s + std::string(300, '\x55');
  const std::string v1 = V1Block("velho", "Fulano", "");
  struct TRow {
    const char* name;
    std::string file;
    std::string kept;  // what must follow the new tag, byte for byte
  };
  const auto declaring = [&](std::uint32_t size, const std::string& rest, std::size_t padding = 0) {
    return Header(Syncsafe(size)) + frames + std::string(padding, '\0') + rest;
  };
  const std::size_t body = frames.size() + 50;  // frames and 50 bytes of padding
  const std::vector<TRow> rows = {
      {"past the end by 1", declaring(static_cast<std::uint32_t>(body + audio.size() + 1), audio, 50), audio},
      {"past the end by 200", declaring(static_cast<std::uint32_t>(body + audio.size() + 200), audio, 50),
       audio},
      {"past the end by 2^28", Header("\x7F\x7F\x7F\x7F") + frames + audio, audio},
      {"a size byte of 0x80 or more", Header("\0\0\x80\x10"s) + frames + std::string(50, '\0') + audio,
       audio},
      {"the issue's repro: 7F 7F 7F 7F over audio",
       Header("\x7F\x7F\x7F\x7F") + Text23("TIT2", "velho") + audio, audio},
      {"into the ID3v1 block by 1",
       declaring(static_cast<std::uint32_t>(body + audio.size() + 1), audio + v1, 50), audio},
      {"into the ID3v1 block by 127",
       declaring(static_cast<std::uint32_t>(body + audio.size() + 127), audio + v1, 50), audio},
      {"over MPEG audio inside the file", declaring(static_cast<std::uint32_t>(body + 2000), audio, 50),
       audio},
      {"over junk", declaring(static_cast<std::uint32_t>(body + 100), junk + audio, 50), junk + audio},
      {"200 bytes too large, zeroes no audio", declaring(static_cast<std::uint32_t>(body + 200), audio, 50),
       audio},
  };
  for (const auto& row : rows) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"editar-tag", "--v2", "ARQUIVO", "Titulo=Novo"},
          std::vector<std::string>{"salvar-tag", "PASTA", "--v1", "--v2"}}) {
      SCOPED_TRACE(std::string(row.name) + " / " + command[0]);
      fs::remove_all(m_folder);
      fs::create_directory(m_folder);
      const std::string path = At("Fulano - Novo.mp3");
      WriteBytes(path, row.file);
      std::vector<std::string> args = command;
      for (std::string& arg : args) {
        arg = arg == "ARQUIVO" ? path : arg == "PASTA" ? m_folder : arg;
      }
      const TCliRun run = Cli(args);
      EXPECT_EQ(run.code, 0) << run.err;
      const std::string after = ReadBytes(path);
      TID3v2 tag;
      ASSERT_TRUE(tag.LoadTag(path));
      ASSERT_TRUE(tag.Present());
      EXPECT_EQ(tag.Title(), "Novo");
      const auto tagEnd = static_cast<std::size_t>(tag.TagSize());
      const bool hasV1 = after.size() >= 128 && after.compare(after.size() - 128, 3, "TAG") == 0;
      const std::size_t v1Length = hasV1 ? 128 : 0;
      ASSERT_GE(after.size(), tagEnd + v1Length);
      EXPECT_TRUE(after.substr(tagEnd, after.size() - tagEnd - v1Length) == row.kept)
          << "kept " << after.size() - tagEnd - v1Length << " bytes, expected " << row.kept.size();
    }
  }
}

// Where the end cannot be told (a frame that runs past the audio under a size that cannot be
// believed), the file is refused, named and left byte for byte; --simular names it the same way.
TEST_F(WriteSafetyTest, AnUndecidableEndIsRefusedAndTheFileLeft) {
  const std::string path = At("Fulano - Danificada.mp3");
  const std::string file = Header("\x7F\x7F\x7F\x7F") + Text23("TIT2", "velho") + "APIC"s +
                           BigEndian32(1u << 30) + "\0\0"s + AudioFrames(5);
  WriteBytes(path, file);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"editar-tag", "--v2", path, "Titulo=Novo"},
        std::vector<std::string>{"salvar-tag", m_folder}}) {
    SCOPED_TRACE(args.front());
    std::vector<std::string> simulated = args;
    simulated.push_back("--simular");
    const TCliRun plan = Cli(simulated);
    const TCliRun run = Cli(args);
    EXPECT_EQ(plan.code, run.code);
    EXPECT_EQ(plan.out, Planned(run.out));
    EXPECT_EQ(plan.err, Planned(run.err));
  }
  const TCliRun edit = Cli({"editar-tag", "--v2", path, "Titulo=Novo"});
  EXPECT_EQ(edit.code, 1);
  EXPECT_NE(edit.err.find("tag danificada: um quadro ultrapassa o fim do áudio"), std::string::npos)
      << edit.err;
  EXPECT_EQ(ReadBytes(path), file);
  const TCliRun batch = Cli({"salvar-tag", m_folder, "--v1", "--v2"});
  EXPECT_EQ(batch.code, 1);
  EXPECT_NE(batch.err.find("tag danificada"), std::string::npos) << batch.err;
  EXPECT_EQ(ReadBytes(path), file);  // the ID3v1 block falls with the refused ID3v2 write
}

// The frames of a file the program does not own, and its audio, as a test looks for them whole.
struct TSong {
  std::string name;
  std::string picture;
  std::string lyrics;
  std::string audio;
  std::string bytes;
};

TSong Song(const std::string& name, std::size_t pictureSize, std::size_t padding, int variant,
           bool v1 = true) {
  TSong song;
  song.name = name;
  song.picture =
      Frame23("APIC", "\0image/jpeg\0\x03\0"s + std::string(pictureSize, static_cast<char>('A' + variant)));
  song.lyrics = Frame23("USLT", "\0por\0la la la "s + std::to_string(variant));
  song.audio = AudioFrames(20 + variant);
  song.bytes =
      Tag2(Text23("TIT2", "velho") + song.picture + Text23("TPE1", "Fulano") + song.lyrics, padding) +
      song.audio + (v1 ? V1Block("velho", "Fulano", "") : std::string());
  return song;
}

// Runs `command` in a child process killed at its `step`th step; true when it ran to its end
// without reaching that step.
bool RunKilledAt(const std::vector<std::string>& command, long step) {
  const pid_t child = fork();
  if (child == 0) {
    SetKillPoint(step);
    const TCliRun run = Cli(command);
    _exit(run.code == 137 ? 1 : run.code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return !(WIFEXITED(status) && WEXITSTATUS(status) == 137);
}

// Kills salvar-tag, editar-tag and desfazer at every step that changes a file or a record (each
// pwrite, fsync, rename, truncate, record write), then runs the next command: every frame the
// program does not own is whole, the owned fields are the old or the new ones, the audio is
// untouched; a file an undo was writing is, byte for byte, as the batch left it or as it was.
TEST_F(WriteSafetyTest, AKillAtEveryStepLeavesOldOrNewFilesAfterTheNextCommand) {
  struct TScenario {
    const char* name;
    std::size_t padding;  // room for the new tag: in place, or rebuilt
    std::vector<std::string> command;
    bool undoFirstBatch;  // run salvar-tag whole first, then kill its undo
    bool v1 = true;       // the songs have an ID3v1 block (else the batch adds one, the undo cuts it)
  };
  const std::vector<TScenario> scenarios = {
      {"salvar-tag in place", 400, {"salvar-tag", "PASTA", "--v1", "--v2"}, false},
      {"salvar-tag rebuilt", 0, {"salvar-tag", "PASTA", "--v1", "--v2"}, false},
      {"editar-tag in place", 400, {"editar-tag", "--v2", "ARQUIVOS", "Titulo=Novo"}, false},
      {"desfazer of an in-place batch", 400, {"desfazer", "PASTA"}, true},
      {"desfazer of a rebuilt batch", 0, {"desfazer", "PASTA"}, true},
      {"desfazer of a batch that added ID3v1 blocks", 400, {"desfazer", "PASTA"}, true, false},
  };
  long killPoints = 0;
  for (const TScenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    for (long step = 1;; ++step) {
      SCOPED_TRACE(step);
      fs::remove_all(m_folder);
      fs::remove_all(m_state.Str() + "/quarn-m3u");
      fs::create_directory(m_folder);
      std::vector<TSong> songs;
      for (int i = 0; i < 3; ++i) {
        songs.push_back(Song("Fulano - Novo " + std::to_string(i) + ".mp3",
                             3000 + 1000 * static_cast<std::size_t>(i), scenario.padding, i, scenario.v1));
        WriteBytes(At(songs.back().name), songs.back().bytes);
      }
      std::vector<std::string> command;
      for (const std::string& word : scenario.command) {
        if (word == "ARQUIVOS") {
          for (const TSong& song : songs) {
            command.push_back(At(song.name));
          }
        } else {
          command.push_back(word == "PASTA" ? m_folder : word);
        }
      }
      std::vector<std::string> batched;
      if (scenario.undoFirstBatch) {
        ASSERT_EQ(Cli({"salvar-tag", m_folder, "--v1", "--v2"}).code, 0);
        for (const TSong& song : songs) {
          batched.push_back(ReadBytes(At(song.name)));
        }
      }
      const bool ranToItsEnd = RunKilledAt(command, step);
      // The next command, in another folder: it finishes what the killed one left.
      TTempDir elsewhere;
      Cli({"maiusculas", elsewhere.Str()});
      for (const TSong& song : songs) {
        SCOPED_TRACE(song.name);
        const std::string after = ReadBytes(At(song.name));
        EXPECT_NE(after.find(song.picture), std::string::npos);
        EXPECT_NE(after.find(song.lyrics), std::string::npos);
        if (scenario.undoFirstBatch) {
          EXPECT_TRUE(after == song.bytes ||
                      after == batched[static_cast<std::size_t>(&song - songs.data())]);
          if (ranToItsEnd) {
            EXPECT_TRUE(after == song.bytes);
          }
        }
        const std::size_t v1Length = scenario.v1 || after.size() > song.bytes.size() ? 128 : 0;
        ASSERT_GE(after.size(), song.audio.size() + v1Length);
        EXPECT_TRUE(
            after.compare(after.size() - v1Length - song.audio.size(), song.audio.size(), song.audio) == 0);
        const std::string title = TitleOf(At(song.name));
        const std::string next = "Novo " + std::to_string(&song - songs.data());
        EXPECT_TRUE(title == "velho" || title == next || title == "Novo") << title;
        if (ranToItsEnd) {
          EXPECT_EQ(title, scenario.undoFirstBatch               ? "velho"
                           : scenario.command[0] == "editar-tag" ? "Novo"
                                                                 : next);
        }
      }
      EXPECT_FALSE(fs::exists(m_state.Str() + "/quarn-m3u/escritas") &&
                   !fs::is_empty(m_state.Str() + "/quarn-m3u/escritas"))
          << "a record outlived the next command";
      if (ranToItsEnd) {
        break;
      }
      ++killPoints;
      ASSERT_LT(step, 400) << "the command never ends";
    }
  }
  std::printf("kill points: %ld\n", killPoints);
  EXPECT_GE(killPoints, 100);
  RecordProperty("kill_points", static_cast<int>(killPoints));
}

// Kills editar-tag and remover-tag, and the undo of an edit, at every step that changes a file or
// a record (a write in place, a rebuild, both tags at once), then runs the next command: each file
// is, byte for byte, as it was or as a run never killed leaves it.
TEST_F(WriteSafetyTest, AKillAtEveryStepOfAnEditOrARemovalLeavesEachFileOldOrNew) {
  struct TScenario {
    const char* name;
    std::size_t padding;  // room for the edit: in place, or rebuilt
    std::vector<std::string> command;
    bool undoAnEditFirst = false;  // the songs edited by `command` whole first; the kill is its undo's
  };
  const std::vector<TScenario> scenarios = {
      {"editar-tag --v1 --v2 in place",
       400,
       {"editar-tag", "--v1", "--v2", "ARQUIVOS", "Titulo=Novo", "TPE2=Banda"}},
      {"editar-tag rebuilt", 0, {"editar-tag", "--v2", "ARQUIVOS", "Titulo=Novo", "TXXX:Humor=Feliz"}},
      {"remover-tag --v2", 400, {"remover-tag", "--v2", "ARQUIVOS"}},
      {"remover-tag --v1 --v2", 0, {"remover-tag", "--v1", "--v2", "ARQUIVOS"}},
      {"desfazer of an edit", 0, {"editar-tag", "--v2", "ARQUIVOS", "Titulo=Novo"}, true},
  };
  const auto setUp = [&](const TScenario& scenario, std::vector<TSong>& songs,
                         std::vector<std::string>& command) {
    fs::remove_all(m_folder);
    fs::remove_all(m_state.Str() + "/quarn-m3u");
    fs::create_directory(m_folder);
    songs.clear();
    command.clear();
    for (int i = 0; i < 3; ++i) {
      songs.push_back(Song("Fulano - Novo " + std::to_string(i) + ".mp3",
                           3000 + 1000 * static_cast<std::size_t>(i), scenario.padding, i));
      WriteBytes(At(songs.back().name), songs.back().bytes);
    }
    for (const std::string& word : scenario.command) {
      if (word == "ARQUIVOS") {
        for (const TSong& song : songs) {
          command.push_back(At(song.name));
        }
      } else {
        command.push_back(word);
      }
    }
    if (scenario.undoAnEditFirst) {
      ASSERT_EQ(Cli(command).code, 0);
      command = {"desfazer", m_folder};
    }
  };
  long killPoints = 0;
  for (const TScenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    std::vector<TSong> songs;
    std::vector<std::string> command;
    // The files before the command, and as a run never killed leaves them.
    setUp(scenario, songs, command);
    std::vector<std::string> old;
    for (const TSong& song : songs) {
      old.push_back(ReadBytes(At(song.name)));
    }
    ASSERT_EQ(Cli(command).code, 0);
    std::vector<std::string> done;
    for (const TSong& song : songs) {
      done.push_back(ReadBytes(At(song.name)));
      ASSERT_NE(done.back(), old[done.size() - 1]);
    }
    for (long step = 1;; ++step) {
      SCOPED_TRACE(step);
      setUp(scenario, songs, command);
      const bool ranToItsEnd = RunKilledAt(command, step);
      TTempDir elsewhere;
      Cli({"maiusculas", elsewhere.Str()});
      for (std::size_t i = 0; i < songs.size(); ++i) {
        SCOPED_TRACE(songs[i].name);
        const std::string after = ReadBytes(At(songs[i].name));
        EXPECT_TRUE(after == old[i] || after == done[i]);
        if (ranToItsEnd) {
          EXPECT_TRUE(after == done[i]);
        }
      }
      EXPECT_FALSE(fs::exists(m_state.Str() + "/quarn-m3u/escritas") &&
                   !fs::is_empty(m_state.Str() + "/quarn-m3u/escritas"))
          << "a record outlived the next command";
      if (ranToItsEnd) {
        break;
      }
      ++killPoints;
      ASSERT_LT(step, 400) << "the command never ends";
    }
  }
  RecordProperty("kill_points", static_cast<int>(killPoints));
  EXPECT_GE(killPoints, 40);
}

// A program appending to a song while salvar-tag works on the folder: every record it wrote is
// in the file afterwards, in order; the song is left and named when it changed under the batch.
TEST_F(WriteSafetyTest, BytesAnotherProgramAppendsAreNeverLost) {
  for (const std::size_t padding : {std::size_t{400}, std::size_t{0}}) {
    SCOPED_TRACE(padding);
    fs::remove_all(m_folder);
    fs::create_directory(m_folder);
    for (int i = 0; i < 200; ++i) {
      WriteBytes(At("Fulano - Outra " + std::to_string(i) + ".mp3"), Song("x", 2000, padding, i % 5).bytes);
    }
    const std::string growing = At("Fulano - Baixando.mp3");
    WriteBytes(growing, Tag2(Text23("TIT2", "velho"), padding) + AudioFrames(10));
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread appender([&] {
      const int fd = open(growing.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      for (int n = 0; !stop || n < 50; ++n) {
        char record[16];
        const int length = std::snprintf(record, sizeof record, "<R%06d>", n);
        if (write(fd, record, static_cast<std::size_t>(length)) != length) {
          break;
        }
        written = n + 1;
        usleep(50);
      }
      close(fd);
    });
    const TCliRun run = Cli({"salvar-tag", m_folder, "--v1", "--v2"});
    stop = true;
    appender.join();
    const std::string after = ReadBytes(growing);
    std::size_t at = 0;
    for (int n = 0; n < written; ++n) {
      char record[16];
      std::snprintf(record, sizeof record, "<R%06d>", n);
      at = after.find(record, at);
      ASSERT_NE(at, std::string::npos) << "record " << n << " of " << written << " lost; " << run.err;
    }
    if (run.code != 0) {
      EXPECT_NE(run.err.find("o arquivo mudou durante a execução"), std::string::npos) << run.err;
    }
  }
}

// On a full music disk: a file whose write failed is byte for byte as it was (its ID3v1 block
// too), and the summary counts exactly the files whose bytes changed.
TEST_F(WriteSafetyTest, AFullMusicDiskLeavesFailedFilesAsTheyWereAndCountsTheRest) {
  TTmpfsMount mount(m_folder, "160k");
  if (!mount.Mounted()) {
    GTEST_SKIP() << mount.SkipReason();
  }
  std::vector<std::string> before;
  for (int i = 0; i < 12; ++i) {
    const std::string bytes =
        Tag2(Text23("TIT2", "velho"), 0) + AudioFrames(20);  // rebuilt: 4096 bytes of tag
    WriteBytes(At("Fulano - Cheia " + std::to_string(i) + ".mp3"), bytes);
    before.push_back(bytes);
  }
  const TCliRun run = Cli({"salvar-tag", m_folder, "--v1", "--v2"});
  int changed = 0;
  for (int i = 0; i < 12; ++i) {
    const std::string after = ReadBytes(At("Fulano - Cheia " + std::to_string(i) + ".mp3"));
    if (after == before[static_cast<std::size_t>(i)]) {
      continue;
    }
    ++changed;
    EXPECT_EQ(TitleOf(At("Fulano - Cheia " + std::to_string(i) + ".mp3")), "Cheia " + std::to_string(i));
    EXPECT_EQ(after.compare(after.size() - 128, 3, "TAG"), 0);
  }
  EXPECT_LT(changed, 12) << "the disk was not full enough to show anything";
  EXPECT_NE(
      run.out.find(std::to_string(changed) + (changed == 1 ? " arquivo alterado" : " arquivos alterados")),
      std::string::npos)
      << run.out << run.err;
  EXPECT_NE(run.err.find("disco cheio"), std::string::npos) << run.err;
}

}  // namespace
