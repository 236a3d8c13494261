// SPDX-License-Identifier: GPL-3.0-or-later
// The stack's journal lines read back as written, a status line cut short by a crash, names in
// messages, and an undo left half done: finished only once the run that began it is gone.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/Journal.h"
#include "core/NameTransforms.h"
#include "core/RenameRun.h"
#include "core/Undo.h"
#include "support/StateHome.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(UndoStack, NamesListGivesTenNamesThenHowManyMore) {
  const std::vector<std::string> twelve = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
  struct TRow {
    const char* name;
    std::vector<std::string> names;
    std::size_t total;
    const char* text;
  };
  const TRow rows[] = {
      {"one", {"a.mp3"}, 0, "a.mp3"},
      {"two", {"a.mp3", "b.mp3"}, 0, "a.mp3 e b.mp3"},
      {"three", {"a", "b", "c"}, 0, "a, b e c"},
      {"ten", std::vector<std::string>(twelve.begin(), twelve.begin() + 10), 0,
       "a, b, c, d, e, f, g, h, i e j"},
      {"twelve", twelve, 0, "a, b, c, d, e, f, g, h, i, j e mais 2"},
      {"two of five known", {"a", "b"}, 5, "a, b e mais 3"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(NamesList(row.names, row.total), row.text);
  }
  EXPECT_EQ(FilesCount(1), "1 arquivo");
  EXPECT_EQ(FilesCount(2), "2 arquivos");
  EXPECT_EQ(FilesCount(0), "0 arquivos");
}

TEST(UndoStack, RecordLinesAndStatusesReadBackAsWritten) {
  TJournal journal;
  journal.id = "20261216T113000.123-1-2";
  journal.folder = "/música";
  journal.action = "Refazer «MAIÚSCULAS»";
  journal.redoes = "20261216T110000.000-1-1";
  journal.redoesUndo = "20261216T112000.000-1-1";
  TJournalEntry link;
  link.name = "Ana - atalho.mp3";
  link.newName = "Ana/Ana - atalho.mp3";
  link.linkBefore = "Ana - um.mp3";
  link.linkAfter = "../Ana - um.mp3";
  TJournalEntry file;
  file.name = "b.mp3";
  file.newName = "B.MP3";
  file.device = 7;
  file.inode = 8;
  journal.entries = {link, file};
  journal.done = {1};
  journal.finished = true;
  std::string error;
  const std::optional<TJournal> back = ParseJournal(FormatJournal(journal), error);
  ASSERT_TRUE(back.has_value()) << error;
  EXPECT_EQ(back->redoes, journal.redoes);
  EXPECT_EQ(back->redoesUndo, journal.redoesUndo);
  EXPECT_FALSE(IsNormalBatch(*back));
  ASSERT_EQ(back->entries.size(), 2U);
  EXPECT_EQ(back->entries[0].linkBefore, link.linkBefore);
  EXPECT_EQ(back->entries[0].linkAfter, link.linkAfter);
  EXPECT_TRUE(back->entries[0].IsLinkMadeAnew());
  EXPECT_FALSE(back->entries[1].IsLink());
  EXPECT_EQ(back->done, std::vector<std::size_t>{1});
  EXPECT_TRUE(back->finished);

  // The newest status holds; a crash may cut the last appended line short, which is left out.
  const std::string text = FormatJournal(journal);
  struct TRow {
    const char* name;
    std::string after;
    bool parses;
    std::string undoneBy;
    std::vector<std::size_t> done;
  };
  const TRow rows[] = {
      {"undone", "desfeito-por U1\n", true, "U1", {1}},
      {"undone, redone", "desfeito-por U1\nrefeito-por R1\n", true, "", {1}},
      {"undone, redone, undone", "desfeito-por U1\nrefeito-por R1\ndesfeito-por U2\n", true, "U2", {1}},
      {"a status line cut short", "feito 0\nfeito 1\ndesfeito-po", true, "", {1, 0, 1}},
      {"an entry past the last", "feito 2\n", false, "", {}},
      {"a word of no status", "desfeito U1\n", false, "", {}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<TJournal> read = ParseJournal(text + row.after, error);
    ASSERT_EQ(read.has_value(), row.parses) << error;
    if (read) {
      EXPECT_EQ(read->undoneBy, row.undoneBy);
      EXPECT_EQ(read->done, row.done);
    }
  }
  // Without its entries, a journal still tells its header, its status and its count.
  const std::optional<TJournal> head = ParseJournal(text, error, false);
  ASSERT_TRUE(head.has_value()) << error;
  EXPECT_TRUE(head->entries.empty());
  EXPECT_EQ(head->count, 2U);
  EXPECT_EQ(head->redoes, journal.redoes);
}

// An undo record without "concluido" is finished only when no run holds its folder's lock: a run
// still going on, in another process, keeps it; once that process is gone, the next recovery
// finishes it, and the batch is marked undone.
TEST(UndoStack, AnUnfinishedUndoIsFinishedOnlyOnceItsRunIsGone) {
  TTempDir dir;
  const TStateHome state(dir / "state");
  unsetenv("QUARN_M3U_SEM_HISTORICO");
  const std::string music = dir / "music";
  fs::create_directory(music);
  for (const char* name : {"a.mp3", "b.mp3"}) {
    WriteBytes(music + "/" + name, name);
  }
  ApplyRenamePlan(PlanNameTransform({music, {"a.mp3", "b.mp3"}}, {TNameTransform::Upper, "", ""}), {});
  // The undo's record, as a run killed after its commit leaves it.
  const pid_t killed = fork();
  if (killed == 0) {
    UndoLastBatch(music, false, [](int) { _exit(0); });
  }
  waitpid(killed, nullptr, 0);
  ASSERT_TRUE(fs::exists(music + "/A.MP3") != fs::exists(music + "/B.MP3"));

  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const TFolderLock lock(music);
    char byte = 1;
    (void)!write(ready[1], &byte, 1);
    (void)!read(release[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  int waiting = 0;
  EXPECT_TRUE(FinishInterruptedUndos({}, waiting).empty());
  EXPECT_TRUE(LastBatch(music).found);  // not marked undone yet

  ASSERT_EQ(write(release[1], &byte, 1), 1);
  waitpid(holder, nullptr, 0);
  const std::vector<TUndoResult> finished = FinishInterruptedUndos({}, waiting);
  ASSERT_EQ(finished.size(), 1U);
  EXPECT_TRUE(finished[0].resumed);
  EXPECT_FALSE(finished[0].redo);
  EXPECT_EQ(finished[0].restored, 2);
  EXPECT_EQ(finished[0].leftAlone, 0);
  EXPECT_TRUE(fs::exists(music + "/a.mp3") && fs::exists(music + "/b.mp3"));
  EXPECT_FALSE(LastBatch(music).found);
  EXPECT_TRUE(FinishInterruptedUndos({}, waiting).empty());
  EXPECT_EQ(RedoTarget(music).journal.action, "MAIÚSCULAS");
  for (int fd : {ready[0], ready[1], release[0], release[1]}) {
    close(fd);
  }
}

}  // namespace
