// SPDX-License-Identifier: GPL-3.0-or-later
// A list folder other users may write to: the renaming tools, mover and desfazer never follow
// another user's link out of it for a change, whenever the link appears; the user's own links,
// and links of the folder's own owner to the owner's own places, are followed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/NameTransforms.h"
#include "core/NumberPrefixes.h"
#include "core/PerformerFolders.h"
#include "core/RenameFromTags.h"
#include "core/RenameRun.h"
#include "core/RenameSimulation.h"
#include "core/Undo.h"
#include "fsys/Reach.h"
#include "fsys/Rename.h"
#include "id3/ID3v1.h"
#include "support/FakeOwners.h"
#include "support/StateHome.h"
#include "support/TempDir.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;
using K = TFileOutcome::TKind;

constexpr uid_t kMe = 1000;
constexpr uid_t kOther = 2000;

// Every file and folder below `folder` by its relative path; a link as "-> TARGET".
std::map<std::string, std::string> Listing(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    files[name] = entry.is_symlink()     ? "-> " + fs::read_symlink(entry.path()).string()
                  : entry.is_directory() ? "<pasta>"
                                         : ReadBytes(entry.path().string());
  }
  return files;
}

// "kind: reason" of every outcome, in order.
std::vector<std::string> Outcomes(const TRunReport& report) {
  std::vector<std::string> outcomes;
  for (const TFileOutcome& file : report.files) {
    static const char* const kinds[] = {"alterado", "igual", "ignorado", "erro"};
    outcomes.push_back(kinds[static_cast<int>(file.kind)] + std::string(": ") + file.reason);
  }
  return outcomes;
}

const std::string kSkipped = std::string("ignorado: ") + kOthersLinkReason;

// The list's folder "music", run by kMe, and beside it the places of another user: "outside/box"
// (a folder with a file in it) and "outside/victim.mp3" (a file with an ID3v1 tag).
struct TShared {
  TTempDir root;
  TStateHome home{root / "state"};
  std::string music = root / "music";
  std::string outside = root / "outside";
  std::string box = outside + "/box";
  std::string victim = outside + "/victim.mp3";
  TFakeOwners owners{kMe};

  TShared() {
    fs::create_directories(music);
    fs::create_directories(box);
    WriteBytes(box + "/guardado.mp3", "guardado");
    WriteBytes(victim, AudioFrames(1) + V1Block("Vitima", "Outro", "Album"));
    owners.Own(outside, kOther);
    owners.Own(box, kOther);
    owners.Own(victim, kOther);
  }
  void File(const std::string& name) { WriteBytes(JoinPath(music, name), name); }
  // A link `name` in the list's folder to `target`, of `owner`.
  void Link(const std::string& name, const std::string& target, uid_t owner) {
    fs::create_symlink(target, JoinPath(music, name));
    owners.Own(JoinPath(music, name), owner);
  }
  // The performer folder "Fulano" swapped for another user's link to the box: the folder, when
  // there is one, goes aside as "Fulano.antes".
  void SwapFulanoForLink() {
    if (fs::exists(JoinPath(music, "Fulano"))) {
      fs::rename(JoinPath(music, "Fulano"), JoinPath(music, "Fulano.antes"));
    }
    Link("Fulano", box, kOther);
  }
};

// The renames' system calls with a hook run once, at the first rename: a change made by someone
// else between the run's look at its folders and its first move.
TRenameCalls g_real;
std::function<void()> g_beforeFirstRename;
int RenameAfterHook(int fromFolder, const char* from, int toFolder, const char* to) {
  if (g_beforeFirstRename) {
    const std::function<void()> hook = std::move(g_beforeFirstRename);
    g_beforeFirstRename = nullptr;
    hook();
  }
  return g_real.renameNoReplace(fromFolder, from, toFolder, to);
}

class TRenameHook {
 public:
  explicit TRenameHook(std::function<void()> hook) {
    g_real = RenameCalls();
    g_beforeFirstRename = std::move(hook);
    RenameCalls().renameNoReplace = RenameAfterHook;
  }
  ~TRenameHook() {
    RenameCalls() = g_real;
    g_beforeFirstRename = nullptr;
  }
  TRenameHook(const TRenameHook&) = delete;
  TRenameHook& operator=(const TRenameHook&) = delete;
};

}  // namespace

// A performer folder that is a link is entered only by the rule: a file that would move into
// another user's link stays, and --simular tells the same as the run; the other files move.
TEST(SharedFolderTest, MoverEntersAPerformerFolderLinkOnlyByTheRule) {
  struct TRow {
    const char* what;
    uid_t link;
    uid_t listFolder;  // 0: its real owner
    bool entered;
  };
  const TRow rows[] = {
      {"another user's link to their folder outside", kOther, 0, false},
      {"the user's own link to a folder outside", kMe, 0, true},
      {"link, list folder and box of one other user", kOther, kOther, true},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    TShared shared;
    shared.Link("Fulano", shared.box, row.link);
    if (row.listFolder != 0) {
      shared.owners.Own(shared.music, row.listFolder);
    }
    for (const char* name : {"Beltrano - c.mp3", "Fulano - a.mp3", "Fulano - b.mp3"}) {
      shared.File(name);
    }
    const auto outsideBefore = Listing(shared.outside);
    const TRenamePlan plan =
        PlanPerformerFolders({shared.music, {"Beltrano - c.mp3", "Fulano - a.mp3", "Fulano - b.mp3"}}, "-");

    const TRunReport simulated = SimulateRenamePlan(plan);
    const TRunReport report = ApplyRenamePlan(plan, {});
    const std::string fulano = row.entered ? "alterado: " : kSkipped;
    EXPECT_EQ(Outcomes(report), (std::vector<std::string>{"alterado: ", fulano, fulano}));
    EXPECT_EQ(Outcomes(simulated), Outcomes(report));
    EXPECT_EQ(ReadBytes(shared.music + "/Beltrano/Beltrano - c.mp3"), "Beltrano - c.mp3");
    if (row.entered) {
      EXPECT_EQ(Listing(shared.box), (std::map<std::string, std::string>{{"Fulano - a.mp3", "Fulano - a.mp3"},
                                                                         {"Fulano - b.mp3", "Fulano - b.mp3"},
                                                                         {"guardado.mp3", "guardado"}}));
    } else {
      EXPECT_EQ(Listing(shared.outside), outsideBefore);
      EXPECT_EQ(ReadBytes(shared.music + "/Fulano - a.mp3"), "Fulano - a.mp3");
      EXPECT_EQ(ReadBytes(shared.music + "/Fulano - b.mp3"), "Fulano - b.mp3");
    }
    // The files left alone were never part of the batch: its undo takes back the others.
    const TUndoResult undo = UndoLastBatch(shared.music, false, {});
    EXPECT_EQ(undo.restored, row.entered ? 3 : 1);
    EXPECT_EQ(undo.report.files.size(), row.entered ? 3U : 1U);
    EXPECT_EQ(Listing(shared.outside), outsideBefore);
  }
}

// Another user's links in the list's folder, to a file and to a folder outside, listed as files:
// every renaming tool renames or moves the links themselves, and nothing outside changes.
TEST(SharedFolderTest, RenamingToolsChangeNothingOutsideThroughAnotherUsersLinks) {
  const auto transform = [](TNameTransform kind, std::string oldWord = "", std::string newWord = "") {
    return [=](const TToolInput& input) {
      ApplyRenamePlan(PlanNameTransform(input, {kind, oldWord, newWord}), {});
    };
  };
  struct TTool {
    const char* name;
    std::function<void(const TToolInput&)> run;
  };
  const std::vector<TTool> tools = {
      {"maiusculas", transform(TNameTransform::Upper)},
      {"minusculas", transform(TNameTransform::Lower)},
      {"capitalizar", transform(TNameTransform::Capitalize)},
      {"substituir", transform(TNameTransform::Replace, "i", "I")},
      {"acrescentar", transform(TNameTransform::Prepend, "", "01 ")},
      {"remover-acentos", transform(TNameTransform::RemoveAccents)},
      {"gerar-numeros",
       [](const TToolInput& input) {
         ApplyRenamePlan(PlanAddPrefixes(input, DrawPrefixNumbers(3, 7, {})), {});
       }},
      {"apagar-numeros", [](const TToolInput& input) { ApplyRenamePlan(PlanRemovePrefixes(input), {}); }},
      {"mover", [](const TToolInput& input) { ApplyRenamePlan(PlanPerformerFolders(input, "-"), {}); }},
      {"renomear",
       [](const TToolInput& input) {
         TID3v1 v1;
         RenameFromTags(input, {}, {}, v1);
       }},
  };
  for (const TTool& tool : tools) {
    SCOPED_TRACE(tool.name);
    TShared shared;
    shared.File("0001 Fulano - canção.mp3");
    shared.Link("0002 Vítima - arquivo.mp3", shared.victim, kOther);
    shared.Link("0003 Caixa - pasta.mp3", shared.box, kOther);
    const auto outsideBefore = Listing(shared.outside);
    tool.run(
        {shared.music, {"0001 Fulano - canção.mp3", "0002 Vítima - arquivo.mp3", "0003 Caixa - pasta.mp3"}});
    EXPECT_EQ(Listing(shared.outside), outsideBefore);
    int links = 0;
    for (const auto& [name, what] : Listing(shared.music)) {
      links += what.rfind("-> ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(links, 2);
  }
}

// The performer folder swapped for another user's link after the plan, or between the run's look
// at it and its first move: nothing ever lands in the box. Moves go into the folder the run
// entered, whatever its name leads to later; the undo of such moves leaves them, named.
TEST(SharedFolderTest, APerformerFolderSwappedForAnotherUsersLinkNeverLetsAMoveOut) {
  struct TRow {
    const char* what;
    bool folderThere;  // else the batch makes it
    bool duringMoves;  // else between the plan and the run
  };
  const TRow rows[] = {
      {"folder there, swapped after the plan", true, false},
      {"folder to make, link put there after the plan", false, false},
      {"folder there, swapped before the first move", true, true},
      {"folder the batch made, swapped before the first move", false, true},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.what);
    TShared shared;
    if (row.folderThere) {
      fs::create_directory(shared.music + "/Fulano");
    }
    shared.File("Fulano - a.mp3");
    shared.File("Fulano - b.mp3");
    const auto outsideBefore = Listing(shared.outside);
    const TRenamePlan plan = PlanPerformerFolders({shared.music, {"Fulano - a.mp3", "Fulano - b.mp3"}}, "-");
    TRunReport report;
    if (row.duringMoves) {
      const TRenameHook hook([&shared] { shared.SwapFulanoForLink(); });
      report = ApplyRenamePlan(plan, {});
    } else {
      shared.SwapFulanoForLink();
      report = ApplyRenamePlan(plan, {});
    }
    EXPECT_EQ(Listing(shared.outside), outsideBefore);
    if (!row.duringMoves) {
      EXPECT_EQ(Outcomes(report), (std::vector<std::string>{kSkipped, kSkipped}));
      EXPECT_EQ(ReadBytes(shared.music + "/Fulano - a.mp3"), "Fulano - a.mp3");
      continue;
    }
    EXPECT_EQ(Outcomes(report), (std::vector<std::string>{"alterado: ", "alterado: "}));
    const auto aside = Listing(shared.music + "/Fulano.antes");
    EXPECT_EQ(aside, (std::map<std::string, std::string>{{"Fulano - a.mp3", "Fulano - a.mp3"},
                                                         {"Fulano - b.mp3", "Fulano - b.mp3"}}));
    for (const bool simulate : {true, false}) {
      const TUndoResult undo = UndoLastBatch(shared.music, simulate, {});
      EXPECT_EQ(Outcomes(undo.report), (std::vector<std::string>{kSkipped, kSkipped})) << simulate;
      EXPECT_EQ(undo.skipped, 2);
    }
    EXPECT_EQ(Listing(shared.outside), outsideBefore);
    EXPECT_EQ(Listing(shared.music + "/Fulano.antes"), aside);
  }
}

// An undo that would move files out of, or into, a performer folder that has since become another
// user's link leaves those files and names them; --simular names them too.
TEST(SharedFolderTest, UndoLeavesFilesThatWouldGoThroughAnotherUsersLink) {
  for (const bool outOfIt : {true, false}) {
    SCOPED_TRACE(outOfIt ? "out of the link: the folder taken outside by another user"
                         : "into the link: the batch's undo taken back");
    TShared shared;
    shared.File("Fulano - a.mp3");
    shared.File("Fulano - b.mp3");
    ApplyRenamePlan(PlanPerformerFolders({shared.music, {"Fulano - a.mp3", "Fulano - b.mp3"}}, "-"), {});
    std::string place = shared.box;
    if (outOfIt) {
      // The very files, in another user's folder outside, behind another user's link.
      place = shared.outside + "/levada";
      fs::rename(shared.music + "/Fulano", place);
      shared.owners.Own(place, kOther);
      shared.Link("Fulano", place, kOther);
    } else {
      ASSERT_EQ(UndoLastBatch(shared.music, false, {}).restored, 2);
      ASSERT_FALSE(fs::exists(shared.music + "/Fulano"));
      shared.Link("Fulano", shared.box, kOther);
    }
    const auto outsideBefore = Listing(shared.outside);
    const auto musicBefore = Listing(shared.music);
    for (const bool simulate : {true, false}) {
      const TUndoResult undo =
          outOfIt ? UndoLastBatch(shared.music, simulate, {}) : RedoLastBatch(shared.music, simulate, {});
      ASSERT_TRUE(undo.target.found) << undo.target.error;
      EXPECT_EQ(Outcomes(undo.report), (std::vector<std::string>{kSkipped, kSkipped})) << simulate;
      EXPECT_EQ(undo.restored, 0);
    }
    EXPECT_EQ(Listing(shared.outside), outsideBefore);
    EXPECT_EQ(Listing(shared.music), musicBefore);
  }
}
