// SPDX-License-Identifier: GPL-3.0-or-later
// A batch whose history cannot be written is given up before its first change: the state folder
// full or read-only, or a large batch's journal running out of room after its first pieces. The
// run's report says why; no file, name or folder changes; nothing of the journal stays behind.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/Journal.h"
#include "core/NameTransforms.h"
#include "core/PerformerFolders.h"
#include "core/RenameFromTags.h"
#include "core/TagsFromNames.h"
#include "core/Undo.h"
#include "support/StateHome.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

class UnwritableHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("QUARN_M3U_SEM_HISTORICO");
    fs::create_directory(m_music);
  }
  void TearDown() override { unsetenv("QUARN_M3U_SEM_HISTORICO"); }

  TToolInput Input() const {
    TToolInput input;
    input.folder = m_music;
    for (const auto& entry : fs::directory_iterator(m_music)) {
      if (entry.is_regular_file()) {
        input.entries.push_back(entry.path().filename().string());
      }
    }
    std::sort(input.entries.begin(), input.entries.end());
    return input;
  }
  // What the history folder holds besides the folders' lock files.
  static std::vector<std::string> HistoryFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(JournalFolder(), ec)) {
      if (entry.path().extension() != ".trava") {
        names.push_back(entry.path().filename().string());
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TTempDir m_state;
  TStateHome m_home{m_state.Str()};
  TTempDir m_root;
  std::string m_music = m_root / "música";
};

using TBatchRun = std::function<TRunReport(const TToolInput&)>;

TRunReport Rename(const TToolInput& input) {
  return ApplyRenamePlan(PlanNameTransform(input, {TNameTransform::Upper, "", ""}), {});
}

TRunReport Move(const TToolInput& input) { return ApplyRenamePlan(PlanPerformerFolders(input, "-"), {}); }

TRunReport SaveTags(const TToolInput& input) {
  TID3v1 v1;
  TID3v2 v2;
  return TagsFromNames(input, {true, true}, {}, v1, v2);
}

TRunReport RenameByTags(const TToolInput& input) {
  TID3v1 v1;
  return RenameFromTags(input, {}, {}, v1);
}

TRunReport Undo(const TToolInput& input) { return UndoLastBatch(input.folder, false, {}).report; }

TEST_F(UnwritableHistoryTest, EveryBatchIsGivenUpWhenTheStateFolderIsFullOrReadOnly) {
  struct TState {
    const char* name;
    bool readOnly;  // else full
    int error;
  };
  const TState states[] = {{"full", false, ENOSPC}, {"read-only", true, EROFS}};
  struct TBatch {
    const char* name;
    TBatchRun run;
    bool roomForTags = true;  // the songs' ID3v2 tags take the new one in place; else rebuilt
    bool afterBatch = false;  // a batch is journaled before the state goes bad
    // Only the history's own folder goes bad: a rebuild claims its hidden names in the state
    // folder, and would fail there by itself.
    bool historyOnly = false;
  };
  const TBatch batches[] = {
      {"MAIÚSCULAS", Rename},
      {"Criar diretórios e mover", Move},
      {"Renomear", RenameByTags},
      {"Salvar Tag, in place", SaveTags},
      {"Salvar Tag, rebuilt", SaveTags, false, false, true},
      {"Desfazer", Undo, true, true},
  };
  for (const TState& state : states) {
    for (const TBatch& batch : batches) {
      SCOPED_TRACE(std::string(state.name) + ": " + batch.name);
      fs::remove_all(m_music);
      fs::create_directory(m_music);
      const std::string v2 = batch.roomForTags ? Tag2(Text23("TIT2", "Velho"), 2048) : std::string();
      WriteBytes(m_music + "/Zé - canção.mp3",
                 v2 + AudioFrames(2) + V1Block("T\xEDtulo", "Int\xE9rprete", "A"));
      WriteBytes(m_music + "/Ana - ártico.mp3", v2 + AudioFrames(1) + V1Block("Gelo", "Ana", "Norte"));
      const std::string bad = batch.historyOnly ? JournalFolder() : m_state.Str();
      fs::create_directories(bad);
      TTmpfsMount mount(bad, "1m");
      if (!mount.Mounted()) {
        GTEST_SKIP() << mount.SkipReason();
      }
      if (batch.afterBatch) {
        Rename(Input());
      }
      ASSERT_TRUE(state.readOnly ? mount.MakeReadOnly() : mount.Fill());
      const std::vector<std::string> history = HistoryFiles();
      const auto before = Fingerprints(m_root);

      const TRunReport report = batch.run(Input());
      EXPECT_EQ(report.journalError, state.error);
      EXPECT_TRUE(report.files.empty());
      EXPECT_EQ(Fingerprints(m_root), before);
      EXPECT_EQ(HistoryFiles(), history);
    }
  }
}

// A large batch writes its journal in pieces as it reads its files: the history folder holds the
// first pieces, not the rest. Nothing changes, and the pieces written go; with room, the same
// batch runs.
TEST_F(UnwritableHistoryTest, LargeBatchWhoseLaterPieceFailsChangesNothing) {
  struct TBatch {
    const char* name;
    TBatchRun run;
    int files;
  };
  const TBatch batches[] = {{"Criar diretórios e mover", Move, 1000}, {"Salvar Tag", SaveTags, 500}};
  const std::string longPart(200, 'x');
  for (const TBatch& batch : batches) {
    SCOPED_TRACE(batch.name);
    fs::remove_all(m_music);
    fs::create_directory(m_music);
    for (int i = 0; i < batch.files; ++i) {
      WriteBytes(m_music + "/Intérprete " + std::to_string(i / 200) + " - Canção " + longPart + " " +
                     std::to_string(i) + ".mp3",
                 AudioFrames(1) + V1Block("T", "A", "B"));
    }
    fs::remove_all(JournalFolder());
    fs::create_directories(JournalFolder());
    const auto before = Fingerprints(m_root);
    // Room for a piece of 256 KB, and for some of a second.
    constexpr std::uintmax_t kRoom = 320 << 10;
    {
      const TTmpfsMount mount(JournalFolder(), "320k");
      if (!mount.Mounted()) {
        GTEST_SKIP() << mount.SkipReason();
      }
      const TRunReport report = batch.run(Input());
      EXPECT_EQ(report.journalError, ENOSPC);
      EXPECT_TRUE(report.files.empty());
      EXPECT_EQ(Fingerprints(m_root), before);
      EXPECT_TRUE(HistoryFiles().empty());
    }
    const TRunReport report = batch.run(Input());
    EXPECT_EQ(report.Failures(), 0);
    ASSERT_EQ(JournalFiles().size(), 1U);
    EXPECT_GT(fs::file_size(JournalFiles().front()), kRoom);  // the journal needed more than there was
  }
}

}  // namespace
