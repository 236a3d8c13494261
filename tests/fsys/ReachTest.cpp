// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fsys/Reach.h"
#include "support/FakeOwners.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Uid 0 is root; the other two are distinct ordinary users, so each row can give link, folder,
// target and runner the same owner or different ones.
constexpr uid_t kMe = 1000;
constexpr uid_t kOther = 2000;
constexpr uid_t kRoot = 0;

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Who owns the link, its folder and what it leads to; who runs the program; whether the link
// is followed for a change.
struct TOwnersCase {
  const char* what;
  uid_t link, folder, target, running;
  bool followed;
};

class ReachRule : public ::testing::TestWithParam<TOwnersCase> {};

// Only the owners change between rows; the link always leads out of "shared" to "victim".
// JudgeEntryForChange reports without opening and must give the same verdict as the open: Opened
// when followed, otherwise OthersLink with no descriptor.
TEST_P(ReachRule, FollowsALinkOnlyForItsOwnerOrWhenLinkFolderAndTargetShareOne) {
  const TOwnersCase& c = GetParam();
  TTempDir dir;
  fs::create_directory(dir / "shared");
  Write(dir / "victim", "victim");
  fs::create_symlink(dir / "victim", dir / "shared/Fulano - X.mp3");
  TFakeOwners owners(c.running);
  owners.Own(dir / "shared", c.folder);
  owners.Own(dir / "shared/Fulano - X.mp3", c.link);
  owners.Own(dir / "victim", c.target);

  const TFd folder = OpenFolder(dir / "shared");
  ASSERT_TRUE(folder.Valid());
  struct stat info {};
  TReach reach = TReach::Failed;
  const TFd fd = OpenEntryForChange(folder.Get(), "Fulano - X.mp3", O_RDWR, info, reach);
  EXPECT_EQ(fd.Valid(), c.followed) << c.what;
  EXPECT_EQ(reach, c.followed ? TReach::Opened : TReach::OthersLink) << c.what;
  EXPECT_EQ(JudgeEntryForChange(folder.Get(), "Fulano - X.mp3"), reach) << c.what;
}

// A link is followed when its owner is the running user, as in the first two rows, or when link,
// folder and target share one owner, as in the third. Otherwise it is refused, even when root runs
// or the runner owns the target, as in the last row.
INSTANTIATE_TEST_SUITE_P(
    Owners, ReachRule,
    ::testing::Values(
        TOwnersCase{"my own link, anywhere", kMe, kOther, kRoot, kMe, true},
        TOwnersCase{"root's own link", kRoot, kOther, kMe, kRoot, true},
        TOwnersCase{"one owner for link, folder and target", kOther, kOther, kOther, kRoot, true},
        TOwnersCase{"another user's link to root's file", kOther, kOther, kRoot, kRoot, false},
        TOwnersCase{"another user's link in root's folder", kOther, kRoot, kOther, kRoot, false},
        TOwnersCase{"a user's link in their folder to root's file", kMe, kMe, kRoot, kRoot, false},
        TOwnersCase{"another user's link to my file", kOther, kOther, kMe, kMe, false}));

// The running root owns neither the file nor its folder, yet a regular file is opened. The
// ownership rule bears on links only.
TEST(Reach, AnEntryThatIsNoLinkIsOpenedWhoeverOwnsIt) {
  TTempDir dir;
  Write(dir / "a.mp3", "x");
  TFakeOwners owners(kRoot);
  owners.Own(dir / "a.mp3", kOther);
  owners.Own(dir.Str(), kOther);
  const TFd folder = OpenFolder(dir.Str());
  struct stat info {};
  TReach reach = TReach::Failed;
  EXPECT_TRUE(OpenEntryForChange(folder.Get(), "a.mp3", O_RDWR, info, reach).Valid());
  EXPECT_EQ(reach, TReach::Opened);
}

TEST(Reach, NamesOfMoreThanOneLevelAreRefused) {
  TTempDir dir;
  fs::create_directory(dir / "sub");
  Write(dir / "sub/a.mp3", "x");
  const TFd folder = OpenFolder(dir / "sub");
  // Each name here is empty, "." or "..", or has a slash. reach starts as Opened, so seeing Failed
  // shows the call wrote it; errno must be EINVAL.
  for (const char* name : {"..", ".", "../sub/a.mp3", "", "x/a.mp3"}) {
    struct stat info {};
    TReach reach = TReach::Opened;
    errno = 0;
    EXPECT_FALSE(OpenEntryForChange(folder.Get(), name, O_RDONLY, info, reach).Valid()) << name;
    EXPECT_EQ(reach, TReach::Failed) << name;
    EXPECT_EQ(errno, EINVAL) << name;
  }
}

TEST(Reach, ASubfolderIsMadeOrEnteredButNeverThroughAnotherUsersLink) {
  TTempDir dir;
  fs::create_directory(dir / "music");
  fs::create_directory(dir / "box");
  fs::create_directory_symlink(dir / "box", dir / "music/Fulano");
  Write(dir / "music/Beltrano", "a file, not a folder");
  TFakeOwners owners(kRoot);
  owners.Own(dir / "music/Fulano", kOther);
  owners.Own(dir / "box", kOther);
  const TFd folder = OpenFolder(dir / "music");

  bool made = false;
  TReach reach = TReach::Failed;
  // The link belongs to kOther while root runs, so it is refused as OthersLink before anything is
  // made, even though making is allowed.
  EXPECT_FALSE(OpenSubfolderForChange(folder.Get(), "Fulano", true, made, reach).Valid());
  EXPECT_EQ(reach, TReach::OthersLink);
  EXPECT_FALSE(made);

  EXPECT_FALSE(OpenSubfolderForChange(folder.Get(), "Beltrano", true, made, reach).Valid());
  EXPECT_EQ(errno, ENOTDIR);

  // With making off, a missing subfolder fails and nothing is created. The next call, with making
  // on, creates it and sets made.
  EXPECT_FALSE(OpenSubfolderForChange(folder.Get(), "Ciclano", false, made, reach).Valid());
  EXPECT_FALSE(fs::exists(dir / "music/Ciclano"));
  const TFd made1 = OpenSubfolderForChange(folder.Get(), "Ciclano", true, made, reach);
  EXPECT_TRUE(made1.Valid());
  EXPECT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(dir / "music/Ciclano"));

  // The link now has the running user as owner, so the rule lets it be entered; made stays false
  // because the folder it leads to already exists.
  owners.Own(dir / "music/Fulano", kRoot);  // the running user's own link now
  EXPECT_TRUE(OpenSubfolderForChange(folder.Get(), "Fulano", true, made, reach).Valid());
  EXPECT_FALSE(made);
}

// A regular file judged and then swapped for a link before the open is never written through:
// the open does not follow a link unless one was judged.
TEST(Reach, AFileSwappedForALinkIsJudgedAsTheLink) {
  TTempDir dir;
  fs::create_directory(dir / "shared");
  Write(dir / "victim", "victim");
  Write(dir / "shared/a.mp3", "song");
  TFakeOwners owners(kRoot);
  owners.Own(dir / "victim", kRoot);
  owners.Own(dir / "shared", kOther);
  const TFd folder = OpenFolder(dir / "shared");
  // The folder descriptor is opened before the swap, so the verdict has to come from the entry
  // found at open time. The new link is kOther's, in kOther's folder, leading to root's file; the
  // owners differ and root is not the link's owner, so it is refused.
  fs::remove(dir / "shared/a.mp3");
  fs::create_symlink(dir / "victim", dir / "shared/a.mp3");
  owners.Own(dir / "shared/a.mp3", kOther);
  struct stat info {};
  TReach reach = TReach::Failed;
  EXPECT_FALSE(OpenEntryForChange(folder.Get(), "a.mp3", O_RDWR, info, reach).Valid());
  EXPECT_EQ(reach, TReach::OthersLink);
}

}  // namespace
