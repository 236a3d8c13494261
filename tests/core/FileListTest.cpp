// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/FileList.h"
#include "fsys/Rename.h"
#include "support/RenameCallsByPath.h"
#include "support/StateHome.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using TNames = std::vector<std::string>;

// One folder with every kind of entry the list must show.
class FileListTest : public ::testing::Test {
 protected:
  // The folder gets extensions in either case, a non-mp3, a dot file, a UTF-8 accented name and a
  // name with the single byte 0xE7. It also gets a read-only file, a folder and a link to it, a
  // link to a file, a dangling link and a FIFO.
  void SetUp() override {
    for (const char* name :
         {"a.mp3", "B.MP3", "notes.txt", ".hidden.mp3", "Água.mp3", "zebra.mp3", "\xE7.mp3"}) {
      WriteBytes(m_dir / name, "");
    }
    WriteBytes(m_dir / "ro.mp3", "");
    // A read-only file is still listed and marked regular.
    chmod((m_dir / "ro.mp3").c_str(), 0444);
    fs::create_directory(m_dir / "Live.mp3");
    // A link to a folder is shown in brackets, like the folder itself.
    fs::create_directory_symlink(m_dir / "Live.mp3", m_dir / "link.mp3");
    fs::create_symlink(m_dir / "a.mp3", m_dir / "song-link.mp3");
    // A dangling link is still listed, as a plain name.
    fs::create_symlink(m_dir / "nowhere", m_dir / "broken.mp3");
    mkfifo((m_dir / "fifo.mp3").c_str(), 0644);
  }

  TTempDir m_dir;
};

TEST_F(FileListTest, ListsEveryMatchingEntrySorted) {
  struct TRow {
    const char* name;
    std::string mask;
    TNames expected;
  };
  // "ç" sorts as "c" and "Á" as "a", whatever the locale.
  const TNames allMp3 = {".hidden.mp3", "[link.mp3]", "[Live.mp3]", "a.mp3",  "Água.mp3",      "B.MP3",
                         "broken.mp3",  "\xE7.mp3",   "fifo.mp3",   "ro.mp3", "song-link.mp3", "zebra.mp3"};
  // Sorting ignores case and accents and uses the shown text, brackets included. Since "." < "[" <
  // letters, ".hidden.mp3" comes first, "[link.mp3]" precedes "[Live.mp3]" (n before v) and
  // "a.mp3" precedes "Água.mp3" ("." before "g"). "*." matches "." and "..", which show as "[..]"
  // then "[.]".
  const TRow rows[] = {
      {"every kind of entry, any case", "*.mp3", allMp3},
      {"pattern in upper case", "*.MP3", allMp3},
      {"two patterns merge", "*.txt;B*", {"B.MP3", "broken.mp3", "notes.txt"}},
      {"two patterns matching one entry", "a*;*.mp3",
       [&] {
         TNames names = allMp3;
         // An entry matched by two patterns is listed twice. Inserting the copy at index 3 puts it
         // right after the first "a.mp3", so the duplicates sit side by side.
         names.insert(names.begin() + 3, "a.mp3");
         return names;
       }()},
      {"dot entries when matched", "*.;*.t?t", {"[..]", "[.]", "notes.txt"}},
      {"question mark is one character", "?.mp3", {"a.mp3", "B.MP3", "\xE7.mp3"}},
      {"windows-1252 name by its decoded letter", "Ç*", {"\xE7.mp3"}},
      {"accented pattern", "água*", {"Água.mp3"}},
      {"empty mask", "", {}},
      {"empty patterns match nothing", ";;a.mp3;", {"a.mp3"}},
      {"nothing matches", "*.ogg", {}},
  };
  // What the listing saw moves with each name: only a regular file is marked, never a folder,
  // a FIFO or a symbolic link (whose target the tools still look at).
  const TNames regularFiles = {".hidden.mp3", "a.mp3",  "Água.mp3",  "B.MP3",
                               "\xE7.mp3",    "ro.mp3", "zebra.mp3", "notes.txt"};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ListFolder(m_dir.Str(), row.mask), row.expected);
    // Starting from a stale value shows the marks are replaced, not appended to, leaving one mark
    // per listed name.
    std::vector<bool> regular = {true};
    EXPECT_EQ(ListFolder(m_dir.Str(), row.mask, regular), row.expected);
    std::vector<bool> expectedRegular;
    for (const std::string& name : row.expected) {
      // Bracketed folders, "[.]" and "[..]" are absent from regularFiles, so they expect false. A
      // name listed twice expects true twice.
      expectedRegular.push_back(std::find(regularFiles.begin(), regularFiles.end(), name) !=
                                regularFiles.end());
    }
    EXPECT_EQ(regular, expectedRegular);
  }
}

TEST_F(FileListTest, FolderThatCannotBeReadGivesNoEntries) {
  // A missing folder, and a regular file given as the folder, both list nothing rather than fail.
  EXPECT_TRUE(ListFolder(m_dir / "missing", "*").empty());
  EXPECT_TRUE(ListFolder(m_dir / "a.mp3", "*").empty());
}

TEST_F(FileListTest, KeepsFolderFullAndListsOnRequest) {
  // The working folder is saved so the end of the test can check that the list never changes it.
  const std::string before = fs::current_path().string();
  // The "/../" and the trailing slash resolve to the test folder itself. With no mask given, the
  // list uses "*.mp3".
  TFileList list(m_dir.Str() + "/Live.mp3/../");
  EXPECT_EQ(list.Folder(), m_dir.Str());
  EXPECT_EQ(list.Mask(), "*.mp3");
  EXPECT_EQ(list.Count(), 0);  // nothing until the first re-read

  list.Reread();
  // These are the 12 names of the full "*.mp3" listing.
  ASSERT_EQ(list.Count(), 12);
  EXPECT_EQ(list.Entry(0), ".hidden.mp3");
  EXPECT_EQ(list.Entry(11), "zebra.mp3");

  WriteBytes(m_dir / "new.mp3", "");
  // Setting the same mask does not re-read, so new.mp3 stays unseen. A different mask re-reads at
  // once.
  list.SetMask("*.mp3");  // equal mask: nothing happens
  EXPECT_EQ(list.Count(), 12);
  list.SetMask("*.txt");
  EXPECT_EQ(list.Entries(), TNames{"notes.txt"});
  list.SetMask("*.mp3");
  // The count is the 12 earlier entries plus new.mp3.
  EXPECT_EQ(list.Count(), 13);

  // The core never moves the process's working folder.
  EXPECT_EQ(fs::current_path().string(), before);
}

TEST_F(FileListTest, SetFolderStaysWhenTheFolderCannotBeEntered) {
  TFileList list(m_dir.Str(), "*");
  list.Reread();
  const int count = list.Count();

  // A failing SetFolder returns false and keeps both the folder and its entries.
  EXPECT_FALSE(list.SetFolder(m_dir / "missing"));
  EXPECT_FALSE(list.SetFolder(m_dir / "a.mp3"));
  EXPECT_EQ(list.Folder(), m_dir.Str());
  EXPECT_EQ(list.Count(), count);

  WriteBytes(m_dir / "Live.mp3/Canção.mp3", "");
  // The trailing slash is dropped, and the new folder is read at once with the kept mask "*",
  // which also matches "." and "..".
  EXPECT_TRUE(list.SetFolder(m_dir.Str() + "/Live.mp3/"));
  EXPECT_EQ(list.Folder(), m_dir / "Live.mp3");
  EXPECT_EQ(list.Entries(), (TNames{"[..]", "[.]", "Canção.mp3"}));

  // The root keeps its single slash.
  EXPECT_TRUE(list.SetFolder("/"));
  EXPECT_EQ(list.Folder(), "/");
}

TEST_F(FileListTest, FolderThatVanishesEmptiesTheList) {
  const std::string sub = m_dir / "Live.mp3";
  WriteBytes(sub + "/x.mp3", "");
  TFileList list(sub);
  list.Reread();
  EXPECT_EQ(list.Count(), 1);
  fs::remove_all(sub);
  // Re-reading a vanished folder empties the list but keeps its folder name.
  list.Reread();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Folder(), sub);
}

}  // namespace

// A file a killed rename hid under its temporary name is back under its own name, and listed,
// once the window or a tool reads the folder; one whose name is taken stays hidden and is told.
TEST(FileListLeftoverTest, RereadPutsBackAKilledRename) {
  TTempDir dir;
  // The temporary name wraps the real one. Canção.mp3 has no rival, so it is moved back.
  WriteBytes(dir / ".quarn-rename-4242-0-Canção.mp3.tmp", "song");
  // This file's real name is taken by taken.mp3, so it stays under its temporary name.
  WriteBytes(dir / ".quarn-rename-4242-1-taken.mp3.tmp", "hidden");
  WriteBytes(dir / "taken.mp3", "other");
  TFileList list(dir.Str());
  // Constructing the list reads nothing and restores nothing.
  EXPECT_EQ(list.Count(), 0);
  list.Reread();
  EXPECT_EQ(list.Entries(), (TNames{"Canção.mp3", "taken.mp3"}));
  EXPECT_EQ(ReadBytes(dir / "Canção.mp3"), "song");
  EXPECT_EQ(ReadBytes(dir / ".quarn-rename-4242-1-taken.mp3.tmp"), "hidden");
  // There is one record per leftover found, restored or not, and only one of them is restored.
  ASSERT_EQ(list.Leftovers().size(), 2U);
  int restored = 0;
  for (const auto& leftover : list.Leftovers()) {
    restored += leftover.restored ? 1 : 0;
  }
  EXPECT_EQ(restored, 1);
}

namespace {

// A case-blind folder whose process dies the moment the file is under its temporary name.
int KilledOnCaseBlindSecondStep(const char* from, const char* to) {
  // A call that starts from a temporary name is the rename's second step, and the process is
  // killed there.
  if (std::filesystem::path(from).filename().string().rfind(".quarn-rename-", 0) == 0) {
    raise(SIGKILL);
  }
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  const std::filesystem::path target(to);
  // The source itself matches the target once both are lowered, so a case-only rename is refused
  // with EEXIST. That forces the rename to go through a temporary name first.
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
    if (lower(entry.path().filename().string()) == lower(target.filename().string())) {
      errno = EEXIST;
      return -1;
    }
  }
  // A target with no rival under this comparison is renamed for real.
  return std::rename(from, to);
}

}  // namespace

// The window reading one folder finishes a rename a kill cut short in another.
TEST(FileListLeftoverTest, RereadFinishesARenameCutShortInAnotherFolder) {
  TTempDir dir;
  const TStateHome state(dir / "state");
  const std::string music = dir / "music";
  const std::string other = dir / "other";
  std::filesystem::create_directory(music);
  std::filesystem::create_directory(other);
  WriteBytes(other + "/abba - sos.mp3", "song");
  WriteBytes(music + "/x.mp3", "x");
  // Forking means only the child is killed, and the parent then inspects what it left.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's renames go through the simulated case-blind folder above.
    RenameCalls().renameNoReplace = ByPaths<KilledOnCaseBlindSecondStep>;
    RenameNoReplace(other + "/abba - sos.mp3", other + "/ABBA - SOS.MP3", TNameChange::CaseOnly);
    // This is reached only if no kill happened, in which case the WIFSIGNALED check fails.
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  // The list is of "music", yet the leftover in "other" is put back.
  TFileList list(music);
  list.Reread();
  EXPECT_EQ(list.Entries(), TNames{"x.mp3"});
  ASSERT_EQ(list.Leftovers().size(), 1U);
  EXPECT_TRUE(list.Leftovers()[0].restored);
  // The file returns under its old name, not the requested upper-case one.
  EXPECT_EQ(list.Leftovers()[0].name, "abba - sos.mp3");
  EXPECT_EQ(ReadBytes(other + "/abba - sos.mp3"), "song");
  // A single entry in "other" shows that no temporary file remains.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other), {}), 1);
}
