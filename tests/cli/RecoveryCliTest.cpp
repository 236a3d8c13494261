// SPDX-License-Identifier: GPL-3.0-or-later
// Work a killed run left half done (a rename between its steps, a copy into a hard-linked file)
// is finished by the next command, whatever folder that command names.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "fsys/Rename.h"
#include "id3/ID3v2.h"
#include "store/Rebuild.h"
#include "store/TagFile.h"
#include "support/CliRun.h"
#include "support/ExfatMount.h"
#include "support/StateHome.h"
#include "support/TempDir.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::is_directory(folder)) {
    return names;
  }
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

// ---- A rename stopped at one of its system calls, in a child process ----

enum class TStop {
  KillBefore,  // killed just before the call
  KillAfter,   // killed just after it
  FailFrom,    // the call and every one after it fail (EIO): the way back fails too
};

TRenameCalls g_real;
int g_calls = 0;
int g_at = 0;
TStop g_how = TStop::KillBefore;

template <typename TCall>
int Stopped(TCall call) {
  ++g_calls;
  if (g_calls == g_at && g_how == TStop::KillBefore) {
    raise(SIGKILL);
  }
  if (g_at != 0 && g_calls >= g_at && g_how == TStop::FailFrom) {
    errno = EIO;
    return -1;
  }
  const int result = call();
  if (g_calls == g_at && g_how == TStop::KillAfter) {
    raise(SIGKILL);
  }
  return result;
}
int StoppedRenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) {
  return Stopped([=] { return g_real.renameNoReplace(fromFolder, from, toFolder, to); });
}
int StoppedLink(int fromFolder, const char* from, int toFolder, const char* to) {
  return Stopped([=] { return g_real.link(fromFolder, from, toFolder, to); });
}
int StoppedRename(int fromFolder, const char* from, int toFolder, const char* to) {
  return Stopped([=] { return g_real.rename(fromFolder, from, toFolder, to); });
}

// Renames in a child process stopped at call `at` (0: never). Returns how many calls the rename
// made when it ran to its end; 0 when it was killed.
int RenameStopped(const std::string& from, const std::string& to, TNameChange change, int at, TStop how) {
  const pid_t child = fork();
  if (child == 0) {
    g_real = RenameCalls();
    RenameCalls().renameNoReplace = StoppedRenameNoReplace;
    RenameCalls().link = StoppedLink;
    RenameCalls().rename = StoppedRename;
    g_at = at;
    g_how = how;
    RenameNoReplace(from, to, change);
    _exit(std::min(g_calls, 100));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "the child did not run";
    return 0;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

const char* StopName(TStop how) {
  switch (how) {
    case TStop::KillBefore:
      return "killed before call ";
    case TStop::KillAfter:
      return "killed after call ";
    case TStop::FailFrom:
      return "failing from call ";
  }
  return "";
}

// Bytes in a pattern, so that a lost or moved byte shows.
std::string Song(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 13 + 7) % 253);
  }
  return bytes;
}

}  // namespace

// exFAT has neither RENAME_NOREPLACE nor hard links: a rename claims its new name with an empty
// placeholder, and a case-only rename goes through a hidden temporary name. Stopped at every one
// of its calls, the next command, run on another folder, leaves the song whole under its old or
// new name, with no empty placeholder or hidden name left; the song's own folder then lists it.
TEST(RecoveryCliTest, RenameCutShortOnExfatIsFinishedByACommandElsewhere) {
  TTempDir dir;
  TExfatMount stick(dir);
  if (!stick.Mounted()) {
    GTEST_SKIP() << stick.SkipReason();
  }
  const TStateHome state(dir / "state");
  const std::string elsewhere = dir / "elsewhere";
  const std::string lists = dir / "lists";
  fs::create_directory(elsewhere);
  fs::create_directory(lists);
  WriteBytes(elsewhere + "/x - y.mp3", "x");
  const std::string song = Song(6000);
  struct TRow {
    const char* name;
    std::string to;
    TNameChange change;
  };
  const TRow rows[] = {
      {"case-only rename", "ABBA - SOS.MP3", TNameChange::CaseOnly},
      {"rename to a free name", "ABBA - Waterloo.mp3", TNameChange::Other},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    const auto reset = [&] {
      for (const std::string& name : stick.Names()) {
        fs::remove(stick / name);
      }
      // Plugged in afresh: FUSE keeps entries of both spellings of a name, which a name made anew
      // at once may trip over.
      ASSERT_TRUE(stick.Unplug() && stick.Plug());
      WriteBytes(stick / "abba - sos.mp3", song);
      WriteBytes(stick / "other.mp3", "other");
    };
    reset();
    const int calls =
        RenameStopped(stick / "abba - sos.mp3", stick / row.to, row.change, 0, TStop::KillBefore);
    ASSERT_GE(calls, 3);  // the fallback: the flag refused, no hard link
    ASSERT_EQ(stick.Names(), (std::vector<std::string>{row.to, "other.mp3"}));
    for (int at = 1; at <= calls; ++at) {
      for (const TStop how : {TStop::KillBefore, TStop::KillAfter, TStop::FailFrom}) {
        SCOPED_TRACE(StopName(how) + std::to_string(at));
        reset();
        RenameStopped(stick / "abba - sos.mp3", stick / row.to, row.change, at, how);

        const TCliRun other = Cli({"listas", elsewhere, lists});
        EXPECT_EQ(other.code, 0) << other.err;
        EXPECT_EQ(other.err.find("não recuperado"), std::string::npos) << other.err;
        const std::vector<std::string> names = stick.Names();
        ASSERT_EQ(names.size(), 2U) << ::testing::PrintToString(names);
        const std::string kept = names[0] == "other.mp3" ? names[1] : names[0];
        EXPECT_TRUE(kept == row.to || Lower(kept) == "abba - sos.mp3") << kept;
        EXPECT_EQ(ReadBytes(stick / kept), song);
        EXPECT_EQ(ReadBytes(stick / "other.mp3"), "other");
        EXPECT_TRUE(Names(dir / "state/quarn-m3u/renames").empty());

        const TCliRun here = Cli({"listas", stick.Folder(), lists});
        EXPECT_EQ(here.code, 0) << here.err;
        const std::string all = ReadBytes(lists + "/TODOS.m3u");
        EXPECT_EQ(Count(all, "\r\n"), 2U) << all;
        EXPECT_NE(all.find("/" + kept + "\r\n"), std::string::npos) << all;
      }
    }
  }
}

// A stick pulled out before the next command: the record waits, the command goes on; plugged in
// again, the next command (on another folder still) puts the song back.
TEST(RecoveryCliTest, RecordOfAStickPulledOutWaitsForIt) {
  TTempDir dir;
  TExfatMount stick(dir);
  if (!stick.Mounted()) {
    GTEST_SKIP() << stick.SkipReason();
  }
  const TStateHome state(dir / "state");
  const std::string elsewhere = dir / "elsewhere";
  const std::string lists = dir / "lists";
  fs::create_directory(elsewhere);
  fs::create_directory(lists);
  const std::string song = Song(5000);
  WriteBytes(stick / "abba - sos.mp3", song);
  // Killed with the song under its hidden name and an empty placeholder taking its new name: the
  // last rename of the second step never ran.
  const int calls = RenameStopped(stick / "abba - sos.mp3", stick / "ABBA - SOS.mp3", TNameChange::CaseOnly,
                                  0, TStop::KillBefore);
  ASSERT_GE(calls, 3);
  ASSERT_TRUE(RenameNoReplace(stick / "ABBA - SOS.mp3", stick / "abba - sos.mp3", TNameChange::CaseOnly).ok);
  ASSERT_EQ(RenameStopped(stick / "abba - sos.mp3", stick / "ABBA - SOS.mp3", TNameChange::CaseOnly, calls,
                          TStop::KillBefore),
            0);
  ASSERT_EQ(stick.Names().size(), 2U);
  const std::string records = dir / "state/quarn-m3u/renames";
  ASSERT_EQ(Names(records).size(), 1U);

  ASSERT_TRUE(stick.Unplug());
  TCliRun run = Cli({"listas", elsewhere, lists});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Names(records).size(), 1U);

  ASSERT_TRUE(stick.Plug());
  run = Cli({"listas", elsewhere, lists});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "recuperado: " + stick / "abba - sos.mp3" + "\n");
  EXPECT_EQ(stick.Names(), std::vector<std::string>{"abba - sos.mp3"});
  EXPECT_EQ(ReadBytes(stick / "abba - sos.mp3"), song);
  EXPECT_TRUE(Names(records).empty());
}

namespace {

// A song with two hard links, one in each of two folders, whose copy-back was cut short: a tag
// write in the first folder (title "Velho") killed halfway through copying its new content into
// the file. The second name's folder lies elsewhere.
class TTornCopy {
 public:
  TTornCopy() {
    fs::create_directory(first);
    fs::create_directory(second);
    fs::create_directory(dir / "lists");
    WriteBytes(firstName, audio);
    if (link(firstName.c_str(), secondName.c_str()) != 0) {
      ADD_FAILURE() << "no hard link";
    }
    const pid_t child = fork();
    if (child == 0) {
      RebuildSeam().fault = [this](TRebuildStep step, std::size_t) {
        if (step == TRebuildStep::BeforeCopyBack) {
          const std::string content = HiddenContent();
          WriteBytes(firstName, content.substr(0, content.size() / 2));
          _exit(0);
        }
        return 0;
      };
      TID3v2 tag;
      tag.SetTitle("Velho");
      TTagStoreBatch batch;
      batch.Add(firstName, nullptr, &tag);
      batch.Finish();
      _exit(1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "the copy was not cut short";
    }
    torn = ReadBytes(firstName);
    newContent = HiddenContent();
  }

  // The new content, waiting under its hidden name for the copy.
  std::string HiddenContent() const {
    for (const std::string& name : Names(first)) {
      if (name.rfind(".quarn-rebuild-", 0) == 0) {
        return ReadBytes(first + "/" + name);
      }
    }
    return {};
  }

  bool Whole(const std::string& title) const {
    TID3v2 tag;
    const std::string bytes = ReadBytes(secondName);
    return tag.LoadTag(secondName) && tag.Title() == title && bytes.size() > audio.size() &&
           bytes.substr(bytes.size() - audio.size()) == audio && ReadBytes(firstName) == bytes;
  }
  // The records of copies waiting, and of every kind.
  std::size_t Copies() const {
    const std::vector<std::string> names = Records();
    return static_cast<std::size_t>(std::count_if(
        names.begin(), names.end(), [](const std::string& name) { return name.rfind("copy-", 0) == 0; }));
  }
  std::vector<std::string> Records() const { return Names(dir / "state/quarn-m3u/rebuilds"); }

  TTempDir dir;
  const TStateHome state{dir / "state"};
  const std::string first = dir / "first";
  const std::string second = dir / "second";
  const std::string firstName = first + "/Abba - Gold - 01 Sos.mp3";
  const std::string secondName = second + "/Abba - Gold - 02 Sos.mp3";
  const std::string audio = AudioFrames(6);
  std::string newContent;
  std::string torn;
};

}  // namespace

// A salvar-tag in the second name's folder finishes the copy first, then writes its own tag; a
// later command on the first folder overwrites nothing.
TEST(RecoveryCliTest, CopyIntoAHardLinkedFileIsFinishedBeforeItsOtherNameIsWritten) {
  TTornCopy song;
  ASSERT_NE(song.torn, song.audio);
  ASSERT_NE(song.torn, song.newContent);
  ASSERT_EQ(song.Copies(), 1U);

  TCliRun run = Cli({"salvar-tag", song.second, "--v2"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "recuperado: " + song.firstName + "\n");
  EXPECT_EQ(run.out, "1 arquivo alterado, 0 ignorados, 0 com erro\n");
  EXPECT_TRUE(song.Whole("02 Sos"));
  EXPECT_TRUE(song.Records().empty());

  run = Cli({"listas", song.first, song.dir / "lists"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(song.Whole("02 Sos"));
  EXPECT_EQ(Names(song.first), std::vector<std::string>{"Abba - Gold - 01 Sos.mp3"});
  struct stat info {};
  ASSERT_EQ(stat(song.secondName.c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 2U);
}

// The first folder out of reach (moved away): its record waits, and the torn file is not written
// through its other name meanwhile; back in place, the next command finishes the copy.
TEST(RecoveryCliTest, TornFileWaitingForItsFolderIsNotWritten) {
  TTornCopy song;
  const std::string away = song.dir / "away";
  fs::rename(song.first, away);

  TCliRun run = Cli({"salvar-tag", song.second, "--v2"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "0 arquivos alterados, 0 ignorados, 1 com erro\n");
  EXPECT_NE(run.err.find("Abba - Gold - 02 Sos.mp3"), std::string::npos) << run.err;
  EXPECT_EQ(ReadBytes(song.secondName), song.torn);
  EXPECT_EQ(song.Copies(), 1U);

  fs::rename(away, song.first);
  run = Cli({"listas", song.dir / "lists", song.dir / "lists"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "recuperado: " + song.firstName + "\n");
  EXPECT_EQ(ReadBytes(song.secondName), song.newContent);
  EXPECT_TRUE(song.Whole("Velho"));
  EXPECT_TRUE(song.Records().empty());

  run = Cli({"salvar-tag", song.second, "--v2"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(song.Whole("02 Sos"));
}
