// Ctrl+Z in either window: a question box, then the last batch on the list's folder taken back
// and the list read again.

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "GuiFixture.h"
#include "support/TmpfsMount.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

class UndoWindow : public TGuiTest {
 protected:
  void SetUp() override {
    setenv("XDG_STATE_HOME", m_state.Str().c_str(), 1);
    unsetenv("QUARN_M3U_SEM_HISTORICO");
  }
  void PressUndo(QWidget* window) {
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
  }
  std::vector<std::string> Entries() {
    std::vector<std::string> entries;
    for (int i = 0; i < Main().FileList().Count(); ++i) {
      entries.push_back(Main().FileList().Entry(i));
    }
    return entries;
  }

  TTempDir m_state;
};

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
    PressUndo(row.fromTools ? static_cast<QWidget*>(&Tools()) : static_cast<QWidget*>(&Main()));
    ASSERT_EQ(Dialogs().questions.size(), 1U);
    EXPECT_EQ(Dialogs().questions[0], "Desfazer «Remover Acentos» em 2 arquivos de " + Dir().Str() + "?");
    if (row.yes) {
      EXPECT_EQ(Entries(), (std::vector<std::string>{"Ártico.mp3", "Canção.mp3"}));
      ASSERT_EQ(Dialogs().notes.size(), 1U);
      EXPECT_EQ(Dialogs().notes[0], "Desfeito: 2 arquivos restaurados.");
    } else {
      EXPECT_EQ(Entries(), changed);
      EXPECT_TRUE(Dialogs().notes.empty());
    }
    EXPECT_TRUE(Dialogs().errors.empty());
  }
}

TEST_F(UndoWindow, FilesLeftAloneAreCountedAndNothingToUndoIsSaid) {
  WriteBytes(Dir() / "a.mp3", "a");
  WriteBytes(Dir() / "b.mp3", "b");
  Open();
  ShowTools();
  PressUndo(&Tools());
  ASSERT_EQ(Dialogs().notes.size(), 1U);
  EXPECT_EQ(Dialogs().notes[0], "Nada a desfazer em " + Dir().Str() + ".");
  EXPECT_TRUE(Dialogs().questions.empty());

  Click(Tools().SpeedButton1);  // "MAIÚSCULAS"
  WriteBytes(Dir() / "b.mp3", "outro");
  PressUndo(&Tools());
  ASSERT_EQ(Dialogs().notes.size(), 2U);
  EXPECT_EQ(Dialogs().notes[1],
            "Desfeito: 1 arquivo restaurado. 1 arquivo ficou como estava (alterado depois, apagado ou com o "
            "nome antigo ocupado).");
  EXPECT_TRUE(fs::exists(Dir() / "a.mp3"));
  EXPECT_TRUE(fs::exists(Dir() / "B.MP3"));
}

// A batch whose history cannot be written (the state folder read-only) changes nothing, in either
// window: the error box says why, and the list keeps its names.
TEST_F(UndoWindow, BatchWhoseHistoryCannotBeWrittenShowsTheErrorBoxAndChangesNothing) {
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
    TTmpfsMount mount(m_state.Str(), "1m");
    if (!mount.Mounted()) {
      GTEST_SKIP() << mount.SkipReason();
    }
    Open();
    ShowTools();
    if (row.afterBatch) {
      Click(Tools().SpeedButton1);
    }
    ASSERT_TRUE(mount.MakeReadOnly());
    const auto before = Fingerprints(Dir());
    const std::vector<std::string> entries = Entries();

    row.act();
    EXPECT_EQ(Dialogs().errors, std::vector<std::string>{
                                    "não foi possível gravar o histórico: acesso negado; nada foi alterado"});
    EXPECT_EQ(Fingerprints(Dir()), before);
    EXPECT_EQ(Entries(), entries);
  }
}

}  // namespace
