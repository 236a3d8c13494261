#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/CliRun.h"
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
