// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl+Z in either window: a question box, then the last batch on the list's folder taken back
// and the list read again; Ctrl+Shift+Z and Ctrl+Y do it again. Every message names its files.

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "GuiFixture.h"
#include "support/TmpfsMount.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

// Undo tests share a history folder per test and the key presses that reach either window.
class UndoWindow : public TGuiTest {
 protected:
  // History goes to this test's own folder, and QUARN_M3U_SEM_HISTORICO is unset so a value left
  // in the environment cannot change the runs.
  void SetUp() override {
    setenv("XDG_STATE_HOME", m_state.Str().c_str(), 1);
    unsetenv("QUARN_M3U_SEM_HISTORICO");
  }
  void PressUndo(QWidget* window) { Press(window, Qt::Key_Z, Qt::ControlModifier); }
  void Press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    // The window is made active first so the shortcut reaches that window's handler.
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, key, modifiers);
  }
  // The main list's entries, in list order.
  std::vector<std::string> Entries() {
    std::vector<std::string> entries;
    for (int i = 0; i < Main().FileList().Count(); ++i) {
      entries.push_back(Main().FileList().Entry(i));
    }
    return entries;
  }

  TTempDir m_state;
};

// Each row starts from an empty folder with two accented names, removes the accents, then presses
// Ctrl+Z in one window; the question names the batch, the count, the folder and the files.
TEST_F(UndoWindow, CtrlZInEitherWindowAsksThenTakesBackTheLastBatch) {
  struct TRow {
    const char* name;
    bool fromTools;  // Ctrl+Z in the tools window, else in the main window
    bool yes;
  };
  const TRow rows[] = {
      {"tools window, yes", true, true},
      {"main window, yes", false, true},
      {"tools window, no", true, false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& entry : fs::directory_iterator(Dir().Path())) {
      fs::remove_all(entry.path());
    }
    WriteBytes(Dir() / "Canção.mp3", "1");
    WriteBytes(Dir() / "Ártico.mp3", "2");
    Open();
    ShowTools();
    Click(Tools().SpeedButton6);  // "Remover Acentos"
    const std::vector<std::string> changed = Entries();
    ASSERT_EQ(changed, (std::vector<std::string>{"Artico.mp3", "Cancao.mp3"}));

    Dialogs().answerYes = row.yes;
    // Both branches are cast to QWidget* so the conditional has one type.
    PressUndo(row.fromTools ? static_cast<QWidget*>(&Tools()) : static_cast<QWidget*>(&Main()));
    ASSERT_EQ(Dialogs().questions.size(), 1U);
    EXPECT_EQ(Dialogs().questions[0],
              "Desfazer «Remover Acentos» em 2 arquivos de " + Dir().Str() + " (Artico.mp3 e Cancao.mp3)?");
    if (row.yes) {
      EXPECT_EQ(Entries(), (std::vector<std::string>{"Ártico.mp3", "Canção.mp3"}));
      ASSERT_EQ(Dialogs().notes.size(), 1U);
      EXPECT_EQ(Dialogs().notes[0], "Desfeito: 2 arquivos restaurados: Ártico.mp3 e Canção.mp3.");
    } else {
      EXPECT_EQ(Entries(), changed);
      EXPECT_TRUE(Dialogs().notes.empty());
    }
    EXPECT_TRUE(Dialogs().errors.empty());
  }
}

// Ctrl+Shift+Z and Ctrl+Y ask, then do again the batch taken back last, in either window; a "no"
// leaves it undone, and once done again there is nothing to redo.
TEST_F(UndoWindow, CtrlShiftZAndCtrlYAskThenDoTheBatchAgain) {
  struct TRow {
    const char* name;
    bool fromTools;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool yes;
  };
  const TRow rows[] = {
      {"Ctrl+Shift+Z in the tools window", true, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, true},
      {"Ctrl+Y in the main window", false, Qt::Key_Y, Qt::ControlModifier, true},
      {"Ctrl+Shift+Z, no", false, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& entry : fs::directory_iterator(Dir().Path())) {
      fs::remove_all(entry.path());
    }
    WriteBytes(Dir() / "Canção.mp3", "1");
    WriteBytes(Dir() / "Ártico.mp3", "2");
    Open();
    ShowTools();
    Click(Tools().SpeedButton6);  // "Remover Acentos"
    // Undone first, so the redo below has a batch to do again.
    PressUndo(&Tools());
    ASSERT_EQ(Entries(), (std::vector<std::string>{"Ártico.mp3", "Canção.mp3"}));
    // Cleared so the counts below see only the redo.
    Dialogs().questions.clear();
    Dialogs().notes.clear();

    Dialogs().answerYes = row.yes;
    QWidget* window = row.fromTools ? static_cast<QWidget*>(&Tools()) : static_cast<QWidget*>(&Main());
    Press(window, row.key, row.modifiers);
    ASSERT_EQ(Dialogs().questions.size(), 1U);
    EXPECT_EQ(Dialogs().questions[0],
              "Refazer «Remover Acentos» em 2 arquivos de " + Dir().Str() + " (Ártico.mp3 e Canção.mp3)?");
    if (!row.yes) {
      EXPECT_EQ(Entries(), (std::vector<std::string>{"Ártico.mp3", "Canção.mp3"}));
      EXPECT_TRUE(Dialogs().notes.empty());
      continue;
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Artico.mp3", "Cancao.mp3"}));
    ASSERT_EQ(Dialogs().notes.size(), 1U);
    EXPECT_EQ(Dialogs().notes[0], "Refeito: 2 arquivos alterados de novo: Artico.mp3 e Cancao.mp3.");
    // A second redo finds nothing: a note, and no second question.
    Press(window, row.key, row.modifiers);
    ASSERT_EQ(Dialogs().notes.size(), 2U);
    EXPECT_EQ(Dialogs().notes[1], "Nada a refazer em " + Dir().Str() + ".");
    EXPECT_EQ(Dialogs().questions.size(), 1U);
    EXPECT_TRUE(Dialogs().errors.empty());
  }
}

// The files left as they were are named, the words agreeing with their number; more than ten
// names end in "e mais N".
TEST_F(UndoWindow, FilesLeftAloneAreNamedAndNothingToUndoIsSaid) {
  WriteBytes(Dir() / "a.mp3", "a");
  Open();
  ShowTools();
  // No batch yet: a note only, and no question.
  PressUndo(&Tools());
  ASSERT_EQ(Dialogs().notes.size(), 1U);
  EXPECT_EQ(Dialogs().notes[0], "Nada a desfazer em " + Dir().Str() + ".");
  EXPECT_TRUE(Dialogs().questions.empty());

  struct TRow {
    const char* name;
    std::vector<std::string> taken;  // old names other files take before the undo
    std::string note;
  };
  // The taken names are written after MAIÚSCULAS, so those old names are occupied and their files
  // stay upper case; the note matches its words to one or more files, and when none is restored it
  // adds that the batch still holds.
  const std::vector<TRow> rows = {
      {"one left",
       {"b.mp3"},
       "Desfeito: 2 arquivos restaurados: a.mp3 e c.mp3. 1 arquivo ficou como estava (alterado depois, "
       "apagado ou com o nome antigo ocupado): B.MP3."},
      {"two left",
       {"b.mp3", "c.mp3"},
       "Desfeito: 1 arquivo restaurado: a.mp3. 2 arquivos ficaram como estavam (alterados depois, apagados "
       "ou com o nome antigo ocupado): B.MP3 e C.MP3."},
      {"all left",
       {"a.mp3", "b.mp3", "c.mp3"},
       "Desfeito: nenhum arquivo restaurado. 3 arquivos ficaram como estavam (alterados depois, apagados ou "
       "com o nome antigo ocupado): A.MP3, B.MP3 e C.MP3. A execução «MAIÚSCULAS» continua valendo e pode "
       "ser desfeita "
       "de novo depois de resolvidos os conflitos."},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& entry : fs::directory_iterator(Dir().Path())) {
      fs::remove_all(entry.path());
    }
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
      WriteBytes(Dir() / name, name);
    }
    // Rereads so the new files are in the list before MAIÚSCULAS runs.
    Main().RereadList();
    Click(Tools().SpeedButton1);  // "MAIÚSCULAS"
    for (const std::string& name : row.taken) {
      WriteBytes(Dir() / name, "outro");
    }
    // Cleared each row, so notes[0] is this row's undo.
    Dialogs().notes.clear();
    PressUndo(&Tools());
    ASSERT_EQ(Dialogs().notes.size(), 1U);
    EXPECT_EQ(Dialogs().notes[0], row.note);
  }

  for (const auto& entry : fs::directory_iterator(Dir().Path())) {
    fs::remove_all(entry.path());
  }
  // Twelve files, f10 to f21: the question names the first ten and ends "e mais 2".
  for (int i = 10; i < 22; ++i) {
    WriteBytes(Dir() / ("f" + std::to_string(i) + ".mp3"), "x");
  }
  Main().RereadList();
  Click(Tools().SpeedButton1);
  Dialogs().questions.clear();
  PressUndo(&Tools());
  ASSERT_EQ(Dialogs().questions.size(), 1U);
  EXPECT_EQ(Dialogs().questions[0], "Desfazer «MAIÚSCULAS» em 12 arquivos de " + Dir().Str() +
                                        " (F10.MP3, F11.MP3, F12.MP3, F13.MP3, F14.MP3, F15.MP3, F16.MP3, "
                                        "F17.MP3, F18.MP3, F19.MP3 e mais 2)?");
}

// A batch whose history cannot be written (the state folder read-only) changes nothing, in either
// window: the error box says why, and the list keeps its names.
TEST_F(UndoWindow, BatchWhoseHistoryCannotBeWrittenShowsTheErrorBoxAndChangesNothing) {
  // Each action must fail because its history cannot be written, leaving files and list as they
  // were.
  struct TRow {
    const char* name;
    std::function<void()> act;
    bool afterBatch;  // "MAIÚSCULAS" runs before the state goes read-only
  };
  const TRow rows[] = {
      {"MAIÚSCULAS", [this] { Click(Tools().SpeedButton1); }, false},
      {"Criar diretórios e mover", [this] { Click(Tools().SpeedButton16); }, false},
      {"Salvar Tag", [this] { Click(Tools().SpeedButton11); }, false},
      {"Renomear", [this] { Click(Tools().SpeedButton7); }, false},
      {"Ctrl+Z", [this] { PressUndo(&Main()); }, true},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& entry : fs::directory_iterator(Dir().Path())) {
      fs::remove_all(entry.path());
    }
    // ID3v2 tags with room for what "Salvar Tag" writes: it writes them in place.
    const std::string v2 = Tag2(Text23("TIT2", "Velho"), 2048);
    WriteBytes(Dir() / "Zé - canção.mp3",
               v2 + AudioFrames(2) + V1Block("T\xEDtulo", "Int\xE9rprete", "\xC1lbum"));
    WriteBytes(Dir() / "Ana - gelo.mp3", v2 + AudioFrames(1) + V1Block("Gelo", "Ana", "Norte"));
    // A 1 MB tmpfs over the history folder, so it can be made read-only; skipped where mounting
    // fails.
    TTmpfsMount mount(m_state.Str(), "1m");
    if (!mount.Mounted()) {
      GTEST_SKIP() << mount.SkipReason();
    }
    Open();
    ShowTools();
    // For the Ctrl+Z row a batch runs while history can still be written, so there is something to
    // undo.
    if (row.afterBatch) {
      Click(Tools().SpeedButton1);
    }
    // Read-only before the fingerprints and the list are recorded, so they show the state the
    // action must keep.
    ASSERT_TRUE(mount.MakeReadOnly());
    const auto before = Fingerprints(Dir());
    const std::vector<std::string> entries = Entries();

    row.act();
    // Exactly one error box, with this message, and no file or list entry changed.
    EXPECT_EQ(Dialogs().errors, std::vector<std::string>{
                                    "não foi possível gravar o histórico: acesso negado; nada foi alterado"});
    EXPECT_EQ(Fingerprints(Dir()), before);
    EXPECT_EQ(Entries(), entries);
  }
}

}  // namespace
