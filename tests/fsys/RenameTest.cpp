#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "fsys/Rename.h"
#include "support/ExfatMount.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const TTempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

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
    RenameCalls().renameNoReplace = RefuseFlag;
  }
  if (path == TPath::Placeholder) {
    RenameCalls().link = NoHardLinks;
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
  RenameCalls().renameNoReplace = CountingRename;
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
  RenameCalls().renameNoReplace = CaseBlindRename;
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
  RenameCalls().renameNoReplace = CaseBlindRename;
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
