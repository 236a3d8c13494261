// SPDX-License-Identifier: GPL-3.0-or-later
// The tag tool commands, run in-process: salvar-tag, ver-tag, renomear, comparar-tags.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "id3/ID3v1.h"
#include "id3/ID3v2.h"
#include "support/CliRun.h"
#include "support/OtherUser.h"
#include "support/StateHome.h"
#include "support/TempDir.h"
#include "tests/core/TagFixtures.h"

namespace {

// Each test gets its own temporary folder in dir; Make writes a file there and returns its full
// path, so the commands under test always work on a folder that holds only the files the test
// made.
class TagToolsCli : public ::testing::Test {
 protected:
  // By default the content is AudioFrames(2); the tests treat such a file as having no v1 tag, for
  // example 3.mp3 in FailuresAndUsage is skipped as "sem tag v1".
  std::string Make(const std::string& name, const std::string& bytes = AudioFrames(2)) {
    WriteBytes(dir / name, bytes);
    return dir / name;
  }
  TTempDir dir;
};

TEST_F(TagToolsCli, SalvarTagThenVerTagThenRenomear) {
  const std::string first = Make("Banda - Disco - 01 Canção.mp3");
  Make("Zé - Só.mp3");
  // The default mask only lists ".mp3" files, so this file is left out of every count: the
  // summaries below say 2 files, not 3.
  Make("nota.txt", "not listed by the mask");

  // With --v1 only the v1 tag is written, which is why the v2 tag is still absent on the next
  // check.
  TCliRun run = Cli({"salvar-tag", dir.Str(), "--v1"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "2 arquivos alterados, 0 ignorados, 0 com erro\n");
  TID3v2 v2;
  ASSERT_TRUE(v2.LoadTag(first));
  EXPECT_FALSE(v2.Present());
  // Without a version flag the command writes the v2 tag too. For "Banda - Disco - 01 Canção" the
  // title is the part after the last " - ", so it is "01 Canção".
  EXPECT_EQ(Cli({"salvar-tag", dir.Str()}).code, 0);
  ASSERT_TRUE(v2.LoadTag(first));
  EXPECT_EQ(v2.Title(), "01 Canção");

  // ver-tag reports go into the song folder as Tag1.txt and Tag2.txt, and each is announced with a
  // "Gravado:" line. The report lines end in CRLF and pad the labels to one column.
  run = Cli({"ver-tag", dir.Str()});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "Gravado: " + dir / "Tag1.txt" + "\nGravado: " + dir / "Tag2.txt" +
                         "\n2 arquivos alterados, 0 ignorados, 0 com erro\n");
  EXPECT_NE(ReadBytes(dir / "Tag1.txt").find("Artista:    Zé\r\n"), std::string::npos);

  // --simular only prints the plan, with every line prefixed "plano: ", and renames nothing. The
  // new names get an upper-case ".MP3" extension.
  run = Cli({"renomear", dir.Str(), "--titulo", "--simular"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out,
            "plano: Banda - Disco - 01 Canção.mp3 -> 01 Canção.MP3\nplano: Zé - Só.mp3 -> Só.MP3\n"
            "plano: 2 arquivos alterados, 0 ignorados, 0 com erro\n");
  EXPECT_TRUE(std::filesystem::exists(first));

  // With --artista and --titulo the name becomes artist, " - ", title. "Banda - Disco - 01 Canção"
  // turns into "Banda - 01 Canção".
  run = Cli({"renomear", dir.Str(), "--artista", "--titulo"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "Banda - 01 Canção.MP3"));
  EXPECT_TRUE(std::filesystem::exists(dir / "Zé - Só.MP3"));
}

TEST_F(TagToolsCli, CompararTagsWritesTheReportInTheFolder) {
  Make("a.mp3", AudioFrames(1) + V1Block("T", "A", "L"));
  Make("b.mp3", AudioFrames(1) + V1Block("T", "A", "L"));
  Make("c.MP3", AudioFrames(1) + V1Block("T", "A", "L"));
  // The mask takes several patterns split by ';'. Here c.MP3 is left out, so only a.mp3 and b.mp3
  // are compared.
  TCliRun run = Cli({"comparar-tags", dir.Str(), "--mascara", "a*;b*", "--v1"});
  EXPECT_EQ(run.code, 0) << run.err;
  // The summary counts the one report written, so it uses the singular "arquivo alterado".
  EXPECT_EQ(run.out,
            "Gravado: " + dir / "Duplicidades.txt" + "\n1 arquivo alterado, 0 ignorados, 0 com erro\n");
  // The two files with equal v1 tags form one group, one name per CRLF line, and the group ends
  // with a blank line.
  EXPECT_EQ(ReadBytes(dir / "Duplicidades.txt"), "a.mp3\r\nb.mp3\r\n\r\n");
  // None of these files has a v2 tag, so no group is found. The report is still rewritten, now
  // empty, and no stale v1 result is left in it.
  EXPECT_EQ(Cli({"comparar-tags", dir.Str(), "--v2"}).code, 0);
  EXPECT_EQ(ReadBytes(dir / "Duplicidades.txt"), "");
}

TEST_F(TagToolsCli, BlankMaskListsTheDefaultMask) {
  // A blank mask leaves "*.mp3" in force, as for the renaming tools: the reports are not emptied.
  Make("a.mp3", AudioFrames(1) + V1Block("T", "A", "L"));
  Make("nota.txt", "not listed");
  // An empty mask and a mask of only whitespace must both fall back to the default.
  for (const char* mask : {"", " \t"}) {
    SCOPED_TRACE(std::string("mask \"") + mask + "\"");
    const TCliRun run = Cli({"ver-tag", dir.Str(), "--mascara", mask});
    EXPECT_EQ(run.code, 0) << run.err;
    // Tag1.txt is rewritten on each pass, so each iteration checks its own run.
    const std::string report = ReadBytes(dir / "Tag1.txt");
    EXPECT_NE(report.find("Arquivo:    " + dir / "a.mp3" + "\r\nTítulo:     T\r\n"), std::string::npos)
        << report;
    EXPECT_EQ(report.find("nota.txt"), std::string::npos);
  }
}

TEST_F(TagToolsCli, FailuresAndUsage) {
  // A name clash fails that file (exit 1), the first file keeps the name.
  Make("1.mp3", AudioFrames(1) + V1Block("T", "A", "L"));
  Make("2.mp3", AudioFrames(1) + V1Block("T", "A", "L"));
  Make("3.mp3");  // no tag: skipped, no failure
  // Without options renomear builds the name from the v1 tag. Both tagged files map to "A - L -
  // T.MP3": 1.mp3 takes the name and 2.mp3 fails. Any failed file makes the exit code 1.
  TCliRun run = Cli({"renomear", dir.Str()});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "2.mp3: já existe um arquivo chamado \"A - L - T.MP3\"\n3.mp3: ignorado (sem tag v1)\n");

  // A report that cannot be written: the error box's text, exit 1.
  ASSERT_EQ(mkdir((dir / "Tag1.txt").c_str(), 0755), 0);
  // A folder stands where Tag1.txt would go, so the report cannot be written. The summary counts
  // this as one error and nothing altered.
  run = Cli({"ver-tag", dir.Str()});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "0 arquivos alterados, 0 ignorados, 1 com erro\n");
  EXPECT_NE(run.err.find(dir / "Tag1.txt" + ": "), std::string::npos) << run.err;

  // Each row is a usage error with exit code 2: no folder, an unknown option, --v1 given to
  // renomear, and --mascara without its value.
  const std::vector<std::vector<std::string>> usage = {
      {"salvar-tag"},
      {"ver-tag", dir.Str(), "--recursivo=sim"},
      {"renomear", dir.Str(), "--v1"},
      {"salvar-tag", dir.Str(), "--mascara"},
  };
  for (const auto& args : usage) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(Cli(args).code, 2);
  }
}

}  // namespace

// A file the user may not read or write is named with its reason, and the command fails.
TEST_F(TagToolsCli, UnreadableOrUnwritableFilesSayWhy) {
  const std::string locked = dir / "Banda - Álbum - 01 Fechada.mp3";
  WriteBytes(locked, std::string(300, 'a'));
  WriteBytes(dir / "Banda - Álbum - 02 Aberta.mp3", std::string(300, 'b'));
  // Mode 0 stops any user but root from reading or writing the song, so the commands run as
  // another user below.
  chmod(locked.c_str(), 0);
  // The folder is opened to all, so the other user can also write the Tag1.txt report there.
  chmod(dir.Str().c_str(), 0777);
  chmod((dir / "Banda - Álbum - 02 Aberta.mp3").c_str(), 0666);
  // The batches of the other user keep their history too: a state folder it may write in.
  TTempDir state;
  chmod(state.Str().c_str(), 0777);
  // The state home points at a folder the other user may write in, so the history its batches keep
  // can be saved.
  const TStateHome home(state.Str());
  struct TRow {
    const char* command;
    const char* reason;
  };
  const TRow rows[] = {
      {"ver-tag", "Banda - Álbum - 01 Fechada.mp3: acesso negado"},
      {"salvar-tag",
       "Banda - Álbum - 01 Fechada.mp3: não foi possível gravar as tags v1 e v2: acesso negado"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    // run is declared outside the inner block, so its result outlives the user switch that ends
    // with the block.
    TCliRun run;
    {
      TAsOtherUser nobody;
      if (!nobody.Active()) {
        // If the switch to another user fails, the run would be as the current user and could read
        // the locked file, so the test is skipped.
        GTEST_SKIP() << "cannot look at the files as another user";
      }
      run = Cli({row.command, dir.Str()});
    }
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(row.reason), std::string::npos) << run.err;
  }
  // The report written as the other user still lists the file that was not read, marked "Sem tag".
  EXPECT_NE(ReadBytes(dir / "Tag1.txt").find("Sem tag"), std::string::npos);
}

namespace {

// A FIFO, a link to one and a folder among the songs: every tag command passes them over (the
// listing marks none of them regular) and never blocks on the FIFO.
TEST_F(TagToolsCli, FifoAndFolderAmongTheSongsNeverBlock) {
  Make("A - B - um.mp3");
  Make("A - B - dois.mp3");
  // A FIFO with a song's name. A command that opened it for reading would wait forever for a
  // writer.
  ASSERT_EQ(mkfifo((dir / "A - B - fifo.mp3").c_str(), 0644), 0);
  ASSERT_EQ(symlink((dir / "A - B - fifo.mp3").c_str(), (dir / "A - B - link.mp3").c_str()), 0);
  std::filesystem::create_directory(dir / "A - B - pasta.mp3");
  const struct {
    const char* command;
    const char* out;
  } rows[] = {
      {"salvar-tag", "2 arquivos alterados, 3 ignorados, 0 com erro\n"},
      {"ver-tag", "2 arquivos alterados, 0 ignorados, 0 com erro\n"},
      {"comparar-tags", "1 arquivo alterado, 0 ignorados, 0 com erro\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    const TCliRun run = Cli({row.command, dir.Str()});
    EXPECT_EQ(run.code, 0) << run.err;
    // find is used rather than equality, because the output also holds the "Gravado:" lines or
    // other text before the summary.
    EXPECT_NE(run.out.find(row.out), std::string::npos) << run.out;
  }
  // The plan runs first, on the same files as the real run that follows. Its exit code and its
  // text, passed through Planned, must match the real run.
  const TCliRun plan = Cli({"salvar-tag", dir.Str(), "--simular"});
  const TCliRun again = Cli({"salvar-tag", dir.Str()});
  EXPECT_NE(again.err.find("A - B - fifo.mp3: ignorado (não é um arquivo comum)"), std::string::npos);
  EXPECT_EQ(plan.code, again.code);
  EXPECT_EQ(plan.out, Planned(again.out));
  EXPECT_EQ(plan.err, Planned(again.err));
  EXPECT_NE(ReadBytes(dir / "Tag1.txt").find("A - B - fifo.mp3\r\nSem tag\r\n"), std::string::npos);
  EXPECT_EQ(ReadBytes(dir / "Duplicidades.txt"), "");
}

}  // namespace
