// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/NameTransforms.h"
#include "core/RenameRun.h"
#include "fsys/Rename.h"
#include "support/RenameCallsByPath.h"
#include "support/TempDir.h"
#include "text/NameText.h"

namespace {

namespace fs = std::filesystem;

// Pairs the temporary folder's path with the entry list to form a tool input.
TToolInput Input(const TTempDir& dir, std::vector<std::string> entries) {
  return {dir.Str(), std::move(entries)};
}

// A plan from a fixed table of old -> new names.
TRenamePlan PlanFromTable(const TToolInput& input, const std::map<std::string, std::string>& table) {
  // Entries missing from the table map to themselves, so the plan sees their new name equal to the
  // old one.
  return PlanRenames(input, [&table](const std::string& entry) {
    const auto it = table.find(entry);
    return it == table.end() ? entry : it->second;
  });
}

// Outcome kinds in report order, so a whole run can be compared with one expectation.
std::vector<TFileOutcome::TKind> Kinds(const TRunReport& report) {
  std::vector<TFileOutcome::TKind> kinds;
  for (const auto& file : report.files) {
    kinds.push_back(file.kind);
  }
  return kinds;
}

using K = TFileOutcome::TKind;

// A global counter, reset before each use and raised by CountingRename on every call.
int g_renameCalls = 0;
// Counts each call, then renames with std::rename, so a test can prove that no rename was
// attempted.
int CountingRename(const char* from, const char* to) {
  ++g_renameCalls;
  return static_cast<int>(std::rename(from, to));
}

// A case-insensitive folder that folds as the program does: a new name whose folded characters
// equal an existing entry's "exists".
int CaseBlindRename(const char* from, const char* to) {
  // Folds the new filename and compares it with every entry in the target's folder. Any match
  // fails with EEXIST, the source file itself included. A case-only rename through this call
  // therefore fails unless the run marks it as case-only.
  const fs::path target(to);
  const std::u32string wanted = FoldedChars(target.filename().string());
  for (const auto& entry : fs::directory_iterator(target.parent_path())) {
    if (FoldedChars(entry.path().filename().string()) == wanted) {
      errno = EEXIST;
      return -1;
    }
  }
  return std::rename(from, to);
}

}  // namespace

// Upper also changes accented letters. "[Live.mp3]" is a folder entry and is skipped even though
// its name looks like a file. Outcomes follow input order, and the count falls 3, 2, 1.
TEST(RenameRunTest, RenamesEveryFileCountsDownAndLeavesFoldersAlone) {
  TTempDir dir;
  WriteBytes(dir / "Canção.mp3", "1");
  WriteBytes(dir / "b.mp3", "2");
  fs::create_directory(dir / "Live.mp3");
  std::vector<int> remaining;
  const TRunReport report =
      RunNameTransform(Input(dir, {"b.mp3", "Canção.mp3", "[Live.mp3]"}), {TNameTransform::Upper, "", ""},
                       [&remaining](int n) { remaining.push_back(n); });
  EXPECT_EQ(Contents(dir), (std::map<std::string, std::string>{
                               {"B.MP3", "2"}, {"CANÇÃO.MP3", "1"}, {"Live.mp3", "<pasta>"}}));
  EXPECT_EQ(Kinds(report), (std::vector<K>{K::Changed, K::Changed, K::Skipped}));
  EXPECT_EQ(report.files[1].target, "CANÇÃO.MP3");
  EXPECT_EQ(remaining, (std::vector<int>{3, 2, 1}));
}

// The run tells the rename which new names change only letter case, so they take effect on a
// case-insensitive folder, accented letters too.
TEST(RenameRunTest, CaseOnlyRenamesOnCaseBlindFolder) {
  TTempDir dir;
  WriteBytes(dir / "canção.mp3", "1");
  WriteBytes(dir / "Água.mp3", "2");
  WriteBytes(dir / "b.mp3", "3");
  // The global rename table is saved and restored right after the run, before any check, so later
  // tests use the real calls.
  const TRenameCalls saved = RenameCalls();
  RenameCalls().renameNoReplace = ByPaths<CaseBlindRename>;
  const TRunReport report =
      RunNameTransform(Input(dir, {"Água.mp3", "b.mp3", "canção.mp3"}), {TNameTransform::Upper, "", ""}, {});
  RenameCalls() = saved;
  EXPECT_EQ(Kinds(report), (std::vector<K>{K::Changed, K::Changed, K::Changed}));
  EXPECT_EQ(Contents(dir),
            (std::map<std::string, std::string>{{"CANÇÃO.MP3", "1"}, {"ÁGUA.MP3", "2"}, {"B.MP3", "3"}}));
}

// A replacement word containing a slash is refused before any file is touched. The report stays
// empty and the callback never runs.
TEST(RenameRunTest, RefusedWordChangesNothing) {
  TTempDir dir;
  WriteBytes(dir / "a.mp3", "1");
  int calls = 0;
  const TRunReport report = RunNameTransform(Input(dir, {"a.mp3"}), {TNameTransform::Replace, "a", "x/y"},
                                             [&calls](int) { ++calls; });
  EXPECT_TRUE(report.files.empty());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(Contents(dir), (std::map<std::string, std::string>{{"a.mp3", "1"}}));
}

// When the transform leaves a name as it was, no rename call is made, the entry is Unchanged, and
// it is not counted as a failure.
TEST(RenameRunTest, UnchangedNameIsNoChangeAndNoRename) {
  TTempDir dir;
  WriteBytes(dir / "a.mp3", "1");
  const TRenameCalls saved = RenameCalls();
  RenameCalls().renameNoReplace = ByPaths<CountingRename>;
  g_renameCalls = 0;
  const TRunReport report = RunNameTransform(Input(dir, {"a.mp3"}), {TNameTransform::Replace, "zz", "y"}, {});
  RenameCalls() = saved;
  EXPECT_EQ(g_renameCalls, 0);
  EXPECT_EQ(Kinds(report), std::vector<K>{K::Unchanged});
  EXPECT_EQ(report.Failures(), 0);
}

// No file is ever lost or overwritten, whatever the order of the entries.
TEST(RenameRunTest, CollisionsAndChainsLoseNothing) {
  // Each file is written with its own name as contents, so `after` maps every final name to the
  // original it came from. A rename never replaces an existing name, so the second claimant fails.
  // In "a->b while b->c", a fails because b still exists, then b moves on. In the reverse order, b
  // moves first, freeing b for a. A swap fails both ways. The file outside the list keeps "other".
  struct TRow {
    const char* name;
    std::vector<std::string> entries;
    std::map<std::string, std::string> table;
    std::map<std::string, std::string> after;
    std::vector<K> kinds;
  };
  const TRow rows[] = {
      {"two want one name: the first wins",
       {"a1.mp3", "a2.mp3"},
       {{"a2.mp3", "a1.mp3"}},
       {{"a1.mp3", "a1.mp3"}, {"a2.mp3", "a2.mp3"}},
       {K::Unchanged, K::Failed}},
      {"both new: the first wins",
       {"x.mp3", "y.mp3"},
       {{"x.mp3", "z.mp3"}, {"y.mp3", "z.mp3"}},
       {{"z.mp3", "x.mp3"}, {"y.mp3", "y.mp3"}},
       {K::Changed, K::Failed}},
      {"chain a->b while b->c",
       {"a.mp3", "b.mp3"},
       {{"a.mp3", "b.mp3"}, {"b.mp3", "c.mp3"}},
       {{"a.mp3", "a.mp3"}, {"c.mp3", "b.mp3"}},
       {K::Failed, K::Changed}},
      {"chain b->c then a->b",
       {"b.mp3", "a.mp3"},
       {{"a.mp3", "b.mp3"}, {"b.mp3", "c.mp3"}},
       {{"b.mp3", "a.mp3"}, {"c.mp3", "b.mp3"}},
       {K::Changed, K::Changed}},
      {"swap",
       {"a.mp3", "b.mp3"},
       {{"a.mp3", "b.mp3"}, {"b.mp3", "a.mp3"}},
       {{"a.mp3", "a.mp3"}, {"b.mp3", "b.mp3"}},
       {K::Failed, K::Failed}},
      {"target outside the list",
       {"ação.mp3"},
       {{"ação.mp3", "AÇÃO.mp3"}},
       {{"ação.mp3", "ação.mp3"}, {"AÇÃO.mp3", "other"}},
       {K::Failed}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTempDir dir;
    for (const auto& entry : row.entries) {
      WriteBytes(dir / entry, entry);
    }
    // Only this row adds a file that is not among the entries; the case-changing rename must fail
    // rather than overwrite it.
    if (std::string(row.name) == "target outside the list") {
      WriteBytes(dir / "AÇÃO.mp3", "other");
    }
    const TRunReport report = ApplyRenamePlan(PlanFromTable(Input(dir, row.entries), row.table), {});
    EXPECT_EQ(Contents(dir), row.after);
    EXPECT_EQ(Kinds(report), row.kinds);
  }
}

// An empty name, a name with a slash, and a missing source each fail with their own reason. The
// run still goes on and renames c.mp3 to C.mp3.
TEST(RenameRunTest, BadNewNamesAndVanishedFilesFailAndTheRunGoesOn) {
  TTempDir dir;
  WriteBytes(dir / "a.mp3", "1");
  WriteBytes(dir / "b.mp3", "2");
  WriteBytes(dir / "c.mp3", "3");
  const std::map<std::string, std::string> table{
      {"a.mp3", ""}, {"b.mp3", "sub/b.mp3"}, {"gone.mp3", "g.mp3"}, {"c.mp3", "C.mp3"}};
  const TRunReport report =
      ApplyRenamePlan(PlanFromTable(Input(dir, {"a.mp3", "b.mp3", "gone.mp3", "c.mp3"}), table), {});
  EXPECT_EQ(Kinds(report), (std::vector<K>{K::Failed, K::Failed, K::Failed, K::Changed}));
  EXPECT_EQ(report.files[0].reason, "nome novo vazio");
  EXPECT_EQ(report.files[1].reason, "nome novo inválido");
  EXPECT_EQ(report.files[2].reason, "arquivo não encontrado");
  // The map orders "C.mp3" before "a.mp3" because std::string compares bytes and uppercase letters
  // sort first.
  EXPECT_EQ(Contents(dir),
            (std::map<std::string, std::string>{{"C.mp3", "3"}, {"a.mp3", "1"}, {"b.mp3", "2"}}));
}

TEST(RenameRunTest, PlanDescribesChangesWithDecodedNames) {
  // No folder is made for this input; the test checks only the plan built from the entry names.
  TToolInput input{"/m", {"\xE7\x61.mp3", "b.mp3", "[Pasta]"}};
  const TRenamePlan plan = PlanNameTransform(input, {TNameTransform::Upper, "", ""});
  // newName keeps the entry's own byte form, while DescribePlan renders both names as text. The
  // folder entry gets a skip reason and no description line.
  EXPECT_EQ(plan.items[0].newName, "\xC7\x41.MP3");
  EXPECT_EQ(DescribePlan(plan), (std::vector<std::string>{"ça.mp3 -> ÇA.MP3", "b.mp3 -> B.MP3"}));
  EXPECT_EQ(plan.items[2].skipReason, "pasta, não é arquivo");
}
