// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/Playlists.h"
#include "support/ExfatMount.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"

namespace {

namespace fs = std::filesystem;
using TNames = std::vector<std::string>;

std::set<std::string> FilesIn(const std::string& folder) {
  // Only the folder's own entries are gathered, as bare names in sorted order, so two results
  // compare regardless of listing order.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A source and a destination folder side by side in one temporary folder.
class PlaylistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(m_source);
    fs::create_directory(m_target);
  }

  // m_dir must be declared before the two paths, since members start in declaration order.
  TTempDir m_dir;
  std::string m_source = m_dir / "Música";
  std::string m_target = m_dir / "Listas";
};

TEST(Performer, TextBeforeTheFirstSeparatorTrimmed) {
  struct TRow {
    const char* name;
    std::string entry, separator, performer;
  };
  // The text before the first separator is trimmed of blanks. When the name is not UTF-8, the
  // separator is matched in its Windows-1252 form. If Windows-1252 cannot hold the separator,
  // there is no performer, even where the name holds the separator's UTF-8 bytes.
  const TRow rows[] = {
      {"plain", "ABBA - Waterloo.mp3", "-", "ABBA"},
      {"first separator counts", "A - B - C.mp3", "-", "A"},
      {"no separator", "Waterloo.mp3", "-", ""},
      {"separator first", "- Waterloo.mp3", "-", ""},
      {"only blanks before", " \t- x.mp3", "-", ""},
      {"folder entry", "[Live.mp3]", "-", ""},
      {"letter separator is case-sensitive", "abcxdefXg.mp3", "X", "abcxdef"},
      {"utf-8 name", "Zé Ramalho - Chão.mp3", "-", "Zé Ramalho"},
      {"utf-8 separator", "Ação § x.mp3", "§", "Ação"},
      {"windows-1252 name", "\xC7ico - x.mp3", "-", "\xC7ico"},
      {"windows-1252 name, utf-8 separator",
       "a\xE7"
       "b.mp3",
       "ç", "a"},
      {"separator windows-1252 cannot hold", "a\xE7\xCE\xA9.mp3", "\xCE\xA9", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PerformerOf(row.entry, row.separator), row.performer);
  }
}

TEST_F(PlaylistsTest, WritesTheCompleteListAndOneListPerPerformer) {
  const TNames entries = {"ABBA - Waterloo.mp3", "Queen - Bohemian Rhapsody.mp3"};
  // Three lists are written: the complete list and one list per performer.
  const TPlaylistResult result = GeneratePlaylists(entries, m_source, m_target, "-");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.playlistsWritten, 3);
  const std::string abba = m_source + "/ABBA - Waterloo.mp3\r\n";
  const std::string queen = m_source + "/Queen - Bohemian Rhapsody.mp3\r\n";
  EXPECT_EQ(ReadBytes(m_target + "/TODOS.m3u"), abba + queen);
  EXPECT_EQ(ReadBytes(m_target + "/ABBA.m3u"), abba);
  EXPECT_EQ(ReadBytes(m_target + "/Queen.m3u"), queen);
}

TEST_F(PlaylistsTest, LinePrefixByTheSourceFolder) {
  struct TRow {
    const char* name;
    std::string sourceDir, line;
  };
  // An empty source leaves the bare entry. The root gives a single slash, not two.
  const TRow rows[] = {
      {"no source folder chosen", "", "ABBA - Waterloo.mp3\r\n"},
      {"root", "/", "/ABBA - Waterloo.mp3\r\n"},
      {"folder", "/música", "/música/ABBA - Waterloo.mp3\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(GeneratePlaylists({"ABBA - Waterloo.mp3"}, row.sourceDir, m_target, "-").ok);
    EXPECT_EQ(ReadBytes(m_target + "/TODOS.m3u"), row.line);
    // Performer lists are appended to, so ABBA's list is removed between rows. The complete list
    // is replaced on each run anyway.
    fs::remove(m_target + "/ABBA.m3u");
  }
}

TEST_F(PlaylistsTest, GroupsLinesPerPerformerInListOrder) {
  // "\xE7\x61" is "ça" in Windows-1252, a name that is not UTF-8.
  const TNames entries = {"[Live.mp3]", "A - 1.mp3", "B - 1.mp3",       "A - B - C.mp3",
                          "solo.mp3",   "- x.mp3",   "\xE7\x61 - 2.mp3"};
  // The trailing slash on the destination does not lead to doubled slashes in the list paths.
  ASSERT_TRUE(GeneratePlaylists(entries, m_source, m_target + "/", "-").ok);
  const std::string p = m_source + "/";
  EXPECT_EQ(ReadBytes(m_target + "/A.m3u"), p + "A - 1.mp3\r\n" + p + "A - B - C.mp3\r\n");
  EXPECT_EQ(ReadBytes(m_target + "/B.m3u"), p + "B - 1.mp3\r\n");
  // Entries with no performer (a folder, no separator, a separator first) share the list named by
  // the empty performer, ".m3u", in list order.
  EXPECT_EQ(ReadBytes(m_target + "/.m3u"), p + "[Live.mp3]\r\n" + p + "solo.mp3\r\n" + p + "- x.mp3\r\n");
  // A name that is not UTF-8 keeps its bytes in lines and in its playlist's name.
  EXPECT_EQ(ReadBytes(m_target + "/\xE7"
                                 "a.m3u"),
            p + "\xE7\x61 - 2.mp3\r\n");
  EXPECT_EQ(FilesIn(m_target),
            (std::set<std::string>{"TODOS.m3u", "A.m3u", "B.m3u", ".m3u", "\xE7\x61.m3u"}));
}

TEST_F(PlaylistsTest, SecondRunReplacesTodosAndAppendsToPerformers) {
  const TNames entries = {"ABBA - Waterloo.mp3", "ABBA - SOS.mp3", "TODOS - Hino.mp3"};
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const TPlaylistResult result = GeneratePlaylists(entries, "", m_target, "-");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.playlistsWritten, 2);  // TODOS.m3u and ABBA.m3u
  }
  const std::string abba = "ABBA - Waterloo.mp3\r\nABBA - SOS.mp3\r\n";
  EXPECT_EQ(ReadBytes(m_target + "/ABBA.m3u"), abba + abba);
  // The performer TODOS appends its lines to the complete list after it was written.
  EXPECT_EQ(ReadBytes(m_target + "/TODOS.m3u"), abba + "TODOS - Hino.mp3\r\nTODOS - Hino.mp3\r\n");
}

TEST_F(PlaylistsTest, PerformersThatDifferInCaseKeepListOrderInEachFile) {
  const TNames entries = {"ABBA - a.mp3", "Abba - b.mp3", "ABBA - c.mp3", "todos - d.mp3", "Zé - e.mp3"};
  // Where case counts, each spelling has its own list.
  ASSERT_TRUE(GeneratePlaylists(entries, "", m_target, "-").ok);
  EXPECT_EQ(ReadBytes(m_target + "/ABBA.m3u"), "ABBA - a.mp3\r\nABBA - c.mp3\r\n");
  EXPECT_EQ(ReadBytes(m_target + "/Abba.m3u"), "Abba - b.mp3\r\n");
  EXPECT_EQ(ReadBytes(m_target + "/todos.m3u"), "todos - d.mp3\r\n");

  // Where it does not, the spellings share one file, whose lines still follow the list.
  TExfatMount stick(m_dir, "stick");
  if (!stick.Mounted()) {
    GTEST_SKIP() << stick.SkipReason();
  }
  std::string todos;
  for (const auto& entry : entries) {
    todos += entry + "\r\n";
  }
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const TPlaylistResult result = GeneratePlaylists(entries, "", stick.Folder(), "-");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.playlistsWritten, 3);  // TODOS, ABBA and Zé
    EXPECT_EQ(ReadBytes(stick.Folder() + "/todos.m3u"), todos + "todos - d.mp3\r\n");
  }
  const std::string abba = "ABBA - a.mp3\r\nAbba - b.mp3\r\nABBA - c.mp3\r\n";
  EXPECT_EQ(ReadBytes(stick.Folder() + "/abba.m3u"), abba + abba);
  EXPECT_EQ(FilesIn(stick.Folder()), (std::set<std::string>{"TODOS.m3u", "ABBA.m3u", "Zé.m3u"}));
}

TEST_F(PlaylistsTest, NoPlaylistLeavesTheDestination) {
  struct TRow {
    const char* name;
    TNames entries;
    std::string separator;
    std::set<std::string> files;
  };
  const TRow rows[] = {
      {"dot performers",
       {". - a.mp3", ".. - b.mp3", "[..]", "[.]"},
       "-",
       {"TODOS.m3u", "..m3u", "...m3u", ".m3u"}},
      {"dot separator", {"..mp3", "a..b.mp3", "...x"}, ".", {"TODOS.m3u", ".m3u", "a.m3u"}},
      {"slash separator", {"a.mp3", "x - y.mp3"}, "/", {"TODOS.m3u", ".m3u"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    const std::string target = dir / "Listas";
    fs::create_directory(target);
    EXPECT_TRUE(GeneratePlaylists(row.entries, "", target, row.separator).ok);
    EXPECT_EQ(FilesIn(target), row.files);
    // Nothing is written beside the destination in its parent folder.
    EXPECT_EQ(FilesIn(dir.Str()), std::set<std::string>{"Listas"});
  }
}

TEST_F(PlaylistsTest, AFileOfASubfolderHasThePerformerOfItsOwnName) {
  // A list over a tree names files by their paths: the performer comes from the last name only,
  // so no path of an entry ever leads a playlist out of its folder.
  const TPlaylistResult result =
      GeneratePlaylists({"ok - 1.mp3", "../../fora - x.mp3", "Sub - Pasta/ok - 2.mp3"}, "", m_target, "-");
  EXPECT_TRUE(result.ok);
  // "../../fora - x.mp3" gives performer "fora", and "Sub - Pasta/ok - 2.mp3" gives "ok", from its
  // last name alone.
  EXPECT_EQ(FilesIn(m_target), (std::set<std::string>{"TODOS.m3u", "ok.m3u", "fora.m3u"}));
  EXPECT_EQ(ReadBytes(m_target + "/ok.m3u"), "ok - 1.mp3\r\nSub - Pasta/ok - 2.mp3\r\n");
  EXPECT_EQ(FilesIn(m_dir.Str()), (std::set<std::string>{"Listas", "Música"}));
}

TEST_F(PlaylistsTest, ErrorsStopTheRunAndKeepWhatWasWritten) {
  // A folder where a performer list should be: that list fails, earlier ones stay.
  fs::create_directory(m_target + "/B.m3u");
  // The run stops at B's list. The complete list and A's list count as written, and C's list is
  // never tried.
  const TPlaylistResult result =
      GeneratePlaylists({"A - 1.mp3", "B - 2.mp3", "C - 3.mp3"}, "", m_target, "-");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.errorCode, 21);
  EXPECT_EQ(result.failedPath, m_target + "/B.m3u");
  EXPECT_EQ(result.playlistsWritten, 2);
  EXPECT_EQ(ReadBytes(m_target + "/TODOS.m3u"), "A - 1.mp3\r\nB - 2.mp3\r\nC - 3.mp3\r\n");
  EXPECT_EQ(ReadBytes(m_target + "/A.m3u"), "A - 1.mp3\r\n");
  EXPECT_FALSE(fs::exists(m_target + "/C.m3u"));
}

TEST_F(PlaylistsTest, FifoInPlaceOfAPerformerListIsRefusedNotWaitedOn) {
  const std::string fifo = m_target + "/B.m3u";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Writing to a FIFO would block until a reader opens it, so the run refuses it and stops with
  // the lists before it intact.
  const TPlaylistResult result = GeneratePlaylists({"A - 1.mp3", "B - 2.mp3"}, "", m_target, "-");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.errorCode, 5);
  EXPECT_EQ(result.failedPath, fifo);
  EXPECT_EQ(ReadBytes(m_target + "/A.m3u"), "A - 1.mp3\r\n");
}

TEST_F(PlaylistsTest, ReadOnlyDestinationIsAccessDenied) {
  TTmpfsMount mount(m_target, "64k", true);
  if (!mount.Mounted()) {
    GTEST_SKIP() << mount.SkipReason();
  }
  // On the read-only mount, the complete list is the first write, so it fails and nothing counts
  // as written.
  const TPlaylistResult result = GeneratePlaylists({"ABBA - Waterloo.mp3"}, m_source, m_target, "-");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.errorCode, 5);
  EXPECT_EQ(result.failedPath, m_target + "/TODOS.m3u");
  EXPECT_EQ(result.playlistsWritten, 0);
}

TEST_F(PlaylistsTest, FullDiskIsReportedAndFinishedPlaylistsStay) {
  TTmpfsMount mount(m_target, "16k");
  if (!mount.Mounted()) {
    GTEST_SKIP() << mount.SkipReason();
  }
  // Each performer list takes a page of the small file system: it fills after a few.
  TNames entries;
  for (int i = 0; i < 10; ++i) {
    entries.push_back("Artista " + std::to_string(i) + " - Canção.mp3");
  }
  const TPlaylistResult result = GeneratePlaylists(entries, m_source, m_target, "-");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.errorCode, 101);
  EXPECT_GE(result.playlistsWritten, 1);
  std::string todos;
  for (const auto& entry : entries) {
    todos += m_source + "/" + entry + "\r\n";
  }
  // The complete list is written before any performer list, so it is whole even though the disk
  // fills later.
  EXPECT_EQ(ReadBytes(m_target + "/TODOS.m3u"), todos);
  EXPECT_EQ(ReadBytes(m_target + "/Artista 0.m3u"), m_source + "/Artista 0 - Canção.mp3\r\n");
}

}  // namespace

TEST_F(PlaylistsTest, NamesWithLineBreaksAreInNoList) {
  const TNames entries = {"L\nINJETADO.mp3\n - x.mp3", "ABBA - Waterloo.mp3", "ABBA\r - y.mp3",
                          "Quebra - a\r\nb.mp3"};
  // A name holding CR or LF anywhere is refused. Such names are reported in input order, and the
  // run still succeeds.
  const TPlaylistResult result = GeneratePlaylists(entries, m_source, m_target, "-");
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.refusedEntries,
            (TNames{"L\nINJETADO.mp3\n - x.mp3", "ABBA\r - y.mp3", "Quebra - a\r\nb.mp3"}));
  const std::string abba = m_source + "/ABBA - Waterloo.mp3\r\n";
  EXPECT_EQ(ReadBytes(m_target + "/TODOS.m3u"), abba);
  // A refused name adds no performer list: there is no "L", "Quebra" or second ABBA line.
  EXPECT_EQ(FilesIn(m_target), (std::set<std::string>{"ABBA.m3u", "TODOS.m3u"}));
}

// The complete list is replaced in one step: a run killed at any moment leaves the old list or
// the new one whole, and the hidden file it was written under is removed by the next run.
TEST_F(PlaylistsTest, KilledRunLeavesTheOldOrTheNewCompleteList) {
  TNames entries;
  // The 60000 lines make the write long enough for a kill to land in the middle of the run.
  for (int i = 0; i < 60000; ++i) {
    entries.push_back("Intérprete " + std::to_string(i % 50) + " - Música " + std::to_string(i) + ".mp3");
  }
  const std::string todos = m_target + "/TODOS.m3u";
  const std::string oldList = "a list of a run before\r\n";
  std::string newList;
  for (const auto& entry : entries) {
    newList += m_source + "/" + entry + "\r\n";
  }
  int sawOld = 0;
  int sawNew = 0;
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    WriteBytes(todos, oldList);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      GeneratePlaylists(entries, m_source, m_target, "-");
      _exit(0);
    }
    // Each trial waits 2 ms longer, from 0 to 38 ms, so the kills fall at different points of the
    // run.
    usleep(static_cast<useconds_t>(trial * 2000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string now = ReadBytes(todos);
    // A partly written complete list would match neither the old text nor the new.
    ASSERT_TRUE(now == oldList || now == newList) << now.size() << " bytes";
    (now == oldList ? sawOld : sawNew) += 1;
  }
  EXPECT_GT(sawOld + sawNew, 0);
  // What a killed run left is gone after the next one; a user's own dot file stays.
  WriteBytes(m_target + "/.quarn-TODOS-999999999.tmp", "left by a killed run");
  WriteBytes(m_target + "/.quarn-TODOS-notes.tmp", "the user's");
  ASSERT_TRUE(GeneratePlaylists({"ABBA - Waterloo.mp3"}, m_source, m_target, "-").ok);
  std::set<std::string> hidden;
  for (const auto& name : FilesIn(m_target)) {
    if (name.rfind(".quarn-", 0) == 0) {
      hidden.insert(name);
    }
  }
  EXPECT_EQ(hidden, (std::set<std::string>{".quarn-TODOS-notes.tmp"}));
}
