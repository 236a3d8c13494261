// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fsys/Fd.h"
#include "fsys/Rename.h"
#include "support/ExfatMount.h"
#include "support/RenameCallsByPath.h"
#include "support/StateHome.h"
#include "support/TempDir.h"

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
std::vector<std::string> Names(const TTempDir& dir) { return Names(dir.Str()); }

// Plays a file system that lacks a feature, and restores the real calls at the end.
class TCallsGuard {
 public:
  TCallsGuard() : m_saved(RenameCalls()) {}
  ~TCallsGuard() { RenameCalls() = m_saved; }
  TCallsGuard(const TCallsGuard&) = delete;
  TCallsGuard& operator=(const TCallsGuard&) = delete;

 private:
  TRenameCalls m_saved;
};

int RefuseFlag(const char*, const char*) {
  errno = EINVAL;
  return -1;
}
int NoHardLinks(const char*, const char*) {
  errno = EPERM;
  return -1;
}
int g_calls = 0;
int CountingRename(const char* from, const char* to) {
  ++g_calls;
  return RefuseFlag(from, to);
}

// A case-insensitive folder: a new name that matches an existing entry ignoring ASCII case "exists".
int CaseBlindRename(const char* from, const char* to) {
  const fs::path target(to);
  std::string wanted = target.filename().string();
  std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& entry : fs::directory_iterator(target.parent_path())) {
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == wanted) {
      errno = EEXIST;
      return -1;
    }
  }
  return std::rename(from, to);
}

enum class TPath { NoReplaceFlag, LinkUnlink, Placeholder };

void UsePath(TPath path) {
  if (path != TPath::NoReplaceFlag) {
    RenameCalls().renameNoReplace = ByPaths<RefuseFlag>;
  }
  if (path == TPath::Placeholder) {
    RenameCalls().link = ByPaths<NoHardLinks>;
  }
}

}  // namespace

// Every way of renaming behaves alike: moves the file, never replaces, leaves nothing behind.
TEST(RenameNoReplaceTest, EveryFallbackRenamesWithoutReplacing) {
  const std::pair<const char*, TPath> paths[] = {{"renameat2", TPath::NoReplaceFlag},
                                                 {"link+unlink", TPath::LinkUnlink},
                                                 {"placeholder", TPath::Placeholder}};
  for (const auto& [name, path] : paths) {
    SCOPED_TRACE(name);
    TCallsGuard guard;
    UsePath(path);
    TTempDir dir;
    WriteBytes(dir / "Canção.mp3", "song");
    WriteBytes(dir / "taken.mp3", "other");

    const TFsResult moved = RenameNoReplace(dir / "Canção.mp3", dir / "CANÇÃO nova.mp3");
    EXPECT_TRUE(moved.ok);
    EXPECT_EQ(ReadBytes(dir / "CANÇÃO nova.mp3"), "song");

    const TFsResult clash = RenameNoReplace(dir / "CANÇÃO nova.mp3", dir / "taken.mp3");
    EXPECT_FALSE(clash.ok);
    EXPECT_EQ(clash.error, EEXIST);
    EXPECT_EQ(ReadBytes(dir / "taken.mp3"), "other");

    const TFsResult vanished = RenameNoReplace(dir / "gone.mp3", dir / "new.mp3");
    EXPECT_FALSE(vanished.ok);
    EXPECT_EQ(vanished.error, ENOENT);

    EXPECT_EQ(Names(dir), (std::vector<std::string>{"CANÇÃO nova.mp3", "taken.mp3"}));
  }
}

TEST(RenameNoReplaceTest, SameNameIsNoChangeAndCallsNothing) {
  TCallsGuard guard;
  RenameCalls().renameNoReplace = ByPaths<CountingRename>;
  g_calls = 0;
  TTempDir dir;
  WriteBytes(dir / "a.mp3", "x");
  EXPECT_TRUE(RenameNoReplace(dir / "a.mp3", dir / "a.mp3").ok);
  EXPECT_EQ(g_calls, 0);
}

TEST(RenameNoReplaceTest, SecondHardLinkIsAClash) {
  TTempDir dir;
  WriteBytes(dir / "a.mp3", "x");
  ASSERT_EQ(link((dir / "a.mp3").c_str(), (dir / "b.mp3").c_str()), 0);
  ASSERT_EQ(link((dir / "a.mp3").c_str(), (dir / "A.MP3").c_str()), 0);
  for (const char* target : {"b.mp3", "A.MP3"}) {
    SCOPED_TRACE(target);
    const TFsResult result = RenameNoReplace(dir / "a.mp3", dir / target);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, EEXIST);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"A.MP3", "a.mp3", "b.mp3"}));
  }
}

// On a case-sensitive folder a case-only rename is an ordinary one; a different file under the
// new spelling is kept, and the two-step route puts the file back.
TEST(RenameNoReplaceTest, CaseOnlyRenameOnCaseSensitiveFolder) {
  TTempDir dir;
  WriteBytes(dir / "canção.mp3", "mine");
  EXPECT_TRUE(RenameNoReplace(dir / "canção.mp3", dir / "CANÇÃO.MP3").ok);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"CANÇÃO.MP3"});

  WriteBytes(dir / "canção.mp3", "other");
  const TFsResult clash = RenameNoReplace(dir / "CANÇÃO.MP3", dir / "canção.mp3");
  EXPECT_FALSE(clash.ok);
  EXPECT_EQ(clash.error, EEXIST);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"CANÇÃO.MP3", "canção.mp3"}));
  EXPECT_EQ(ReadBytes(dir / "CANÇÃO.MP3"), "mine");
  EXPECT_EQ(ReadBytes(dir / "canção.mp3"), "other");
}

TEST(RenameNoReplaceTest, CaseOnlyRenameOnCaseBlindFolderGoesThroughTemporary) {
  TCallsGuard guard;
  RenameCalls().renameNoReplace = ByPaths<CaseBlindRename>;
  TTempDir dir;
  WriteBytes(dir / "abba - sos.mp3", "song");
  WriteBytes(dir / "b.mp3", "other");

  EXPECT_TRUE(RenameNoReplace(dir / "abba - sos.mp3", dir / "ABBA - SOS.MP3", TNameChange::CaseOnly).ok);
  EXPECT_EQ(ReadBytes(dir / "ABBA - SOS.MP3"), "song");
  // A real clash with another file stays a clash.
  EXPECT_EQ(RenameNoReplace(dir / "ABBA - SOS.MP3", dir / "B.mp3").error, EEXIST);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"ABBA - SOS.MP3", "b.mp3"}));
}

// The rename compares no characters: a name the file system takes for another is a new spelling
// only when the caller says so; otherwise it is a clash and both files stay as they were.
TEST(RenameNoReplaceTest, CaseOnlyIsTheCallersWord) {
  TCallsGuard guard;
  RenameCalls().renameNoReplace = ByPaths<CaseBlindRename>;
  TTempDir dir;
  WriteBytes(dir / "abba - sos.mp3", "song");
  EXPECT_EQ(RenameNoReplace(dir / "abba - sos.mp3", dir / "ABBA - SOS.MP3").error, EEXIST);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"abba - sos.mp3"});
  // Between folders there is no new spelling of one name, whatever the caller says.
  fs::create_directory(dir / "sub");
  WriteBytes(dir / "sub/ABBA - SOS.MP3", "other");
  EXPECT_EQ(RenameNoReplace(dir / "abba - sos.mp3", dir / "sub/ABBA - SOS.MP3", TNameChange::CaseOnly).error,
            EEXIST);
  EXPECT_EQ(ReadBytes(dir / "sub/ABBA - SOS.MP3"), "other");
  EXPECT_EQ(ReadBytes(dir / "abba - sos.mp3"), "song");
}

TEST(RenameNoReplaceTest, TwoStepRenameNeverLeavesTheTemporaryName) {
  TTempDir dir;
  WriteBytes(dir / "a.mp3", "mine");
  WriteBytes(dir / "b.mp3", "other");
  EXPECT_EQ(RenameThroughTemporary(dir / "a.mp3", dir / "b.mp3").error, EEXIST);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.mp3", "b.mp3"}));
  EXPECT_EQ(ReadBytes(dir / "a.mp3"), "mine");

  EXPECT_TRUE(RenameThroughTemporary(dir / "a.mp3", dir / "Á.mp3").ok);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"b.mp3", "Á.mp3"}));
}

// Between two folders' descriptors, by every way of renaming: a folder swapped for a link to
// another place after it was opened still gets the file, the place the link leads to gets
// nothing; a name taken there is a clash; a link renamed is the link itself.
TEST(RenameNoReplaceAtTest, ReachesTheFoldersItOpenedWhateverTheirNamesLeadToNow) {
  const std::pair<const char*, TPath> paths[] = {{"renameat2", TPath::NoReplaceFlag},
                                                 {"link+unlink", TPath::LinkUnlink},
                                                 {"placeholder", TPath::Placeholder}};
  for (const auto& [name, path] : paths) {
    SCOPED_TRACE(name);
    TCallsGuard guard;
    UsePath(path);
    TTempDir dir;
    fs::create_directories(dir / "music/Fulano");
    fs::create_directory(dir / "box");
    WriteBytes(dir / "music/a.mp3", "a");
    WriteBytes(dir / "music/b.mp3", "b");
    WriteBytes(dir / "music/Fulano/b.mp3", "b of Fulano");
    WriteBytes(dir / "victim", "victim");
    fs::create_symlink(dir / "victim", dir / "music/link.mp3");
    const TFd music(open((dir / "music").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const TFd fulano(open((dir / "music/Fulano").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(music.Valid() && fulano.Valid());
    fs::rename(dir / "music/Fulano", dir / "music/Fulano.real");
    fs::create_directory_symlink(dir / "box", dir / "music/Fulano");

    EXPECT_TRUE(RenameNoReplaceAt(music.Get(), "a.mp3", fulano.Get(), "a.mp3").ok);
    EXPECT_EQ(RenameNoReplaceAt(music.Get(), "b.mp3", fulano.Get(), "b.mp3").error, EEXIST);
    EXPECT_TRUE(RenameNoReplaceAt(music.Get(), "link.mp3", music.Get(), "LINK.mp3").ok);

    EXPECT_EQ(Names(dir / "music/Fulano.real"), (std::vector<std::string>{"a.mp3", "b.mp3"}));
    EXPECT_EQ(ReadBytes(dir / "music/Fulano.real/a.mp3"), "a");
    EXPECT_EQ(ReadBytes(dir / "music/Fulano.real/b.mp3"), "b of Fulano");
    EXPECT_EQ(ReadBytes(dir / "music/b.mp3"), "b");
    EXPECT_TRUE(Names(dir / "box").empty());
    EXPECT_TRUE(fs::is_symlink(dir / "music/LINK.mp3"));
    EXPECT_EQ(ReadBytes(dir / "victim"), "victim");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"box", "music", "victim"}));
  }
}

TEST(RenameNoReplaceAtTest, NamesOfMoreThanOneLevelAreRefused) {
  TTempDir dir;
  fs::create_directory(dir / "sub");
  WriteBytes(dir / "sub/a.mp3", "a");
  const TFd sub(open((dir / "sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const char* name : {"", ".", "..", "../a.mp3", "x/a.mp3", "/tmp/a.mp3"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RenameNoReplaceAt(sub.Get(), "a.mp3", sub.Get(), name).error, EINVAL);
    EXPECT_EQ(RenameNoReplaceAt(sub.Get(), name, sub.Get(), "b.mp3").error, EINVAL);
    EXPECT_EQ(RenameThroughTemporaryAt(sub.Get(), "a.mp3", name).error, EINVAL);
  }
  EXPECT_EQ(Names(dir), std::vector<std::string>{"sub"});
  EXPECT_EQ(Names(dir / "sub"), std::vector<std::string>{"a.mp3"});
}

TEST(MakeWritableTest, AddsOwnerWriteOnly) {
  TTempDir dir;
  WriteBytes(dir / "ró.mp3", "x");
  ASSERT_EQ(chmod((dir / "ró.mp3").c_str(), 0444), 0);
  EXPECT_TRUE(MakeWritable(dir / "ró.mp3").ok);
  struct stat st {};
  ASSERT_EQ(stat((dir / "ró.mp3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644U);
  EXPECT_EQ(MakeWritable(dir / "gone.mp3").error, ENOENT);
}

// ---- A two-step rename cut short: the process killed between the steps, or its steps failing. ----

namespace {

bool IsTemporary(const char* path) {
  return fs::path(path).filename().string().rfind(".quarn-rename-", 0) == 0;
}

// A case-blind folder whose process dies the moment the file is under its temporary name.
int KilledAfterFirstStep(const char* from, const char* to) {
  if (IsTemporary(from)) {
    raise(SIGKILL);
  }
  return CaseBlindRename(from, to);
}

// A case-blind folder where every rename away from the temporary name fails.
int StuckAtTemporary(const char* from, const char* to) {
  if (IsTemporary(from)) {
    errno = EIO;
    return -1;
  }
  return CaseBlindRename(from, to);
}
int SecondStepFails(const char* from, const char* to) {
  if (IsTemporary(from) && fs::path(to).filename() == "ABBA.mp3") {
    errno = EIO;
    return -1;
  }
  return CaseBlindRename(from, to);
}

// Dies the moment the second step is done, before anything else.
int KilledAfterSecondStep(const char* from, const char* to) {
  const int result = CaseBlindRename(from, to);
  if (IsTemporary(from) && result == 0) {
    raise(SIGKILL);
  }
  return result;
}

// Runs a case-only rename in a child process that is killed between the two steps (or after them).
void KillBetweenSteps(const std::string& from, const std::string& to,
                      int (*calls)(int, const char*, int, const char*) = ByPaths<KilledAfterFirstStep>) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RenameCalls().renameNoReplace = calls;
    RenameNoReplace(from, to, TNameChange::CaseOnly);
    _exit(3);  // not killed: the first step failed
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

}  // namespace

// A kill between the steps leaves the file hidden under a name that says where it goes; the
// next look at the folder puts it back. A name too long to carry is held by a record meanwhile.
TEST(InterruptedRenameTest, KilledBetweenTheStepsIsPutBack) {
  struct TRow {
    const char* name;
    std::string before;
    std::string after;
    bool record;  // the name is too long to carry: the state folder holds it
  };
  const std::string longName = std::string(230, 'a') + ".mp3";
  const TRow rows[] = {
      {"accented", "abba - canção.mp3", "ABBA - canção.mp3", false},
      {"not UTF-8", "abba - can\xE7\xE3o.mp3", "ABBA - can\xE7\xE3o.mp3", false},
      {"too long to carry", longName, std::string(230, 'A') + ".MP3", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    TTempDir state;
    TStateHome home(state.Str());
    const std::string records = state / "quarn-m3u/renames";
    WriteBytes(dir / row.before, "song");
    WriteBytes(dir / "other.mp3", "other");

    KillBetweenSteps(dir / row.before, dir / row.after);
    const std::vector<std::string> left = Names(dir);
    ASSERT_EQ(left.size(), 2U);
    const std::string hidden = left.front();
    EXPECT_EQ(hidden.rfind(".quarn-rename-", 0), 0U) << hidden;
    EXPECT_NE(hidden.substr(hidden.size() - 4), ".mp3");  // out of a list by "*.mp3"
    EXPECT_EQ(ReadBytes(dir / hidden), "song");
    EXPECT_EQ(Names(records).size(), 1U);

    const std::vector<TLeftoverRename> found = RecoverInterruptedRenames(dir.Str());
    ASSERT_EQ(found.size(), 1U);
    EXPECT_TRUE(found[0].restored);
    EXPECT_EQ(found[0].leftover, hidden);
    EXPECT_EQ(found[0].name, row.before);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{row.before, "other.mp3"}));
    EXPECT_EQ(ReadBytes(dir / row.before), "song");
    EXPECT_TRUE(Names(records).empty());
    EXPECT_TRUE(RecoverInterruptedRenames(dir.Str()).empty());
  }
}

// A record left by a rename killed once both steps were done goes at the next look.
TEST(InterruptedRenameTest, RecordOfAFinishedRenameGoes) {
  TTempDir dir;
  TTempDir state;
  TStateHome home(state.Str());
  const std::string before = std::string(230, 'a') + ".mp3";
  const std::string after = std::string(230, 'A') + ".mp3";
  WriteBytes(dir / before, "song");
  KillBetweenSteps(dir / before, dir / after, ByPaths<KilledAfterSecondStep>);
  EXPECT_EQ(Names(dir), std::vector<std::string>{after});
  EXPECT_EQ(Names(state / "quarn-m3u/renames").size(), 1U);
  EXPECT_TRUE(RecoverInterruptedRenames(dir.Str()).empty());
  EXPECT_TRUE(Names(state / "quarn-m3u/renames").empty());
  EXPECT_EQ(Names(dir), std::vector<std::string>{after});
}

// A leftover whose name another file took, or whose name nothing tells, stays as it is; so do
// names that only look like a temporary one.
TEST(InterruptedRenameTest, LeftoverWhoseNameIsTakenOrUnknownStays) {
  TTempDir dir;
  TTempDir state;
  TStateHome home(state.Str());
  WriteBytes(dir / "song.mp3", "song");
  KillBetweenSteps(dir / "song.mp3", dir / "SONG.mp3");
  const std::string hidden = Names(dir).front();
  WriteBytes(dir / "song.mp3", "new file");
  const std::vector<std::string> lookAlikes = {".quarn-rename-1-2.tmp", ".quarn-rename-x-2-a.mp3.tmp",
                                               ".quarn-rename-1-2-..tmp", ".quarn-rename-1-2-a.mp3"};
  for (const auto& name : lookAlikes) {
    WriteBytes(dir / name, name);
  }

  std::vector<TLeftoverRename> found = RecoverInterruptedRenames(dir.Str());
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.leftover < b.leftover; });
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(found[0].leftover, ".quarn-rename-1-2.tmp");  // no record says what it was
  EXPECT_FALSE(found[0].restored);
  EXPECT_TRUE(found[0].name.empty());
  EXPECT_EQ(found[1].leftover, hidden);
  EXPECT_FALSE(found[1].restored);
  EXPECT_EQ(found[1].name, "song.mp3");
  EXPECT_EQ(found[1].error, EEXIST);
  EXPECT_EQ(ReadBytes(dir / "song.mp3"), "new file");
  EXPECT_EQ(ReadBytes(dir / hidden), "song");
  EXPECT_EQ(Names(dir).size(), 6U);
}

// The second step's failure is reported and undone; when the way back fails too, the file waits
// under a name that carries its own, and the next look puts it back.
TEST(InterruptedRenameTest, FailedSecondStepIsUndoneOrRecoverable) {
  struct TRow {
    const char* name;
    int (*calls)(int, const char*, int, const char*);
    std::vector<std::string> namesAfterRename;  // empty: the temporary name (one entry)
  };
  const TRow rows[] = {
      {"way back works", ByPaths<SecondStepFails>, {"abba.mp3"}},
      {"way back fails too", ByPaths<StuckAtTemporary>, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    TTempDir state;
    TStateHome home(state.Str());
    WriteBytes(dir / "abba.mp3", "song");
    {
      TCallsGuard guard;
      RenameCalls().renameNoReplace = row.calls;
      const TFsResult result = RenameNoReplace(dir / "abba.mp3", dir / "ABBA.mp3", TNameChange::CaseOnly);
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.error, EIO);
    }
    const std::vector<std::string> names = Names(dir);
    if (!row.namesAfterRename.empty()) {
      EXPECT_EQ(names, row.namesAfterRename);
      continue;
    }
    ASSERT_EQ(names.size(), 1U);
    EXPECT_EQ(names[0].rfind(".quarn-rename-", 0), 0U);
    const std::vector<TLeftoverRename> found = RecoverInterruptedRenames(dir.Str());
    ASSERT_EQ(found.size(), 1U);
    EXPECT_TRUE(found[0].restored);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"abba.mp3"});
    EXPECT_EQ(ReadBytes(dir / "abba.mp3"), "song");
  }
}

// ---- A real case-insensitive file system: exFAT through FUSE on a loop device. ----

TEST(RenameNoReplaceTest, RealCaseInsensitiveFileSystem) {
  TTempDir dir;
  TExfatMount usb(dir);
  if (!usb.Mounted()) {
    GTEST_SKIP() << usb.SkipReason();
  }
  WriteBytes(usb / "canção.mp3", "song");
  WriteBytes(usb / "other.mp3", "other");

  // ASCII and accented letters change case, through the two-step route.
  EXPECT_TRUE(RenameNoReplace(usb / "canção.mp3", usb / "CANÇÃO.MP3", TNameChange::CaseOnly).ok);
  EXPECT_EQ(usb.Names(), (std::vector<std::string>{"CANÇÃO.MP3", "other.mp3"}));
  EXPECT_EQ(ReadBytes(usb / "CANÇÃO.MP3"), "song");

  // No hard links and no RENAME_NOREPLACE here: the placeholder route still never replaces.
  EXPECT_EQ(RenameNoReplace(usb / "CANÇÃO.MP3", usb / "OTHER.mp3").error, EEXIST);
  EXPECT_TRUE(RenameNoReplace(usb / "other.mp3", usb / "outra.mp3").ok);
  EXPECT_EQ(usb.Names(), (std::vector<std::string>{"CANÇÃO.MP3", "outra.mp3"}));
  EXPECT_EQ(ReadBytes(usb / "outra.mp3"), "other");
}

// ---- Records finished by any run, whatever folder they name ----

namespace {

int FailsWithEio(const char*, const char*) {
  errno = EIO;
  return -1;
}
int UnlinkFails(const char*) {
  errno = EIO;
  return -1;
}

}  // namespace

// A rename whose fallback fails and cannot clean up leaves a second name of the file, or the
// empty placeholder that claimed the new name, under its record; the next run removes it,
// whatever folder it looks at, and the file stays whole under its name.
TEST(InterruptedRenameTest, LeftPlaceholderOrSecondNameGoesAtTheNextRun) {
  struct TRow {
    const char* name;
    TPath path;
  };
  const TRow rows[] = {{"second hard link", TPath::LinkUnlink}, {"empty placeholder", TPath::Placeholder}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    TTempDir state;
    TStateHome home(state.Str());
    const std::string records = state / "quarn-m3u/renames";
    fs::create_directory(dir / "music");
    WriteBytes(dir / "music/song.mp3", "song");
    {
      TCallsGuard guard;
      UsePath(row.path);
      RenameCalls().rename = ByPaths<FailsWithEio>;
      RenameCalls().unlink = ByPath<UnlinkFails>;
      const TFsResult result = RenameNoReplace(dir / "music/song.mp3", dir / "music/new.mp3");
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.error, EIO);
    }
    EXPECT_EQ(Names(dir / "music"), (std::vector<std::string>{"new.mp3", "song.mp3"}));
    EXPECT_EQ(Names(records).size(), 1U);

    const TRenameRecovery recovery = RecoverRenameRecords();
    EXPECT_TRUE(recovery.leftovers.empty());
    EXPECT_EQ(recovery.waiting, 0);
    EXPECT_EQ(Names(dir / "music"), std::vector<std::string>{"song.mp3"});
    EXPECT_EQ(ReadBytes(dir / "music/song.mp3"), "song");
    EXPECT_TRUE(Names(records).empty());
  }
}

// A two-step rename killed between its steps is put back by a run on any folder; an empty file
// of the user's under the new spelling, there before the rename, is not taken for a placeholder.
TEST(InterruptedRenameTest, AnyRunPutsBackAndKeepsTheUsersEmptyFile) {
  TTempDir dir;
  TTempDir state;
  TStateHome home(state.Str());
  WriteBytes(dir / "abba.mp3", "song");
  WriteBytes(dir / "ABBA.mp3", "");
  KillBetweenSteps(dir / "abba.mp3", dir / "ABBA.mp3");
  ASSERT_EQ(Names(dir).size(), 2U);
  EXPECT_EQ(ReadBytes(dir / "ABBA.mp3"), "");

  const TRenameRecovery recovery = RecoverRenameRecords();
  ASSERT_EQ(recovery.leftovers.size(), 1U);
  EXPECT_TRUE(recovery.leftovers[0].restored);
  EXPECT_EQ(recovery.leftovers[0].name, "abba.mp3");
  EXPECT_EQ(recovery.leftovers[0].folder, dir.Str());
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"ABBA.mp3", "abba.mp3"}));
  EXPECT_EQ(ReadBytes(dir / "abba.mp3"), "song");
  EXPECT_TRUE(Names(state / "quarn-m3u/renames").empty());
}
