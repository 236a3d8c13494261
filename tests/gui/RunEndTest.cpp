// SPDX-License-Identifier: GPL-3.0-or-later
// What the windows tell when a run ends: one error box naming the files that failed and why, in
// the command line's words; the report or playlist that could not be written, named; nothing
// when every file was only passed over. A batch that changed nothing is not kept in the history.

#include <QAction>
#include <filesystem>
#include <functional>

#include "GuiFixture.h"
#include "core/Journal.h"
#include "gui/MakeOptions.h"
#include "support/StateHome.h"
#include "support/TmpfsMount.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

class RunEndTest : public TGuiTest {
 protected:
  // A folder of songs on a file system of its own that becomes read-only (access denied even to
  // root), listed in both windows. False (the test skips) when no tmpfs can be mounted here.
  bool OpenReadOnly(const std::function<void(const std::string&)>& fill) {
    fs::create_directory(m_music);
    m_mount = std::make_unique<TTmpfsMount>(m_music, "1m");
    if (!m_mount->Mounted()) {
      return false;
    }
    fill(m_music);
    if (!m_mount->MakeReadOnly()) {
      return false;
    }
    Open(m_music);
    ShowTools();
    return true;
  }
  std::string SkipReason() const { return m_mount ? m_mount->SkipReason() : "no mount"; }

  const std::string m_music = Dir() / "Música";
  TTempDir m_state;
  TStateHome m_stateHome{m_state.Str()};
  std::unique_ptr<TTmpfsMount> m_mount;
};

// Twelve songs "Ana - Gelo 01.mp3"... with tags that name them otherwise.
void TwelveSongs(const std::string& folder) {
  for (int i = 1; i <= 12; ++i) {
    const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
    WriteBytes(folder + "/Ana - Gelo " + number + ".mp3",
               AudioFrames(1) + V1Block("Gelo " + number, "Ana", "Disco"));
  }
}

std::string Song(int i) {
  return "Ana - Gelo " + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".mp3";
}

}  // namespace

TEST_F(RunEndTest, BatchInAReadOnlyFolderNamesWhatFailedAndKeepsNoHistory) {
  if (!OpenReadOnly(TwelveSongs)) {
    GTEST_SKIP() << SkipReason();
  }
  struct TRow {
    const char* name;
    QAbstractButton* button;
    std::function<std::string(int)> reason;  // of the song i
  };
  const TRow rows[] = {
      {"MAIÚSCULAS", Tools().SpeedButton1, [](int) { return "acesso negado"; }},
      {"Gerar 0000 antes", Tools().SpeedButton8, [](int) { return "acesso negado"; }},
      {"Criar diretórios e mover", Tools().SpeedButton16,
       [](int) { return "não foi possível criar a pasta: acesso negado"; }},
      {"Salvar Tag", Tools().SpeedButton11,
       [](int) { return "não foi possível gravar as tags v1 e v2: acesso negado"; }},
      {"Renomear", Tools().SpeedButton7,
       [](int i) {
         return "não foi possível renomear para \"Ana - Disco - " + Song(i).substr(6, 7) +
                ".MP3\": acesso negado";
       }},
  };
  const auto before = Contents(Dir());
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    Dialogs().errors.clear();
    Click(row.button);
    std::string expected = "12 arquivos com erro:";
    for (int i = 1; i <= 10; ++i) {
      expected += "\n" + Song(i) + ": " + row.reason(i);
    }
    expected += "\ne mais 2";
    EXPECT_EQ(Dialogs().errors, std::vector<std::string>{expected});
    EXPECT_EQ(Contents(Dir()), before);
    EXPECT_EQ(Main().FileList().Entries().front(), Song(1));
    EXPECT_TRUE(JournalFiles().empty());  // nothing to take back: no batch in the history
    EXPECT_FALSE(Tools().ContagemP->isVisible());
  }
}

// One failure is counted in the singular, and the box comes after the list is read again.
TEST_F(RunEndTest, OneFailureAmongChanges) {
  WriteBytes(Dir() / "a.mp3", "a");
  WriteBytes(Dir() / "b.mp3", "b");
  WriteBytes(Dir() / "B.MP3", "outro");
  Open();
  ShowTools();
  Click(Tools().SpeedButton1);
  EXPECT_EQ(Dialogs().errors,
            std::vector<std::string>{"1 arquivo com erro:\nb.mp3: já existe um arquivo com o nome novo"});
  EXPECT_EQ(ReadBytes(Dir() / "A.MP3"), "a");
  EXPECT_EQ(JournalFiles().size(), 1U);  // a.mp3 changed: the batch can be taken back
}

// Files passed over by a rule are no failure: the run ends in silence, as it did, and a batch that
// changed nothing is not kept.
TEST_F(RunEndTest, RunsThatOnlyPassFilesOverStaySilent) {
  WriteBytes(Dir() / "curto.mp3", "x");  // too short for a tag, and without one
  WriteBytes(Dir() / "sem número.mp3", "x");
  fs::create_directory(Dir() / "Pasta.mp3");
  Open();
  ShowTools();
  for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
           Tools().SpeedButton11, Tools().SpeedButton9, Tools().SpeedButton7}) {
    SCOPED_TRACE(button->text().toStdString());
    Click(button);
    EXPECT_TRUE(Dialogs().errors.empty()) << Dialogs().errors.front();
  }
  EXPECT_TRUE(JournalFiles().empty());
}

// A report or a playlist that cannot be written: the box says why in Portuguese and names it, its
// folder's name decoded as the lists show names.
TEST_F(RunEndTest, ReportOrPlaylistThatCannotBeWrittenIsNamed) {
  const std::string lists = Dir() / "Listas \xC7";  // Windows-1252 "Listas Ç"
  fs::create_directory(lists);
  TTmpfsMount listsMount(lists, "64k", true);
  if (!OpenReadOnly(TwelveSongs) || !listsMount.Mounted()) {
    GTEST_SKIP() << SkipReason();
  }
  struct TRow {
    const char* name;
    std::function<void()> act;
    std::string box;
  };
  const TRow rows[] = {
      {"Ver Tag", [this] { Click(Tools().SpeedButton10); }, "Acesso negado: " + m_music + "/Tag1.txt."},
      {"Comparar Tags", [this] { Click(Tools().SpeedButton17); },
       "Acesso negado: " + m_music + "/Duplicidades.txt."},
      {"Make",
       [this, &lists] {
         ChooseNext(lists);
         Click(Main().SpeedButton1);
       },
       "Acesso negado: " + Dir() / "Listas Ç/TODOS.m3u."},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    Dialogs().errors.clear();
    row.act();
    EXPECT_EQ(Dialogs().errors, std::vector<std::string>{row.box});
  }
}

namespace {

// Counts the paints of a window.
class TPaintCount : public QObject {
 public:
  explicit TPaintCount(QWidget* window) : m_window(window) { m_window->installEventFilter(this); }
  ~TPaintCount() override { m_window->removeEventFilter(this); }
  TPaintCount(const TPaintCount&) = delete;
  TPaintCount& operator=(const TPaintCount&) = delete;
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    paints += watched == m_window && event->type() == QEvent::Paint ? 1 : 0;
    return false;
  }

 private:
  QWidget* m_window;
};

}  // namespace

// A box or dialog closed just before a run leaves the window under it to be painted again; the run
// does not return to the event loop, yet that window is painted while it goes on, not after.
TEST_F(RunEndTest, WindowUnderABoxClosedBeforeARunIsPaintedDuringIt) {
  TwelveSongs(Dir().Str());
  const std::string lists = Dir() / "Listas";
  fs::create_directory(lists);
  Open();
  ShowTools();
  Click(Tools().SpeedButton1);  // "MAIÚSCULAS": a batch for Ctrl+Z to take back
  struct TRow {
    const char* name;
    std::function<void()> act;
  };
  const TRow rows[] = {
      {"Ctrl+Z: the question box",
       [this] {
         QApplication::setActiveWindow(&Main());
         QTest::keyClick(&Main(), Qt::Key_Z, Qt::ControlModifier);
       }},
      {"Make: the folder dialog, then the songs read for the extended lists",
       [this, &lists] {
         TMakeOptions::Of(Main().SpeedButton1).Extended->setChecked(true);
         ChooseNext(lists);
         Click(Main().SpeedButton1);
       }},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    TPaintCount main(&Main());
    // What the window system does as the box goes: the window under it is to be painted again.
    Dialogs().closing = [this, &main] {
      Main().update();
      main.paints = 0;
    };
    row.act();  // the run, to its end, without the event loop
    EXPECT_GT(main.paints, 0);
    Dialogs().closing = nullptr;
  }
  EXPECT_EQ(Main().FileList().Entries().front(), Song(1));  // taken back
  EXPECT_TRUE(fs::exists(lists + "/TODOS.m3u"));
}
