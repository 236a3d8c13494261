// SPDX-License-Identifier: GPL-3.0-or-later
// desfazer, refazer and historico over a folder's stack of batches: every batch taken back in turn
// and done again in turn, a new batch clearing what could be redone, --lote, links the mover makes
// anew, runs killed at every step, and random sequences of batches undone to the start and redone
// to the end, byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "support/CliRun.h"
#include "support/ForgedJournal.h"
#include "support/KilledRun.h"
#include "support/NoShifts.h"
#include "support/TempDir.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

// A folder as the stack must give it back: every entry down the tree, a file by its bytes, a
// symbolic link by its text, a folder as such.
using TListing = std::map<std::string, std::string>;

TListing Listing(const std::string& folder) {
  TListing listing;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).string();
    if (entry.is_symlink()) {
      listing[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      listing[name] = "<pasta>";
    } else {
      listing[name] = ReadBytes(entry.path().string());
    }
  }
  return listing;
}

// The names whose entries differ between two listings ("" when none), short enough to print.
std::string Difference(const TListing& got, const TListing& wanted) {
  std::string names;
  for (const auto& [name, content] : got) {
    const auto other = wanted.find(name);
    if (other == wanted.end() || other->second != content) {
      names += "\n  " + name + (other == wanted.end() ? " (a mais)" : " (outro conteúdo)");
    }
  }
  for (const auto& [name, content] : wanted) {
    if (got.count(name) == 0) {
      names += "\n  " + name + " (faltando)";
    }
  }
  return names;
}

std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

class UndoStackCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_STATE_HOME", m_state.Str().c_str(), 1);
    unsetenv("QUARN_M3U_SEM_HISTORICO");
    fs::create_directory(m_folder);
  }
  std::string At(const std::string& name) const { return m_folder + "/" + name; }
  // The command with "PASTA" standing for the folder.
  TCliRun Run(std::vector<std::string> words) const {
    for (std::string& word : words) {
      word = word == "PASTA" ? m_folder : word;
    }
    return Cli(words);
  }
  // A fresh folder and history.
  void Reset() {
    fs::remove_all(m_folder);
    fs::remove_all(m_state.Str() + "/quarn-m3u");
    fs::create_directory(m_folder);
  }

  TTempDir m_state;
  TTempDir m_dir;
  std::string m_folder = m_dir / "música";
};

TEST_F(UndoStackCliTest, EveryBatchIsTakenBackInTurnThenDoneAgainInTurn) {
  WriteBytes(At("Ana - Canção.mp3"), AudioFrames(1));
  WriteBytes(At("Bia - Ártico.mp3"), "b");
  WriteBytes(At("zeca - sol.mp3"), "z");
  fs::create_symlink("Ana - Canção.mp3", At("Ana - atalho.mp3"));
  struct TBatch {
    std::vector<std::string> command;
    const char* action;
  };
  const std::vector<TBatch> batches = {
      {{"maiusculas", "PASTA"}, "MAIÚSCULAS"},
      {{"gerar-numeros", "PASTA", "--semente", "3"}, "Gerar 0000 antes"},
      {{"remover-acentos", "PASTA"}, "Remover Acentos"},
      {{"mover", "PASTA"}, "Criar diretórios e mover"},
  };
  std::vector<TListing> states{Listing(m_folder)};
  for (const TBatch& batch : batches) {
    const TCliRun run = Run(batch.command);
    ASSERT_EQ(run.code, 0) << run.err;
    states.push_back(Listing(m_folder));
    ASSERT_NE(states.back(), states[states.size() - 2]) << batch.action;
  }
  for (std::size_t i = batches.size(); i-- > 0;) {
    SCOPED_TRACE(std::string("desfazer ") + batches[i].action);
    const TCliRun undone = Run({"desfazer", "PASTA"});
    EXPECT_EQ(undone.code, 0) << undone.err;
    EXPECT_EQ(undone.out.rfind(std::string("desfazendo «") + batches[i].action + "»", 0), 0U) << undone.out;
    EXPECT_EQ(Difference(Listing(m_folder), states[i]), "");
  }
  const TCliRun nothing = Run({"desfazer", "PASTA"});
  EXPECT_EQ(nothing.code, 0);
  EXPECT_EQ(nothing.out, "nada a desfazer em " + m_folder + ".\n");
  EXPECT_EQ(Count(Run({"historico", "PASTA"}).out, "desfeita (pode ser refeita)"), batches.size());

  for (std::size_t i = 0; i < batches.size(); ++i) {
    SCOPED_TRACE(std::string("refazer ") + batches[i].action);
    const TCliRun redone = Run({"refazer", "PASTA"});
    EXPECT_EQ(redone.code, 0) << redone.err;
    EXPECT_EQ(redone.out.rfind(std::string("refazendo «") + batches[i].action + "»", 0), 0U) << redone.out;
    EXPECT_EQ(Difference(Listing(m_folder), states[i + 1]), "");
  }
  EXPECT_EQ(Run({"refazer", "PASTA"}).out, "nada a refazer em " + m_folder + ".\n");
  const TCliRun listed = Run({"historico", "PASTA"});
  EXPECT_EQ(listed.out.find("desfeita"), std::string::npos) << listed.out;
  // Neither an undo nor a redo is a batch of the stack: never nested, never listed.
  EXPECT_EQ(listed.out.find("Desfazer «"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("Refazer «"), std::string::npos) << listed.out;
  EXPECT_EQ(Count(listed.out, "  " + m_folder + "\n"), batches.size()) << listed.out;
}

TEST_F(UndoStackCliTest, ANewBatchClearsWhatCouldBeRedoneAndUndoneBatchesArePassedOver) {
  WriteBytes(At("a.mp3"), "a");
  WriteBytes(At("b.mp3"), "b");
  const TListing start = Listing(m_folder);
  ASSERT_EQ(Run({"maiusculas", "PASTA"}).code, 0);
  const TListing upper = Listing(m_folder);
  ASSERT_EQ(Run({"acrescentar", "PASTA", "x "}).code, 0);
  ASSERT_EQ(Run({"desfazer", "PASTA"}).code, 0);
  ASSERT_EQ(Listing(m_folder), upper);
  ASSERT_EQ(Run({"minusculas", "PASTA"}).code, 0);  // the new batch
  const TListing lower = Listing(m_folder);

  EXPECT_EQ(Run({"refazer", "PASTA"}).out, "nada a refazer em " + m_folder + ".\n");
  const TCliRun listed = Run({"historico", "PASTA"});
  EXPECT_NE(listed.out.find("  2  "), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("«Acrescentar antes»  2 arquivos  " + m_folder + "  desfeita\n"),
            std::string::npos)
      << listed.out;
  EXPECT_EQ(listed.out.find("(pode ser refeita)"), std::string::npos) << listed.out;

  EXPECT_NE(Run({"desfazer", "PASTA"}).out.find("desfazendo «minúsculas»"), std::string::npos);
  EXPECT_EQ(Listing(m_folder), upper);
  EXPECT_NE(Run({"desfazer", "PASTA"}).out.find("desfazendo «MAIÚSCULAS»"), std::string::npos);
  EXPECT_EQ(Listing(m_folder), start);
  EXPECT_EQ(Run({"desfazer", "PASTA"}).out, "nada a desfazer em " + m_folder + ".\n");
  // Done again in the reverse order of the undos; the batch the new one cleared stays undone.
  EXPECT_NE(Run({"refazer", "PASTA"}).out.find("refazendo «MAIÚSCULAS»"), std::string::npos);
  EXPECT_EQ(Listing(m_folder), upper);
  EXPECT_NE(Run({"refazer", "PASTA"}).out.find("refazendo «minúsculas»"), std::string::npos);
  EXPECT_EQ(Listing(m_folder), lower);
  EXPECT_EQ(Run({"refazer", "PASTA"}).out, "nada a refazer em " + m_folder + ".\n");
}

TEST_F(UndoStackCliTest, LoteTakesBackBatchNAndEveryNewerOneNewestFirst) {
  WriteBytes(At("a.mp3"), "a");
  WriteBytes(At("b.mp3"), "b");
  std::vector<TListing> states{Listing(m_folder)};
  for (const std::vector<std::string>& command : {std::vector<std::string>{"maiusculas", "PASTA"},
                                                  {"acrescentar", "PASTA", "1 "},
                                                  {"acrescentar", "PASTA", "2 "},
                                                  {"acrescentar", "PASTA", "3 "}}) {
    ASSERT_EQ(Run(command).code, 0);
    states.push_back(Listing(m_folder));
  }
  ASSERT_EQ(Run({"desfazer", "PASTA"}).code, 0);  // batch 4 is undone already
  const std::string listed = Run({"historico", "PASTA"}).out;
  for (const char* number : {"  1  ", "  2  ", "  3  ", "  4  "}) {
    EXPECT_NE(listed.find(number), std::string::npos) << listed;
  }

  const TCliRun plan = Run({"desfazer", "PASTA", "--lote", "2", "--simular"});
  EXPECT_EQ(plan.code, 0) << plan.err;
  EXPECT_EQ(Listing(m_folder), states[3]);
  const TCliRun undone = Run({"desfazer", "PASTA", "--lote", "2"});
  EXPECT_EQ(undone.code, 0) << undone.err;
  EXPECT_EQ(Count(undone.out, "desfazendo «Acrescentar antes»"), 2U) << undone.out;
  const std::size_t third = undone.out.find("2 1 A.MP3 -> 1 A.MP3");
  EXPECT_NE(third, std::string::npos) << undone.out;
  EXPECT_LT(third, undone.out.find("1 A.MP3 -> A.MP3", third + 1)) << undone.out;
  // The plan tells the run, a file that a newer batch of the run changes too as going back.
  EXPECT_EQ(plan.out, Planned(undone.out));
  EXPECT_EQ(Listing(m_folder), states[1]);
  EXPECT_EQ(Count(Run({"historico", "PASTA"}).out, "desfeita"), 3U);
  // The undo made last is the first done again.
  EXPECT_NE(Run({"refazer", "PASTA"}).out.find("1 A.MP3"), std::string::npos);
  EXPECT_EQ(Listing(m_folder), states[2]);

  struct TBad {
    const char* lote;
    int code;
    const char* says;
  };
  for (const TBad& bad : {TBad{"9", 1, "não há execução 9"}, TBad{"0", 2, "--lote pede o número"},
                          TBad{"2a", 2, "--lote pede o número"}}) {
    SCOPED_TRACE(bad.lote);
    const TCliRun run = Run({"desfazer", "PASTA", "--lote", bad.lote});
    EXPECT_EQ(run.code, bad.code);
    EXPECT_NE(run.err.find(bad.says), std::string::npos) << run.err;
    EXPECT_EQ(Listing(m_folder), states[2]);
  }
}

// A file of an older batch that cannot go back: refused before anything changes when no newer
// batch of the run changes that file; else the newer batches go back and the run stops there.
// Either way the batch and the file are named, and the run fails.
TEST_F(UndoStackCliTest, LoteRefusesABatchWithAConflictNamingItAndItsFiles) {
  struct TRow {
    const char* name;
    const char* taken;     // the old name another file takes after the batches
    bool knownBeforehand;  // no newer batch of the run renames that file
  };
  for (const TRow& row : {TRow{"a file no newer batch changed", "b.mp3", true},
                          TRow{"a file a newer batch changed too", "a.mp3", false}}) {
    SCOPED_TRACE(row.name);
    Reset();
    WriteBytes(At("a.mp3"), "a");
    WriteBytes(At("b.mp3"), "b");
    ASSERT_EQ(Run({"maiusculas", "PASTA"}).code, 0);
    const TListing upper = Listing(m_folder);
    ASSERT_EQ(Run({"acrescentar", "PASTA", "x ", "--mascara", "A*"}).code, 0);
    WriteBytes(At(row.taken), "outro");
    const TListing before = Listing(m_folder);

    const TCliRun run = Run({"desfazer", "PASTA", "--lote", "1"});
    EXPECT_EQ(run.code, 1);
    const std::string file = row.taken == std::string("b.mp3") ? "B.MP3" : "A.MP3";
    EXPECT_NE(run.err.find(file + ": o nome antigo está ocupado"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("a execução 1 «MAIÚSCULAS»"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 arquivo não pode voltar (" + file + ")"), std::string::npos) << run.err;
    if (row.knownBeforehand) {
      EXPECT_NE(run.err.find("nada foi alterado"), std::string::npos) << run.err;
      EXPECT_EQ(Listing(m_folder), before);
    } else {
      EXPECT_NE(run.err.find("as execuções mais novas foram desfeitas"), std::string::npos) << run.err;
      TListing expected = upper;
      expected[row.taken] = "outro";
      EXPECT_EQ(Listing(m_folder), expected);
    }
  }
}

// The mover makes a relative link anew one folder down (a new inode, its text "../" longer, or
// leading to its target's new place): the undo finds it by its text and makes the old one again,
// the redo moves it down again, and an older batch still finds it by its text.
TEST_F(UndoStackCliTest, LinksTheMoverMadeAnewGoBackAndDownAgain) {
  WriteBytes(At("Ana - um.mp3"), "um");
  WriteBytes(At("Bia - dois.mp3"), "dois");
  WriteBytes(At("Caio - três.mp3"), "três");
  fs::create_directory(At("Caio"));
  WriteBytes(At("Caio/Caio - três.mp3"), "outro três");            // its move fails: its link is pointed back
  fs::create_symlink("Ana - um.mp3", At("Ana - atalho.mp3"));      // its target stays in the folder
  fs::create_symlink("./Bia - dois.mp3", At("Bia - atalho.mp3"));  // its target moves too
  fs::create_symlink("Caio - três.mp3", At("Caio - atalho.mp3"));  // its target's move fails
  fs::create_symlink(At("Ana - um.mp3"), At("Dora - absoluto.mp3"));  // moved as it is
  const TListing start = Listing(m_folder);
  ASSERT_EQ(Run({"maiusculas", "PASTA", "--mascara", "Ana - um.mp3"}).code, 0);
  const TListing upper = Listing(m_folder);
  const TCliRun moved = Run({"mover", "PASTA"});
  ASSERT_EQ(moved.code, 1) << moved.err;  // Caio - três.mp3 is there already
  const TListing end = Listing(m_folder);
  ASSERT_EQ(end.at("Ana/Ana - atalho.mp3"), "-> ../Ana - um.mp3");
  ASSERT_EQ(end.at("Bia/Bia - atalho.mp3"), "-> ../Bia/Bia - dois.mp3");
  ASSERT_EQ(end.at("Caio/Caio - atalho.mp3"), "-> ../Caio - três.mp3");

  const TCliRun undone = Run({"desfazer", "PASTA"});
  EXPECT_EQ(undone.code, 0) << undone.err;
  EXPECT_EQ(undone.err, "");
  EXPECT_EQ(Difference(Listing(m_folder), upper), "");
  EXPECT_EQ(Run({"historico", "PASTA"}).out.find("interrompida"), std::string::npos);
  EXPECT_EQ(Run({"refazer", "PASTA"}).code, 0);
  EXPECT_EQ(Difference(Listing(m_folder), end), "");
  ASSERT_EQ(Run({"desfazer", "PASTA"}).code, 0);
  // The older batch renamed the file the links lead to, not the links, made anew since.
  const TCliRun older = Run({"desfazer", "PASTA"});
  EXPECT_EQ(older.code, 0) << older.err;
  EXPECT_EQ(Difference(Listing(m_folder), start), "");
}

// A tag write that rebuilds a file puts a new file (a new inode) under its name, and so may its
// undo and its redo: the names an older batch changed still go back, and come again.
TEST_F(UndoStackCliTest, NamesGoBackThroughTagWritesThatMadeTheirFilesAnew) {
  // Rebuilt as where no blocks are inserted at a file's start (on ext4 and XFS the inode stays).
  const TNoShifts rebuilt;
  for (const char* name : {"Ana - um.mp3", "Bia - dois.mp3"}) {
    WriteBytes(At(name), AudioFrames(3));  // no tag: the first one is written by a rebuild
  }
  const TListing start = Listing(m_folder);
  ASSERT_EQ(Run({"maiusculas", "PASTA"}).code, 0);
  struct stat renamed {};
  ASSERT_EQ(lstat(At("ANA - UM.MP3").c_str(), &renamed), 0);
  ASSERT_EQ(Run({"salvar-tag", "PASTA"}).code, 0);
  struct stat tagged {};
  ASSERT_EQ(lstat(At("ANA - UM.MP3").c_str(), &tagged), 0);
  ASSERT_NE(tagged.st_ino, renamed.st_ino);
  ASSERT_EQ(Run({"mover", "PASTA"}).code, 0);
  const TListing end = Listing(m_folder);

  for (int i = 0; i < 3; ++i) {
    const TCliRun undone = Run({"desfazer", "PASTA"});
    EXPECT_EQ(undone.code, 0) << undone.out << undone.err;
  }
  EXPECT_EQ(Difference(Listing(m_folder), start), "");
  for (int i = 0; i < 3; ++i) {
    const TCliRun redone = Run({"refazer", "PASTA"});
    EXPECT_EQ(redone.code, 0) << redone.out << redone.err;
  }
  EXPECT_EQ(Difference(Listing(m_folder), end), "");
}

// A batch none of whose files could go back stays in effect: named, failed, and taken back once
// the conflict is settled. One whose files partly went back is taken back.
TEST_F(UndoStackCliTest, ABatchWhoseFilesWereAllLeftAloneStaysToBeUndone) {
  WriteBytes(At("a.mp3"), "a");
  ASSERT_EQ(Run({"maiusculas", "PASTA"}).code, 0);
  WriteBytes(At("a.mp3"), "outro");
  const TCliRun refused = Run({"desfazer", "PASTA"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("A.MP3: o nome antigo está ocupado"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("a execução «MAIÚSCULAS» continua valendo"), std::string::npos) << refused.err;
  EXPECT_EQ(Run({"historico", "PASTA"}).out.find("desfeita"), std::string::npos);
  EXPECT_EQ(Run({"refazer", "PASTA"}).out, "nada a refazer em " + m_folder + ".\n");

  fs::rename(At("a.mp3"), m_dir / "guardado.mp3");
  const TCliRun undone = Run({"desfazer", "PASTA"});
  EXPECT_EQ(undone.code, 0) << undone.err;
  EXPECT_EQ(ReadBytes(At("a.mp3")), "a");
}

// Journals of a program of before the stack: it did a batch again by taking its undo back, and
// may have undone that in turn. The batch's state follows the chain.
TEST_F(UndoStackCliTest, UndoChainsOfEarlierVersionsTellWhetherTheBatchStands) {
  WriteBytes(At("A.MP3"), "a");
  struct stat song {};
  ASSERT_EQ(lstat(At("A.MP3").c_str(), &song), 0);
  const std::string inode = std::to_string(song.st_dev) + " " + std::to_string(song.st_ino);
  const auto journal = [&](const std::string& id, const std::string& action, const std::string& undoes,
                           const std::string& entry, const std::string& status) {
    fs::create_directories(JournalFolder());
    WriteBytes(JournalFolder() + "/" + id + ".historico",
               SealedJournal("quarn-m3u-historico 2\nid " + id + "\nquando 1765884600\nacao " + action +
                                 "\npasta " + EscapeField(m_folder) + "\n" +
                                 (undoes.empty() ? "" : "desfaz " + undoes + "\n") + entry,
                             "concluido\n" + status));
  };
  const std::string batch = "20261216T113000.100-1-1";
  const std::string undo = "20261216T113000.200-1-2";
  const std::string redo = "20261216T113000.300-1-3";
  const std::string again = "20261216T113000.400-1-4";
  struct TRow {
    const char* name;
    bool undoneAgain;  // the old redo was undone too
  };
  for (const TRow& row : {TRow{"undone, then done again", false}, TRow{"undone, done again, undone", true}}) {
    SCOPED_TRACE(row.name);
    fs::remove_all(JournalFolder());
    journal(batch, "MAI%C3%9ASCULAS", "", "renomear " + inode + " a.mp3 A.MP3\n",
            "desfeito-por " + undo + "\n");
    journal(undo, "Desfazer%20%C2%ABMAI%C3%9ASCULAS%C2%BB", batch, "renomear " + inode + " A.MP3 a.mp3\n",
            "desfeito-por " + redo + "\n");
    journal(redo, "Desfazer%20%C2%ABDesfazer%20%C2%ABMAI%C3%9ASCULAS%C2%BB%C2%BB", undo,
            "renomear " + inode + " a.mp3 A.MP3\n", row.undoneAgain ? "desfeito-por " + again + "\n" : "");
    if (row.undoneAgain) {
      journal(again, "Desfazer", redo, "renomear " + inode + " A.MP3 a.mp3\n", "");
    }
    const std::string listed = Run({"historico", "PASTA"}).out;
    EXPECT_EQ(Count(listed, "  1  "), 1U) << listed;
    EXPECT_EQ(listed.find("  2  "), std::string::npos) << listed;
    EXPECT_EQ(listed.find("desfeita") != std::string::npos, row.undoneAgain) << listed;
    const TCliRun undone = Run({"desfazer", "PASTA"});
    EXPECT_EQ(undone.code, 0) << undone.err;
    EXPECT_EQ(undone.out.find("desfazendo «MAIÚSCULAS»") != std::string::npos, !row.undoneAgain)
        << undone.out;
  }
}

// Kills desfazer and refazer at every step (the record's commit, each file, each status line,
// each folder), then runs the next command: the same end state as a run never killed, and the
// record as good as its: the opposite command then gives back the state before.
TEST_F(UndoStackCliTest, AKillAtEveryStepOfAnUndoOrARedoIsFinishedByTheNextCommand) {
  const std::string elsewhere = m_dir / "outra";
  const auto setUp = [&](bool redo) {
    Reset();
    fs::remove_all(elsewhere);
    fs::create_directory(elsewhere);
    for (const char* name : {"Ana - um.mp3", "Ana - dois.mp3", "Bia - três.mp3", "Caio - quatro.mp3"}) {
      WriteBytes(At(name), name);
    }
    fs::create_symlink("Ana - um.mp3", At("Bia - atalho.mp3"));
    ASSERT_EQ(Run({"acrescentar", "PASTA", "x "}).code, 0);
    ASSERT_EQ(Run({"mover", "PASTA"}).code, 0);
    if (redo) {
      ASSERT_EQ(Run({"desfazer", "PASTA"}).code, 0);
    }
  };
  struct TScenario {
    const char* name;
    bool redo;
    bool nextSame;  // the next command is the same one on the folder, else a batch elsewhere
  };
  const TScenario scenarios[] = {
      {"desfazer, then desfazer", false, true},
      {"desfazer, then a batch elsewhere", false, false},
      {"refazer, then refazer", true, true},
      {"refazer, then a batch elsewhere", true, false},
  };
  for (const TScenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    const std::vector<std::string> command = {scenario.redo ? "refazer" : "desfazer", m_folder};
    const std::vector<std::string> opposite = {scenario.redo ? "desfazer" : "refazer", m_folder};
    setUp(scenario.redo);
    const TListing before = Listing(m_folder);
    ASSERT_EQ(Cli(command).code, 0);
    const TListing after = Listing(m_folder);
    ASSERT_NE(after, before);
    for (long step = 1;; ++step) {
      SCOPED_TRACE("killed at step " + std::to_string(step));
      setUp(scenario.redo);
      const std::size_t journals = JournalFiles().size();
      if (RunCliKilledAt(command, step)) {
        EXPECT_GT(step, 10);  // a kill point before each of the five files and its status line
        break;                // not killed: the run above
      }
      const TCliRun next = scenario.nextSame ? Cli(command) : Cli({"maiusculas", elsewhere});
      EXPECT_EQ(next.code, 0) << next.err;
      const TListing now = Listing(m_folder);
      // A batch elsewhere has nothing to finish when the kill came before the record was written.
      const bool untouched = !scenario.nextSame && JournalFiles().size() == journals;
      EXPECT_EQ(Difference(now, untouched ? before : after), "");
      if (!untouched) {
        const TCliRun back = Cli(opposite);
        EXPECT_EQ(back.code, 0) << back.err;
        EXPECT_EQ(Difference(Listing(m_folder), before), "");
      }
    }
  }
}

// ---- Random sequences of batches ----

struct TDraw {
  std::vector<std::string> command;  // "PASTA" for the folder, "SEMENTE" for a number drawn
};

const std::vector<TDraw>& Draws() {
  static const std::vector<TDraw> draws = {
      {{"maiusculas", "PASTA"}},
      {{"minusculas", "PASTA"}},
      {{"capitalizar", "PASTA"}},
      {{"substituir", "PASTA", "a", "á"}},
      {{"acrescentar", "PASTA", "01 "}},
      {{"remover-acentos", "PASTA"}},
      {{"gerar-numeros", "PASTA", "--semente", "SEMENTE"}},
      {{"apagar-numeros", "PASTA"}},
      {{"mover", "PASTA"}},
      {{"mover", "PASTA", "--separador", " "}},
      {{"renomear", "PASTA", "--artista", "--titulo"}},
      {{"salvar-tag", "PASTA"}},
      {{"salvar-tag", "PASTA", "--v2"}},
  };
  return draws;
}

// A folder of songs with names of every kind (accents in UTF-8, Windows-1252 bytes, number
// prefixes, performer separators, names that differ only in case), ID3v1 tags for "renomear",
// relative links to songs of their own in the folder "fora" beside it (a tag batch writes no
// song twice), a link to a device, a performer folder there already, a text file.
void MakeRandomFolder(const std::string& folder, std::mt19937& random) {
  static const std::vector<std::string> performers = {"Ana", "ZÉ RAMALHO", "Jay-Z", "caio", "Bj\xF6rk"};
  static const std::vector<std::string> titles = {"Canção", "Chão De Giz", "sos", "\xC1rtico", "mar"};
  const auto pick = [&random](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  const int count = std::uniform_int_distribution<int>(3, 9)(random);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string name;
    switch (std::uniform_int_distribution<int>(0, 3)(random)) {
      case 0:
        name = pick(performers) + " - " + pick(titles);
        break;
      case 1:
        name = std::to_string(1000 + i) + " " + pick(performers) + " - " + pick(titles);
        break;
      case 2:
        name = pick(titles) + " " + std::to_string(i);
        break;
      default:
        name = pick(performers) + " - Ao Vivo - " + pick(titles);
        break;
    }
    name += std::uniform_int_distribution<int>(0, 3)(random) == 0 ? ".MP3" : ".mp3";
    if (fs::exists(fs::symlink_status(folder + "/" + name))) {
      continue;
    }
    const bool v1 = std::uniform_int_distribution<int>(0, 1)(random) == 1;
    WriteBytes(
        folder + "/" + name,
        AudioFrames(1 + i % 3) + (v1 ? V1Block(pick(titles), pick(performers), "Disco") : std::string()));
    names.push_back(name);
    if (std::uniform_int_distribution<int>(0, 4)(random) == 0) {
      const std::string outside = "../fora/" + std::to_string(i) + ".mp3";
      fs::create_directories(folder + "/../fora");
      WriteBytes(folder + "/" + outside, AudioFrames(1));
      fs::create_symlink(outside,
                         folder + "/" + pick(performers) + " - atalho " + std::to_string(i) + ".mp3");
    }
  }
  fs::create_symlink("/dev/null", folder + "/Ana - fora.mp3");
  fs::create_directory(folder + "/Ana");
  WriteBytes(folder + "/Ana/capa.jpg", "jpg");
  WriteBytes(folder + "/notas.txt", "fora da lista");
}

// Seeded sequences of batches over random folders, through the command line: desfazer again and
// again gives back the start byte for byte, refazer again and again the end. QUARN_UNDO_SWEEP=N
// runs N sequences (a long sweep) instead of the few of the normal run; QUARN_UNDO_SEED=S the one
// of seed S.
TEST_F(UndoStackCliTest, RandomBatchesAreUndoneToTheStartAndRedoneToTheEnd) {
  const char* sweep = std::getenv("QUARN_UNDO_SWEEP");
  const char* only = std::getenv("QUARN_UNDO_SEED");
  const int runs = only != nullptr ? 1 : sweep != nullptr ? std::atoi(sweep) : 6;
  int changed = 0;  // sequences that changed the folder
  for (int run = 0; run < runs; ++run) {
    const auto seed = static_cast<std::uint32_t>(only != nullptr ? std::atol(only) : 2026 + run);
    std::mt19937 random(seed);
    Reset();
    fs::remove_all(m_dir / "fora");
    MakeRandomFolder(m_folder, random);
    std::string sequence = "seed " + std::to_string(seed) + ":";
    const int length = std::uniform_int_distribution<int>(1, 8)(random);
    std::vector<const TDraw*> draws;
    for (int i = 0; i < length; ++i) {
      draws.push_back(&Draws()[std::uniform_int_distribution<std::size_t>(0, Draws().size() - 1)(random)]);
    }
    const TListing start = Listing(m_dir.Str());
    for (const TDraw* draw : draws) {
      std::vector<std::string> command = draw->command;
      for (std::string& word : command) {
        word = word == "PASTA" ? m_folder : word == "SEMENTE" ? std::to_string(random() % 1000) : word;
      }
      sequence += " " + command[0];
      Cli(command);  // a file may fail (a name taken): the batch goes on, and so does the test
    }
    SCOPED_TRACE(sequence);
    const TListing end = Listing(m_dir.Str());
    changed += end != start ? 1 : 0;
    int undos = 0;
    for (; undos <= length; ++undos) {
      const TCliRun undone = Cli({"desfazer", m_folder});
      ASSERT_EQ(undone.code, 0) << undone.out << undone.err;
      if (undone.out.rfind("nada a desfazer", 0) == 0) {
        break;
      }
    }
    ASSERT_EQ(Difference(Listing(m_dir.Str()), start), "");
    for (int redos = 0;; ++redos) {
      const TCliRun redone = Cli({"refazer", m_folder});
      ASSERT_EQ(redone.code, 0) << redone.out << redone.err;
      if (redone.out.rfind("nada a refazer", 0) == 0) {
        EXPECT_EQ(redos, undos);
        break;
      }
    }
    ASSERT_EQ(Difference(Listing(m_dir.Str()), end), "");
  }
  EXPECT_GT(changed, (runs - 1) / 2);
}

}  // namespace
