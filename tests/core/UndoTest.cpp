// SPDX-License-Identifier: GPL-3.0-or-later
// The history of batches and their undo: every batch tool applied, then undone, gives back the
// folder it found (names, bytes, tags); batches killed midway; files changed again since; refused
// journals; the journal's keeping rules.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "core/Journal.h"
#include "core/NameTransforms.h"
#include "core/NumberPrefixes.h"
#include "core/PerformerFolders.h"
#include "core/RenameFromTags.h"
#include "core/TagsFromNames.h"
#include "core/Undo.h"
#include "fsys/InterruptedRename.h"
#include "store/Rebuild.h"
#include "store/TagFile.h"
#include "support/Mutagen.h"
#include "support/OpenFileLimit.h"
#include "support/TempDir.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

// Journals go to a state folder of the test's own.
class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_STATE_HOME", state.Str().c_str(), 1);
    unsetenv("QUARN_M3U_SEM_HISTORICO");
    fs::create_directory(music);
  }
  TToolInput Input() const {
    TToolInput input;
    input.folder = music;
    for (const auto& entry : fs::directory_iterator(music)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name != "notas.txt") {
        input.entries.push_back(name);
      }
    }
    std::sort(input.entries.begin(), input.entries.end());
    return input;
  }

  TTempDir state;
  TTempDir root;
  std::string music = root / "music";
};

// The bytes of a file's audio: between its ID3v2 tag and its ID3v1 block.
std::string AudioOf(const std::string& path) {
  const std::string bytes = ReadBytes(path);
  const auto start = static_cast<std::size_t>(
      TID3v2::HeaderExtent(bytes.substr(0, 10), static_cast<std::int64_t>(bytes.size())));
  std::size_t end = bytes.size();
  if (end >= start + 128 && bytes.compare(end - 128, 3, "TAG") == 0) {
    end -= 128;
  }
  return bytes.substr(start, end - start);
}

// What a folder holds as the undo must give it back: names, audio bytes, the ID3v1 block byte for
// byte, the ID3v2 fields as read.
std::map<std::string, std::string> TagView(const std::string& folder) {
  std::map<std::string, std::string> view;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_directory()) {
      view[name] = "<pasta>";
      continue;
    }
    std::string block;
    ReadV1Block(path, block);
    TID3v2 v2;
    LoadTags(path, nullptr, &v2);
    std::string text = "audio=" + AudioOf(path) + "\nv1=" + block + "\nv2=" + (v2.Present() ? "sim" : "não");
    for (const TTagFieldRow& row : TagFields) {
      text += "|" + v2.FieldText(row.field);
    }
    view[name] = text;
  }
  return view;
}

// Names a random folder may hold: accents in UTF-8, Windows-1252 bytes, number prefixes,
// performer separators, names that differ only in case.
std::string RandomName(std::mt19937& random, int i) {
  static const std::vector<std::string> performers = {"Ana",           "ZÉ RAMALHO", "Jay-Z", "caetano",
                                                      "Cane\xE7\xE3o", "Bj\xF6rk",   "ABBA"};
  static const std::vector<std::string> titles = {"Canção",  "Chão De Giz", "sos", "\xC1rtico",
                                                  "mp3 mix", "Crème",       "a1",  "Ação"};
  auto pick = [&random](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  std::string name;
  switch (std::uniform_int_distribution<int>(0, 4)(random)) {
    case 0:
      name = pick(performers) + " - " + pick(titles);
      break;
    case 1:
      name = pick(performers) + " - Ao Vivo - 0" + std::to_string(i % 10) + " " + pick(titles);
      break;
    case 2:
      name = std::to_string(1000 + i) + " " + pick(titles);
      break;
    case 3:
      name = pick(titles);
      break;
    default:
      name = pick(performers) + "-" + pick(titles) + " " + std::to_string(i);
      break;
  }
  return name + (std::uniform_int_distribution<int>(0, 3)(random) == 0 ? ".MP3" : ".mp3");
}

// A file of a few audio frames, with or without each tag.
void WriteSong(const std::string& path, std::mt19937& random, int i) {
  std::string bytes;
  const int kind = std::uniform_int_distribution<int>(0, 3)(random);
  if (kind == 1 || kind == 3) {
    bytes += Tag2(Text23("TIT2", "Velho " + std::to_string(i)) + Text23("TPE1", "Int\xE9rprete") +
                      Frame23("TXXX", std::string("\0extra\0kept", 11)),
                  i % 2 == 0 ? 8 : 600);
  }
  bytes += AudioFrames(2 + i % 3);
  if (kind == 2 || kind == 3) {
    bytes += V1Block("T\xEDtulo " + std::to_string(i), "Artista", "\xC1lbum", "1999", "obs",
                     static_cast<std::uint8_t>(i % 3));
  }
  WriteBytes(path, bytes);
}

void MakeRandomFolder(const std::string& folder, std::uint32_t seed, int count) {
  std::mt19937 random(seed);
  for (int i = 0; i < count; ++i) {
    std::string name = RandomName(random, i);
    if (fs::exists(JoinPath(folder, name))) {
      continue;
    }
    WriteSong(JoinPath(folder, name), random, i);
    // Now and then the same name in another case: a case change collides.
    if (std::uniform_int_distribution<int>(0, 5)(random) == 0) {
      std::string upper = name;
      for (char& c : upper) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      }
      if (!fs::exists(JoinPath(folder, upper))) {
        WriteSong(JoinPath(folder, upper), random, i + 1000);
      }
    }
  }
  WriteBytes(JoinPath(folder, "notas.txt"), "fora da lista");
}

struct TBatchTool {
  const char* name;
  std::function<void(const TToolInput&)> run;
};

std::vector<TBatchTool> BatchTools() {
  auto transform = [](TNameTransform kind, std::string oldWord = "", std::string newWord = "") {
    return [=](const TToolInput& input) {
      ApplyRenamePlan(PlanNameTransform(input, {kind, oldWord, newWord}), {});
    };
  };
  return {
      {"MAIÚSCULAS", transform(TNameTransform::Upper)},
      {"minúsculas", transform(TNameTransform::Lower)},
      {"Maiúsculas e Minúsculas", transform(TNameTransform::Capitalize)},
      {"Substituir", transform(TNameTransform::Replace, "a", "A")},
      {"Acrescentar antes", transform(TNameTransform::Prepend, "", "01 ")},
      {"Remover Acentos", transform(TNameTransform::RemoveAccents)},
      {"Gerar 0000 antes",
       [](const TToolInput& input) {
         const int n = static_cast<int>(input.entries.size());
         ApplyRenamePlan(PlanAddPrefixes(input, DrawPrefixNumbers(n, 7, {})), {});
       }},
      {"Apagar 0000 antes", [](const TToolInput& input) { ApplyRenamePlan(PlanRemovePrefixes(input), {}); }},
      {"Criar diretórios e mover",
       [](const TToolInput& input) { ApplyRenamePlan(PlanPerformerFolders(input, "-"), {}); }},
      {"Renomear",
       [](const TToolInput& input) {
         TID3v1 v1;
         RenameFromTags(input, {}, {}, v1);
       }},
      {"Salvar Tag",
       [](const TToolInput& input) {
         TID3v1 v1;
         TID3v2 v2;
         TagsFromNames(input, {true, true}, {}, v1, v2);
       }},
      {"Salvar Tag v1",
       [](const TToolInput& input) {
         TID3v1 v1;
         TID3v2 v2;
         TagsFromNames(input, {true, false}, {}, v1, v2);
       }},
      {"Salvar Tag v2",
       [](const TToolInput& input) {
         TID3v1 v1;
         TID3v2 v2;
         TagsFromNames(input, {false, true}, {}, v1, v2);
       }},
  };
}

TEST_F(UndoTest, EveryBatchToolUndoneGivesBackTheFolderAndRedoesItsChange) {
  for (const TBatchTool& tool : BatchTools()) {
    for (std::uint32_t seed : {1U, 2U, 3U}) {
      SCOPED_TRACE(std::string(tool.name) + " seed " + std::to_string(seed));
      fs::remove_all(music);
      fs::create_directory(music);
      MakeRandomFolder(music, seed, 24);
      const auto before = Contents(root);
      const auto beforeTags = TagView(music);
      tool.run(Input());
      const auto afterTags = TagView(music);
      const auto after = Contents(root);
      ASSERT_NE(afterTags, beforeTags) << "the tool changed nothing";

      // The three "Salvar Tag" rows differ by their check boxes only.
      const std::string action =
          std::string(tool.name).rfind("Salvar Tag", 0) == 0 ? "Salvar Tag" : tool.name;
      const TUndoResult undo = UndoLastBatch(music, false, {});
      ASSERT_TRUE(undo.target.found);
      EXPECT_EQ(undo.target.journal.action, action);
      EXPECT_EQ(undo.leftAlone, 0);
      EXPECT_EQ(TagView(music), beforeTags);
      EXPECT_EQ(Contents(root), before);  // renames and tag writes give back every byte
      // Taking the undo back makes the tool's change again.
      const TUndoResult redo = RedoLastBatch(music, false, {});
      ASSERT_TRUE(redo.target.found);
      EXPECT_EQ(redo.target.journal.action, action);
      EXPECT_EQ(TagView(music), afterTags);
      EXPECT_EQ(Contents(root), after);
    }
  }
}

TEST_F(UndoTest, TagUndoIsReadBackByMutagenAsBefore) {
  const std::string python = MutagenPython();
  if (python.empty()) {
    GTEST_SKIP() << "python3 with mutagen is not installed";
  }
  MakeRandomFolder(music, 11, 16);
  const std::string script = R"PY(
import sys, os
from mutagen.id3 import ID3, ParseID3v1, ID3NoHeaderError
for name in sorted(os.listdir(sys.argv[1])):
    path = os.path.join(sys.argv[1], name)
    try:
        tag = ID3(path, load_v1=False, translate=False)
        v2 = sorted("%s=%s" % (k, tag[k]) for k in tag.keys())
    except ID3NoHeaderError:
        v2 = []
    with open(path, "rb") as f:
        f.seek(0, 2)
        f.seek(-min(128, f.tell()), 2)
        v1 = ParseID3v1(f.read(128)) or {}
    print(repr(name), v2, sorted("%s=%s" % (k, v1[k]) for k in v1))
)PY";
  WriteBytes(root / "show.py", script);
  const auto show = [&] { return RunProcess({python, root / "show.py", music}).out; };
  const std::string before = show();
  TID3v1 v1;
  TID3v2 v2;
  TagsFromNames(Input(), {true, true}, {}, v1, v2);
  ASSERT_NE(show(), before);
  UndoLastBatch(music, false, {});
  EXPECT_EQ(show(), before);
}

// A batch in a child process killed at a random point: the undo restores every file the batch
// changed and nothing else moves.
TEST_F(UndoTest, BatchKilledMidwayIsUndoneForTheFilesItChanged) {
  std::mt19937 random(2026);
  for (int trial = 0; trial < 24; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::remove_all(music);
    fs::create_directory(music);
    // Each trial starts with no history: the undo must find this trial's batch or none, never an
    // earlier trial's batch on the same folder name.
    fs::remove_all(state.Path() / "quarn-m3u");
    MakeRandomFolder(music, static_cast<std::uint32_t>(100 + trial), 80);
    const auto before = TagView(music);
    const bool tags = trial % 2 == 1;
    const int killAt = std::uniform_int_distribution<int>(0, 70)(random);
    const int delayMicros = std::uniform_int_distribution<int>(0, 3000)(random);
    const TToolInput input = Input();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Killed after file `killAt` at the latest, or earlier by the parent, wherever it is then.
      const TProgress progress = [&](int remaining) {
        if (static_cast<int>(input.entries.size()) - remaining >= killAt) {
          raise(SIGKILL);
        }
      };
      if (tags) {
        TID3v1 v1;
        TID3v2 v2;
        TagsFromNames(input, {true, true}, progress, v1, v2);
      } else {
        ApplyRenamePlan(PlanNameTransform(input, {TNameTransform::Upper, "", ""}), progress);
      }
      _exit(0);
    }
    if (trial % 3 == 0) {
      usleep(static_cast<useconds_t>(delayMicros));
      kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The next run on the folder first cleans what a killed run left, as every command does.
    RemoveRebuildLeftovers(music);
    RecoverInterruptedRenames(music);
    UndoLastBatch(music, false, {});
    EXPECT_EQ(TagView(music), before);
  }
}

TEST_F(UndoTest, FilesChangedAgainSinceAreLeftAloneAndNamed) {
  struct TCase {
    const char* name;
    bool tags;
    std::function<void(const std::string& music)> meddle;  // after the batch, before the undo
    std::string leftAlone;                                 // the file the undo names
    std::string reason;
  };
  const std::vector<TCase> cases = {
      {"old name taken again", false, [](const std::string& m) { WriteBytes(JoinPath(m, "b.mp3"), "outro"); },
       "B.MP3", "ocupado"},
      {"deleted since", false, [](const std::string& m) { fs::remove(JoinPath(m, "B.MP3")); }, "B.MP3",
       "apagado"},
      {"renamed again since", false,
       [](const std::string& m) { fs::rename(JoinPath(m, "B.MP3"), JoinPath(m, "outro.mp3")); }, "B.MP3",
       "apagado"},
      {"another file under the new name", false,
       [](const std::string& m) {
         WriteBytes(JoinPath(m, "novo.tmp"), "outro");
         fs::rename(JoinPath(m, "novo.tmp"), JoinPath(m, "B.MP3"));
       },
       "B.MP3", "outro arquivo"},
      {"retagged since", true,
       [](const std::string& m) {
         TID3v2 tag;
         LoadTags(JoinPath(m, "b.mp3"), nullptr, &tag);
         tag.SetTitle("Outro título");
         StoreTags(JoinPath(m, "b.mp3"), nullptr, &tag);
       },
       "b.mp3", "tags alteradas"},
      {"v1 retagged since", true,
       [](const std::string& m) {
         TID3v1 tag;
         tag.LoadTag(JoinPath(m, "b.mp3"));
         tag.SetTitle("Outro");
         tag.StoreTag(JoinPath(m, "b.mp3"));
       },
       "b.mp3", "tags alteradas"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    fs::remove_all(music);
    fs::create_directory(music);
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
      WriteBytes(JoinPath(music, name), AudioFrames(2) + V1Block("x", "y", "z"));
    }
    if (row.tags) {
      TID3v1 v1;
      TID3v2 v2;
      TagsFromNames(Input(), {true, true}, {}, v1, v2);
    } else {
      ApplyRenamePlan(PlanNameTransform(Input(), {TNameTransform::Upper, "", ""}), {});
    }
    row.meddle(music);
    const TUndoResult undo = UndoLastBatch(music, false, {});
    ASSERT_TRUE(undo.target.found);
    EXPECT_EQ(undo.restored, 2);
    ASSERT_EQ(undo.leftAlone, 1);
    for (const TFileOutcome& file : undo.report.files) {
      if (file.kind == TFileOutcome::TKind::Failed) {
        EXPECT_EQ(file.entry, row.leftAlone);
        EXPECT_NE(file.reason.find(row.reason), std::string::npos) << file.reason;
      }
    }
    EXPECT_TRUE(fs::exists(JoinPath(music, "a.mp3")));
    EXPECT_TRUE(fs::exists(JoinPath(music, "c.mp3")));
  }
}

TEST_F(UndoTest, ChainsAndMovesGoBackInReverseOrderAndMadeFoldersGoWhenEmpty) {
  // b -> c first, then a -> b: undone, c -> b must wait for b -> a.
  for (const char* name : {"a.mp3", "b.mp3", "Banda - x.mp3", "Banda - y.mp3"}) {
    WriteBytes(JoinPath(music, name), name);
  }
  const auto before = Contents(root);
  TRenamePlan plan;
  plan.folder = music;
  plan.action = "Substituir";
  plan.items = {{"b.mp3", "c.mp3", "", ""}, {"a.mp3", "b.mp3", "", ""}};
  ApplyRenamePlan(plan, {});
  ASSERT_EQ(ReadBytes(JoinPath(music, "b.mp3")), "a.mp3");
  EXPECT_EQ(UndoLastBatch(music, false, {}).restored, 2);
  EXPECT_EQ(Contents(root), before);

  // The performer folder goes with the undo when empty, stays when a file of the user is in it.
  for (bool userFile : {false, true}) {
    SCOPED_TRACE(userFile ? "a file of the user in the folder" : "empty folder");
    ApplyRenamePlan(PlanPerformerFolders(Input(), "-"), {});
    ASSERT_TRUE(fs::is_directory(JoinPath(music, "Banda")));
    if (userFile) {
      WriteBytes(JoinPath(music, "Banda/capa.jpg"), "jpg");
    }
    EXPECT_EQ(UndoLastBatch(music, false, {}).restored, 2);
    EXPECT_EQ(fs::exists(JoinPath(music, "Banda")), userFile);
  }
}

// A large batch writes its journal in pieces as it goes: the performer folders it makes past the
// first piece follow the entries, and the journal reads back whole and undoes as one written at
// once would. A batch given up before its commit leaves nothing in the journal folder.
TEST_F(UndoTest, JournalWrittenInPiecesIsReadWholeAndUndone) {
  // Long names with spaces and accents (three bytes each in the journal): a few pieces of journal.
  const std::string longPart(200, 'x');
  for (int i = 0; i < 1800; ++i) {
    const std::string performer = "Intérprete " + std::to_string(i / 200);
    WriteBytes(JoinPath(music, performer + " - Canção " + longPart + " " + std::to_string(i) + ".mp3"),
               std::to_string(i));
  }
  const auto before = Contents(root);
  ApplyRenamePlan(PlanPerformerFolders(Input(), "-"), {});
  ASSERT_TRUE(fs::is_directory(JoinPath(music, "Intérprete 8")));
  const std::string text = ReadBytes(JournalFiles().back());
  ASSERT_GT(text.size(), std::size_t{3} << 18);  // three pieces at least
  std::string error;
  const std::optional<TJournal> journal = ParseJournal(text, error);
  ASSERT_TRUE(journal) << error;
  EXPECT_EQ(journal->entries.size(), 1800U);
  EXPECT_EQ(journal->madeFolders.size(), 9U);
  EXPECT_EQ(journal->madeFolders.back(), "Intérprete 8");
  EXPECT_TRUE(journal->finished);

  const TUndoResult undo = UndoLastBatch(music, false, {});
  EXPECT_EQ(undo.restored, 1800);
  EXPECT_EQ(Contents(root), before);

  // A folder named after the first pieces were written (a writer may meet it late) is read too.
  {
    TJournalBatch late(music, "Criar diretórios e mover");
    late.WriteAsAdded();
    TJournalEntry entry;
    for (int i = 0; i < 2000; ++i) {
      entry.name = longPart + std::to_string(i);
      entry.newName = "Tarde/" + entry.name;
      late.Add(entry);
    }
    late.Journal().madeFolders.push_back("Tarde");
    ASSERT_TRUE(late.Commit());
    const std::string lateText = ReadBytes(JournalFiles().back());
    EXPECT_GT(lateText.find("pasta-nova Tarde"), lateText.find("renomear "));
    const std::optional<TJournal> read = ParseJournal(lateText, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->entries.size(), 2000U);
    EXPECT_EQ(read->madeFolders, std::vector<std::string>{"Tarde"});
  }

  const std::size_t kept = JournalFiles().size();
  {
    TJournalBatch dropped(music, "Renomear");
    dropped.WriteAsAdded();
    TJournalEntry entry;
    entry.newName = "b";
    for (int i = 0; i < 2000; ++i) {
      entry.name = longPart + std::to_string(i);
      dropped.Add(entry);
    }
  }
  EXPECT_EQ(JournalFiles().size(), kept);
  for (const auto& file : fs::directory_iterator(JournalFolder())) {
    EXPECT_NE(file.path().extension(), ".tmp") << file.path();
  }
}

// "Salvar Tag" reads the files' state in chunks on several threads: the journal still names
// every file in the list's order with what its write replaced, whether the file was held open
// from its reading to its write or (past the bound of files held open) read by name; the undo
// gives back every tag.
TEST_F(UndoTest, SalvarTagOverManyFilesJournalsEveryFileInOrder) {
  for (const rlim_t limit : {rlim_t{4096}, rlim_t{256}}) {
    SCOPED_TRACE("open-file limit " + std::to_string(limit));
    fs::remove_all(music);
    fs::create_directory(music);
    std::mt19937 random(7);
    for (int i = 0; i < 700; ++i) {
      WriteSong(JoinPath(music, "Banda " + std::to_string(i % 9) + " - Faixa " + std::to_string(i) + ".mp3"),
                random, i);
    }
    const TToolInput input = Input();
    const auto before = TagView(music);
    {
      const TLowOpenFileLimit low(limit);
      TID3v1 v1;
      TID3v2 v2;
      TagsFromNames(input, {true, true}, {}, v1, v2);
    }
    const auto after = TagView(music);
    std::string error;
    const std::optional<TJournal> journal = LoadJournal(JournalFiles().back(), error);
    ASSERT_TRUE(journal) << error;
    ASSERT_EQ(journal->entries.size(), input.entries.size());
    for (std::size_t i = 0; i < input.entries.size(); ++i) {
      const TJournalEntry& entry = journal->entries[i];
      ASSERT_EQ(entry.name, input.entries[i]);
      std::string block;
      ReadV1Block(JoinPath(music, entry.name), block);
      EXPECT_EQ(entry.v1After, block) << entry.name;
      // Each file's old title: "Velho N" in its ID3v2 tag, when it had one.
      const std::string& view = before.at(entry.name);
      EXPECT_EQ(entry.v2Before.present, view.find("\nv2=sim") != std::string::npos) << entry.name;
      if (entry.v2Before.present) {
        EXPECT_EQ(entry.v2Before.fields[static_cast<std::size_t>(TTagField::Title)].rfind("Velho ", 0), 0U);
      }
    }
    EXPECT_EQ(UndoLastBatch(music, false, {}).restored, 700);
    EXPECT_EQ(TagView(music), before);
    RedoLastBatch(music, false, {});
    EXPECT_EQ(TagView(music), after);
  }
}

TEST_F(UndoTest, SimulationChangesNothing) {
  MakeRandomFolder(music, 5, 12);
  ApplyRenamePlan(PlanNameTransform(Input(), {TNameTransform::Upper, "", ""}), {});
  const auto after = Contents(root);
  const TUndoResult simulated = UndoLastBatch(music, true, {});
  EXPECT_TRUE(simulated.target.found);
  EXPECT_GT(simulated.restored, 0);
  EXPECT_EQ(Contents(root), after);
  EXPECT_EQ(LastBatch(music).journal.id, simulated.target.journal.id);  // still to be undone
}

TEST_F(UndoTest, EscapedFieldsKeepEveryByte) {
  std::string all;
  for (int c = 0; c < 256; ++c) {
    all += static_cast<char>(c);
  }
  for (const std::string& bytes :
       {std::string(), all, std::string("Can\xE7\xE3o 100%.mp3"), std::string("a b")}) {
    const std::string field = EscapeField(bytes);
    EXPECT_EQ(field.find_first_of(std::string(" \n\r\0", 4)), std::string::npos);
    std::string back;
    ASSERT_TRUE(UnescapeField(field, back));
    EXPECT_EQ(back, bytes);
  }
  std::string back;
  for (const char* bad : {"%", "%4", "%G0", "a b", "\xC3\xA7"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(UnescapeField(bad, back));
  }
}

TEST_F(UndoTest, DamagedTruncatedOrNewerJournalsAreRefusedAndChangeNothing) {
  WriteBytes(JoinPath(music, "a.mp3"), AudioFrames(1));
  ApplyRenamePlan(PlanNameTransform(Input(), {TNameTransform::Upper, "", ""}), {});
  const std::vector<std::string> files = JournalFiles();
  ASSERT_EQ(files.size(), 1U);
  const std::string good = ReadBytes(files[0]);
  std::string error;
  ASSERT_TRUE(ParseJournal(good, error)) << error;

  std::string flipped = good;
  flipped[flipped.find("A.MP3")] = 'B';
  std::string newer = good;
  newer.replace(newer.find(" " + std::to_string(kJournalVersion) + "\n"), 3,
                " " + std::to_string(kJournalVersion + 1) + "\n");
  struct TCase {
    const char* name;
    std::string text;
    const char* says;
  };
  const std::vector<TCase> cases = {
      {"cut in the middle", good.substr(0, good.size() / 2), "incompleto"},
      // Cut inside the folder line: what is left names no folder, not a shorter one.
      {"cut inside its folder line", good.substr(0, good.find("\npasta ") + 9), "incompleto"},
      {"cut before its last line", good.substr(0, good.rfind("fim")), "incompleto"},
      {"one byte changed", flipped, "danificado"},
      {"empty", "", "não é um histórico"},
      {"newer format", newer, "versão mais nova"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(ParseJournal(row.text, error));
    EXPECT_NE(error.find(row.says), std::string::npos) << error;
    WriteBytes(files[0], row.text);
    const auto before = Contents(root);
    const TUndoResult undo = UndoLastBatch(music, false, {});
    EXPECT_FALSE(undo.target.found);
    EXPECT_FALSE(undo.target.error.empty());
    EXPECT_EQ(Contents(root), before);
  }
}

// A write that leaves a version as it found it (a batch run again over its own tags) journals
// "=" for what it leaves; the entries read back the same as written out in full.
TEST_F(UndoTest, WhatAWriteLeavesAsItWasIsJournaledAsEqual) {
  TV2State fields;
  fields.present = true;
  fields.fields.assign(kTagFieldCount, "");
  fields.fields[0] = "Canção";
  TV2State other = fields;
  other.fields[0] = "Outra";
  const std::string block = "TAG" + std::string(124, 'a') + '\xff';
  const std::string otherBlock = "TAG" + std::string(124, 'b') + '\xff';
  struct {
    const char* name;
    std::string v1Before, v1After;
    TV2State v2Before, v2After;
    bool v1Equal, v2Equal;
  } const rows[] = {
      {"both left as they were", block, block, fields, fields, true, true},
      {"both changed", block, otherBlock, fields, other, false, false},
      {"added where there were none", "", block, TV2State(), fields, false, false},
      {"the block left, the fields changed", block, block, fields, other, true, false},
  };
  const auto journalOf = [](const TJournalEntry& entry) {
    TJournal journal;
    journal.id = "20261216T113000.123-1-1";
    journal.folder = "/música";
    journal.entries.push_back(entry);
    return journal;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TJournalEntry entry;
    entry.name = "Banda - Canção.mp3";
    entry.v1 = entry.v2 = true;
    entry.v1Before = row.v1Before;
    entry.v1After = row.v1After;
    entry.v2Before = row.v2Before;
    entry.v2After = row.v2After;
    const std::string text = FormatJournal(journalOf(entry));
    const std::size_t v1Line = text.find("\nv1 ") + 1;
    const std::string v1 = text.substr(v1Line, text.find('\n', v1Line) - v1Line);
    EXPECT_EQ(v1.substr(v1.size() - 2) == " =", row.v1Equal) << text;
    EXPECT_EQ(text.find("v2 depois =\n") != std::string::npos, row.v2Equal) << text;
    std::string error;
    const std::optional<TJournal> back = ParseJournal(text, error);
    ASSERT_TRUE(back.has_value()) << error;
    ASSERT_EQ(back->entries.size(), 1U);
    const TJournalEntry& read = back->entries[0];
    EXPECT_EQ(read.v1Before, row.v1Before);
    EXPECT_EQ(read.v1After, row.v1After);
    EXPECT_EQ(read.v2Before, row.v2Before);
    EXPECT_EQ(read.v2After, row.v2After);
  }

  // "v2 depois =" stands for the line before it: alone it is damage, even under a checksum that
  // holds (made here over the text without the line before).
  TJournalEntry lone;
  lone.name = "a.mp3";
  const std::string withoutV2 = FormatJournal(journalOf(lone));
  const std::string entries = withoutV2.substr(0, withoutV2.find("fim ")) + "v2 depois =\n";
  TJournalEntry asIf = lone;
  asIf.v2 = true;
  asIf.v2Before = fields;
  asIf.v2After = fields;
  const std::string full = FormatJournal(journalOf(asIf));
  std::string error;
  ASSERT_TRUE(ParseJournal(full, error)) << error;
  EXPECT_FALSE(ParseJournal(entries + "fim 1 0000000000000000\n", error));
  std::string text = full;
  text.erase(text.find("v2 antes"), text.find("v2 depois") - text.find("v2 antes"));
  EXPECT_FALSE(ParseJournal(text, error));

  // Salvar Tag run twice: the second batch leaves every file as it was and says so.
  WriteBytes(JoinPath(music, "Banda - Canção.mp3"), AudioFrames(2));
  WriteBytes(JoinPath(music, "Outra Banda - Música.mp3"), AudioFrames(2));
  TID3v1 v1;
  TID3v2 v2;
  TagsFromNames(Input(), {true, true}, {}, v1, v2);
  const auto once = TagView(music);
  TagsFromNames(Input(), {true, true}, {}, v1, v2);
  const std::string second = ReadBytes(JournalFiles().back());
  EXPECT_NE(second.find(" =\nv2 antes"), std::string::npos) << second;
  EXPECT_NE(second.find("v2 depois =\n"), std::string::npos) << second;
  const TUndoResult undo = UndoLastBatch(music, false, {});
  ASSERT_TRUE(undo.target.found) << undo.target.error;
  EXPECT_EQ(undo.leftAlone, 0);
  EXPECT_EQ(TagView(music), once);
}

// A journal of format 1 (checksummed byte by byte, no "=" forms), as an earlier version wrote
// it, is still read.
TEST_F(UndoTest, JournalsOfTheFirstFormatAreStillRead) {
  const std::string text =
      "quarn-m3u-historico 1\n"
      "id 20261216T174840.058-16175-1\n"
      "quando 1797443320\n"
      "acao Salvar%20Tag\n"
      "pasta /tmp/fx/m\n"
      "tag Banda%20-%20Can%C3%A7%C3%A3o.mp3\n"
      "v1 "
      "54414743616ee7e36f00000000000000000000000000000000000000000000000042616e646100000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000000000000000000000000000000000323030326769746875"
      "622e636f6d2f717561726e2f717561726e2d6d337500000000ff "
      "54414743616ee7e36f00000000000000000000000000000000000000000000000042616e646100000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000000000000000000000000000000000323030326769746875"
      "622e636f6d2f717561726e2f717561726e2d6d337500000000ff\n"
      "v2 antes + =Can%C3%A7%C3%A3o =Banda = =0 =2002 = = = = = = =github.com/quarn/quarn-m3u\n"
      "v2 depois + =Can%C3%A7%C3%A3o =Banda = =0 =2002 = = = = = = =github.com/quarn/quarn-m3u\n"
      "fim 1 732fcab3af1dd337\n"
      "concluido\n";
  std::string error;
  const std::optional<TJournal> journal = ParseJournal(text, error);
  ASSERT_TRUE(journal.has_value()) << error;
  EXPECT_EQ(journal->action, "Salvar Tag");
  EXPECT_EQ(journal->folder, "/tmp/fx/m");
  EXPECT_TRUE(journal->finished);
  ASSERT_EQ(journal->entries.size(), 1U);
  const TJournalEntry& entry = journal->entries[0];
  EXPECT_EQ(entry.name, "Banda - Canção.mp3");
  EXPECT_EQ(entry.v1Before.substr(0, 9), "TAGCan\xe7\xe3o");
  EXPECT_EQ(entry.v1After, entry.v1Before);
  ASSERT_TRUE(entry.v2Before.present);
  EXPECT_EQ(entry.v2Before.fields[0], "Canção");
  EXPECT_EQ(entry.v2After, entry.v2Before);
  // One byte changed: its byte-by-byte checksum no longer holds.
  std::string flipped = text;
  flipped[flipped.find("Banda%20-")] = 'b';
  EXPECT_FALSE(ParseJournal(flipped, error));
  EXPECT_NE(error.find("danificado"), std::string::npos) << error;
}

// An entry without an image, as journals of format 2 and before hold them, gives the fields'
// texts back.
TEST_F(UndoTest, EntriesWithoutAnImageGiveBackTheFieldTexts) {
  MakeRandomFolder(music, 21, 12);
  const auto before = TagView(music);
  TID3v1 v1;
  TID3v2 v2;
  TagsFromNames(Input(), {true, true}, {}, v1, v2);
  ASSERT_NE(TagView(music), before);
  std::string error;
  std::optional<TJournal> journal = LoadJournal(JournalFiles().back(), error);
  ASSERT_TRUE(journal.has_value()) << error;
  for (TJournalEntry& entry : journal->entries) {
    EXPECT_FALSE(entry.v2Image.empty());
    entry.v2Image.clear();
  }
  ASSERT_TRUE(SaveJournal(*journal));
  const TUndoResult undo = UndoLastBatch(music, false, {});
  ASSERT_TRUE(undo.target.found) << undo.target.error;
  EXPECT_EQ(undo.leftAlone, 0);
  EXPECT_EQ(TagView(music), before);
}

TEST_F(UndoTest, JournalsAreKeptOutsideTheMusicFolderAndPruned) {
  WriteBytes(JoinPath(music, "a.mp3"), AudioFrames(1));
  // 105 batches of old and a few from 40 days ago.
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  for (int i = 0; i < 108; ++i) {
    TJournal journal;
    const std::int64_t when = i < 3 ? now - 40 * 24 * 3600 : now - 3600 + i;
    const std::time_t seconds = static_cast<std::time_t>(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char id[64];
    std::strftime(id, sizeof id, "%Y%m%dT%H%M%S", &utc);
    journal.id = std::string(id) + ".000-1-" + std::to_string(i);
    journal.when = when;
    journal.folder = "/elsewhere";
    TJournalEntry entry;
    entry.name = "x";
    entry.newName = "X";
    journal.entries.push_back(entry);
    ASSERT_TRUE(SaveJournal(journal));
  }
  // A journal whose writer was killed halfway stays under its temporary name until the next batch.
  const pid_t dead = fork();
  if (dead == 0) {
    _exit(0);
  }
  waitpid(dead, nullptr, 0);
  const std::string deadTemporary =
      JournalFolder() + "/.20261216T120000.000-" + std::to_string(dead) + "-1.tmp";
  const std::string liveTemporary =
      JournalFolder() + "/.20261216T120000.000-" + std::to_string(getpid()) + "-9.tmp";
  WriteBytes(deadTemporary, "quarn-m3u-historico 1\n");
  WriteBytes(liveTemporary, "quarn-m3u-historico 1\n");
  ApplyRenamePlan(PlanNameTransform(Input(), {TNameTransform::Upper, "", ""}), {});
  EXPECT_FALSE(fs::exists(deadTemporary));
  EXPECT_TRUE(fs::exists(liveTemporary));
  const std::vector<std::string> files = JournalFiles();
  EXPECT_EQ(files.size(), kJournalKeepCount);
  EXPECT_EQ(files.front().find(state.Str()), 0U);
  EXPECT_EQ(Contents(root).size(), 2U);  // the folder and A.MP3: nothing else in the music folder

  // Turned off: no journal is written.
  setenv("QUARN_M3U_SEM_HISTORICO", "1", 1);
  ApplyRenamePlan(PlanNameTransform(Input(), {TNameTransform::Lower, "", ""}), {});
  EXPECT_EQ(JournalFiles(), files);
  unsetenv("QUARN_M3U_SEM_HISTORICO");
}

}  // namespace
