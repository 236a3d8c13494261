// SPDX-License-Identifier: GPL-3.0-or-later
// A shared folder holding another user's link to a file outside it: every command that writes
// tags passes the link over ("ignorado (link de outro usuário)", counted among the ignored),
// --simular names it the same way, and what it leads to keeps every byte; the user's own link to
// a song elsewhere is written as any song.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "id3/ID3v2.h"
#include "support/CliRun.h"
#include "support/FakeOwners.h"
#include "support/StateHome.h"
#include "support/TempDir.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kMe = 1000;
constexpr uid_t kOther = 2000;

std::string Song(const std::string& title) {
  return Tag2(Text23("TIT2", title)) + AudioFrames(2) + V1Block(title, "", "");
}

// "música" (another user's folder) holds "Fulano - X.mp3", another user's link to "alvo.mp3"
// outside it, "Meu - Z.mp3", the user's own link to "meu.mp3" outside it, and the song
// "Beltrano - Y.mp3". `owners` plays the users; without it the owners are set for real.
class TSharedFolder {
 public:
  explicit TSharedFolder(const std::string& bytes, bool fakeOwners = true) {
    unsetenv("QUARN_M3U_SEM_HISTORICO");
    fs::create_directory(music);
    WriteBytes(target, bytes);
    WriteBytes(mine, bytes);
    WriteBytes(At("Beltrano - Y.mp3"), bytes);
    fs::create_symlink(target, At("Fulano - X.mp3"));
    fs::create_symlink(mine, At("Meu - Z.mp3"));
    if (fakeOwners) {
      owners.emplace(kMe);
      owners->Own(music, kOther);
      owners->Own(At("Fulano - X.mp3"), kOther);
      owners->Own(At("Meu - Z.mp3"), kMe);
    }
  }
  std::string At(const std::string& name) const { return music + "/" + name; }

  TTempDir state;
  TStateHome home{state.Str()};
  TTempDir dir;
  std::string music = dir / "música";
  std::string target = dir / "alvo.mp3";
  std::string mine = dir / "meu.mp3";
  std::optional<TFakeOwners> owners;
};

// Each tag command, simulated and then run: the link named as ignored, its target untouched, the
// user's own link and the song written, both links still links.
TEST(OthersLinkCli, TagCommandsPassAnotherUsersLinkOver) {
  const std::string counted = "2 arquivos alterados, 1 ignorado, 0 com erro\n";
  const std::string ignored = ": ignorado (link de outro usuário)\n";
  struct {
    const char* name;
    std::vector<std::string> words;  // "PASTA": the folder; "ARQUIVOS": the three names
    bool named;                      // the link is named by its path, as given
  } const rows[] = {
      {"salvar-tag", {"salvar-tag", "PASTA"}, false},
      {"salvar-tag --v1", {"salvar-tag", "PASTA", "--v1"}, false},
      {"editar-tag --v2", {"editar-tag", "--v2", "ARQUIVOS", "Titulo=Novo"}, true},
      {"editar-tag --v1", {"editar-tag", "--v1", "ARQUIVOS", "Titulo=Novo"}, true},
      {"remover-tag --v1", {"remover-tag", "--v1", "ARQUIVOS"}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bytes = Song("Velho");
    TSharedFolder shared(bytes);
    std::vector<std::string> args;
    for (const std::string& word : row.words) {
      if (word == "PASTA") {
        args.push_back(shared.music);
      } else if (word == "ARQUIVOS") {
        for (const char* name : {"Beltrano - Y.mp3", "Fulano - X.mp3", "Meu - Z.mp3"}) {
          args.push_back(shared.At(name));
        }
      } else {
        args.push_back(word);
      }
    }
    const std::string err = (row.named ? shared.At("Fulano - X.mp3") : "Fulano - X.mp3") + ignored;

    const auto before = Contents(shared.dir);
    args.push_back("--simular");
    const TCliRun plan = Cli(args);
    EXPECT_EQ(plan.code, 0);
    EXPECT_EQ(plan.err, Planned(err));
    EXPECT_EQ(Contents(shared.dir), before);

    args.pop_back();
    const TCliRun run = Cli(args);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, err);
    // The commands on files name each file they changed, never the link passed over.
    EXPECT_EQ(plan.out, Planned(run.out));
    EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), counted.size())), counted);
    EXPECT_EQ(run.out.find("Fulano - X.mp3"), std::string::npos) << run.out;
    EXPECT_EQ(ReadBytes(shared.target), bytes);
    EXPECT_NE(ReadBytes(shared.mine), bytes);
    EXPECT_NE(ReadBytes(shared.At("Beltrano - Y.mp3")), bytes);
    EXPECT_EQ(fs::read_symlink(shared.At("Fulano - X.mp3")), shared.target);
    EXPECT_EQ(fs::read_symlink(shared.At("Meu - Z.mp3")), shared.mine);
  }
}

// A song of a tag batch swapped afterwards for another user's link to a file holding the very
// bytes the batch wrote: desfazer (simulated, then run) passes it over and leaves that file, and
// gives the user's own link its target's old bytes back.
TEST(OthersLinkCli, UndoOfATagBatchPassesAnotherUsersLinkOver) {
  const std::string bytes = AudioFrames(2);
  TSharedFolder shared(bytes);
  ASSERT_EQ(Cli({"salvar-tag", shared.music}).code, 0);
  const std::string song = shared.At("Beltrano - Y.mp3");
  const std::string written = ReadBytes(song);
  ASSERT_NE(written, bytes);
  const std::string other = shared.dir / "outro.mp3";
  WriteBytes(other, written);
  fs::remove(song);
  fs::create_symlink(other, song);
  shared.owners->Own(song, kOther);

  const std::string ignored = "Beltrano - Y.mp3: ignorado (link de outro usuário)\n";
  const TCliRun plan = Cli({"desfazer", shared.music, "--simular"});
  EXPECT_EQ(plan.code, 0);
  EXPECT_EQ(plan.err, Planned(ignored));
  EXPECT_NE(plan.out.find("plano: 1 arquivo alterado, 1 ignorado, 0 com erro\n"), std::string::npos)
      << plan.out;

  const TCliRun run = Cli({"desfazer", shared.music});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, ignored);
  EXPECT_NE(run.out.find("Meu - Z.mp3: tags restauradas\n1 arquivo alterado, 1 ignorado, 0 com erro\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(ReadBytes(other), written);
  EXPECT_EQ(ReadBytes(shared.mine), bytes);
  EXPECT_EQ(ReadBytes(shared.target), bytes);
}

// The owners as the system keeps them, where this test may give them (it runs as root): the link
// and its folder belong to a user of their own.
TEST(OthersLinkCli, AnotherUsersLinkByItsRealOwner) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may give a link and a folder to another user";
  }
  const std::string bytes = Song("Velho");
  TSharedFolder shared(bytes, false);
  const uid_t someone = 4242;
  ASSERT_EQ(lchown(shared.At("Fulano - X.mp3").c_str(), someone, someone), 0);
  ASSERT_EQ(lchown(shared.music.c_str(), someone, someone), 0);
  const TCliRun run = Cli({"salvar-tag", shared.music});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "Fulano - X.mp3: ignorado (link de outro usuário)\n");
  EXPECT_EQ(run.out, "2 arquivos alterados, 1 ignorado, 0 com erro\n");
  EXPECT_EQ(ReadBytes(shared.target), bytes);
  EXPECT_NE(ReadBytes(shared.mine), bytes);
}

}  // namespace
