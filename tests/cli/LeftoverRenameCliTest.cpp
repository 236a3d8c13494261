// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "store/Rebuild.h"
#include "store/TagFile.h"
#include "support/CliRun.h"
#include "support/StateHome.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

}  // namespace

// Every folder command first puts back what a killed rename hid, and says so on standard error;
// a leftover whose name another file took stays, named with the reason.
TEST(LeftoverRenameCliTest, EveryFolderCommandPutsBackHiddenFiles) {
  struct TRow {
    std::vector<std::string> command;  // the folder goes after the first word
    const char* restoredAs;            // where the hidden file is once the command ran
  };
  const TRow rows[] = {
      {{"listas"}, "abba - sos.mp3"},
      {{"maiusculas"}, "ABBA - SOS.MP3"},
      {{"comparar-tags"}, "abba - sos.mp3"},
      {{"ver-tag"}, "abba - sos.mp3"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command.front());
    TTempDir dir;
    WriteBytes(dir / ".quarn-rename-4242-0-abba - sos.mp3.tmp", "song");
    WriteBytes(dir / ".quarn-rename-4242-1-b.mp3.tmp", "hidden");
    WriteBytes(dir / "b.mp3", "other");
    std::vector<std::string> args = row.command;
    args.insert(args.begin() + 1, dir.Str());
    if (row.command.front() == "listas") {
      args.push_back(dir.Str());
    }
    const TCliRun run = Cli(args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("recuperado: abba - sos.mp3\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("não recuperado: .quarn-rename-4242-1-b.mp3.tmp (b.mp3 já existe)\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadBytes(dir / row.restoredAs), "song");
    EXPECT_FALSE(Exists(dir / ".quarn-rename-4242-0-abba - sos.mp3.tmp"));
    EXPECT_EQ(ReadBytes(dir / ".quarn-rename-4242-1-b.mp3.tmp"), "hidden");
  }
}

// Hidden files a killed tag rebuild left (named, as on FAT and exFAT) are removed by the next
// command on the folder before it lists it: never tagged, even under the mask "*"; a user's own
// "name.mp3~" stays.
TEST(LeftoverRenameCliTest, KilledRebuildLeftoversGoBeforeTheListing) {
  for (const bool everyName : {false, true}) {
    SCOPED_TRACE(everyName ? "mask *" : "mask *.mp3");
    TTempDir dir;
    const TStateHome state(dir / "state");
    const std::string music = dir / "music";
    fs::create_directory(music);
    for (const char* name : {"a - um.mp3", "b - dois.mp3", "c - tres.mp3"}) {
      WriteBytes(music + "/" + name, std::string(3000, '\x33'));
    }
    WriteBytes(music + "/a - um.mp3~", "backup");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RebuildSeam().namedTemps = true;
      RebuildSeam().fault = [](TRebuildStep step, std::size_t) {
        if (step == TRebuildStep::AfterFlush) {
          _exit(0);  // killed with every temporary file written and named
        }
        return 0;
      };
      TID3v2 tag;
      tag.SetTitle("Novo");
      TTagStoreBatch batch;
      for (const char* name : {"a - um.mp3", "b - dois.mp3", "c - tres.mp3"}) {
        batch.Add(music + "/" + name, nullptr, &tag);
      }
      batch.Finish();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(std::distance(fs::directory_iterator(music), {}), 7);
    std::vector<std::string> args{"salvar-tag", music};
    if (everyName) {
      args.insert(args.end(), {"--mascara", "*"});
    }
    const TCliRun run = Cli(args);
    EXPECT_EQ(run.code, 0) << run.err;
    // Under "*" the user's backup, "[.]" and "[..]" are listed and passed over.
    EXPECT_EQ(run.out, everyName ? "3 arquivos alterados, 3 ignorados, 0 com erro\n"
                                 : "3 arquivos alterados, 0 ignorados, 0 com erro\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(music)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a - um.mp3", "a - um.mp3~", "b - dois.mp3", "c - tres.mp3"}));
    EXPECT_EQ(ReadBytes(music + "/a - um.mp3~"), "backup");
  }
}
