// SPDX-License-Identifier: GPL-3.0-or-later
// The folder dialog of "Path" and "Make": every folder reachable by the bytes of its name, a
// Windows-1252 name included, with the caption, pre-selection and cancel rules of both buttons.

#include <unistd.h>

#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "GuiFixture.h"
#include "gui/FolderDialog.h"

namespace {

namespace fs = std::filesystem;

const std::string kJose = "Jos\xE9";  // Windows-1252 "José": not UTF-8

class FolderDialogTest : public TGuiTest {
 protected:
  void SetUp() override {
    fs::create_directories(Dir() / "Música/Ao Vivo");
    fs::create_directories(Dir() / kJose);
    fs::create_directories(Dir() / "zeta");
    fs::create_directories(Dir() / ".oculta");
    fs::create_directory_symlink(Dir() / "zeta", Dir() / "atalho");
    WriteBytes(Dir() / "x.mp3", "x");
    WriteBytes(Dir() / kJose + "/a.mp3", "x");
    WriteBytes(Dir() / kJose + "/b.mp3", "x");
  }

  static std::vector<std::string> Rows(const TFolderDialog& dialog) {
    std::vector<std::string> rows;
    for (int i = 0; i < dialog.FolderList->count(); ++i) {
      rows.push_back(dialog.RowName(i));
    }
    return rows;
  }
  static int RowOf(const TFolderDialog& dialog, const std::string& name) {
    for (int i = 0; i < dialog.FolderList->count(); ++i) {
      if (dialog.RowName(i) == name) {
        return i;
      }
    }
    return -1;
  }
  // Runs `act` on the folder dialog that `open` shows; the dialog must be closed by `act`.
  static void WithDialog(const std::function<void()>& open, const std::function<void(TFolderDialog&)>& act) {
    bool acted = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<TFolderDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      act(*dialog);
      acted = true;
      if (dialog->isVisible()) {
        dialog->reject();
      }
    });
    open();
    EXPECT_TRUE(acted);
  }
};

}  // namespace

TEST_F(FolderDialogTest, ListsSubfoldersByTheirBytes) {
  const std::vector<std::string> names = ListSubfolders(Dir().Str());
  // Folders, a link to one and a hidden one; the file is not there.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{".oculta", "atalho", kJose, "Música", "zeta"}));
  EXPECT_EQ(DisplayPath(Dir() / kJose), QString::fromStdString(Dir() / "José"));
  EXPECT_TRUE(ListSubfolders(Dir() / "absent").empty());
}

TEST_F(FolderDialogTest, OpensOnThePreselectedFolder) {
  struct TRow {
    const char* name;
    std::string preselected;
    std::string folder;  // listed
    std::string choice;  // what "Selecionar" gives at once
  };
  const TRow rows[] = {
      {"a Windows-1252 name", Dir() / kJose, Dir().Str(), Dir() / kJose},
      {"a trailing slash", Dir() / "Música/", Dir().Str(), Dir() / "Música"},
      {"the root", "/", "/", "/"},
      {"none: the start folder", "", Dir() / "zeta", Dir() / "zeta"},
      {"a folder that is gone: the start folder", Dir() / "gone", Dir() / "zeta", Dir() / "zeta"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    TFolderDialog dialog(nullptr, "Favor selecionar o diretório de origem.", row.preselected, Dir() / "zeta");
    EXPECT_EQ(dialog.windowTitle(), "Favor selecionar o diretório de origem.");
    EXPECT_EQ(dialog.Folder(), row.folder);
    EXPECT_EQ(dialog.Choice(), row.choice);
    EXPECT_EQ(dialog.ChoiceBox->text(), DisplayPath(row.choice));
  }
}

TEST_F(FolderDialogTest, NavigatesByRowsWithTheWayUpFirst) {
  TFolderDialog dialog(nullptr, "Favor selecionar o diretório de destino.", "", Dir().Str());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  std::vector<std::string> rows = Rows(dialog);
  ASSERT_EQ(rows.size(), 6U);
  EXPECT_EQ(rows.front(), "..");
  const int jose = RowOf(dialog, kJose);
  ASSERT_GE(jose, 0);
  EXPECT_EQ(dialog.FolderList->item(jose)->text(), "José");  // shown decoded, kept as bytes

  // A double click opens the folder; its subfolders show, nothing chosen yet.
  QListWidget* list = dialog.FolderList;
  const QPoint musica = list->visualItemRect(list->item(RowOf(dialog, "Música"))).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, musica);
  EXPECT_EQ(dialog.Choice(), Dir() / "Música");  // one click selects
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, musica);
  EXPECT_EQ(dialog.Folder(), Dir() / "Música");
  EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"..", "Ao Vivo"}));
  EXPECT_EQ(dialog.Choice(), Dir() / "Música");

  // Enter on ".." goes up, with the folder just left selected; Enter does not choose.
  list->setFocus();
  list->setCurrentRow(0);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.Folder(), Dir().Str());
  EXPECT_EQ(dialog.Choice(), Dir() / "Música");

  // Enter on a row opens it; Backspace goes up; "Pasta pessoal" goes home.
  list->setCurrentRow(jose);
  QTest::keyClick(list, Qt::Key_Enter);
  EXPECT_EQ(dialog.Folder(), Dir() / kJose);
  EXPECT_EQ(Rows(dialog), std::vector<std::string>{".."});
  QTest::keyClick(list, Qt::Key_Backspace);
  EXPECT_EQ(dialog.Folder(), Dir().Str());
  EXPECT_EQ(dialog.Choice(), Dir() / kJose);
  qputenv("HOME", QByteArray::fromStdString(Dir() / "zeta"));
  QTest::mouseClick(dialog.HomeButton, Qt::LeftButton);
  EXPECT_EQ(dialog.Folder(), Dir() / "zeta");
  EXPECT_TRUE(dialog.isVisible());

  // Up to the root, which has no way up.
  while (dialog.Folder() != "/") {
    dialog.GoUp();
  }
  EXPECT_NE(Rows(dialog).front(), "..");
}

TEST_F(FolderDialogTest, ChooseGivesTheBytesOrNothing) {
  struct TRow {
    const char* name;
    std::function<void(TFolderDialog&)> act;
    std::optional<std::string> expected;
  };
  const TRow rows[] = {
      {"Selecionar on a Windows-1252 folder",
       [](TFolderDialog& d) {
         d.FolderList->setCurrentRow(RowOf(d, kJose));
         QTest::mouseClick(d.ChooseButton, Qt::LeftButton);
       },
       Dir() / kJose},
      {"Selecionar with nothing selected: the listed folder",
       [](TFolderDialog& d) { QTest::mouseClick(d.ChooseButton, Qt::LeftButton); }, Dir().Str()},
      {"Cancelar",
       [](TFolderDialog& d) {
         d.FolderList->setCurrentRow(RowOf(d, kJose));
         QTest::mouseClick(d.CancelButton, Qt::LeftButton);
       },
       std::nullopt},
      {"Escape", [](TFolderDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, std::nullopt},
  };
  ASSERT_EQ(chdir(Dir().Str().c_str()), 0);  // no pre-selection opens the working folder
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<std::string> chosen;
    WithDialog(
        [&] { chosen = TFolderDialog::Choose(nullptr, "Favor selecionar o diretório de origem.", ""); },
        row.act);
    EXPECT_EQ(chosen, row.expected);
  }
}

TEST_F(FolderDialogTest, PathAndMakeReachAWindows1252Folder) {
  const std::string target = Dir() / "Listas \xC7";  // Windows-1252 "Listas Ç"
  fs::create_directory(target);
  TFm3u window(Dir().Str());  // the real dialogs
  window.show();

  WithDialog([&] { QTest::mouseClick(window.SpeedButton3, Qt::LeftButton); },
             [](TFolderDialog& d) {
               EXPECT_EQ(d.windowTitle(), "Favor selecionar o diretório de origem.");
               d.FolderList->setCurrentRow(RowOf(d, kJose));
               QTest::mouseClick(d.ChooseButton, Qt::LeftButton);
             });
  EXPECT_EQ(window.SourceDir(), Dir() / kJose);
  EXPECT_EQ(window.FileList().Entries(), (std::vector<std::string>{"a.mp3", "b.mp3"}));
  EXPECT_EQ(window.SpeedButton3->toolTip(), "Total de arquivos: 2");

  // "Path" again opens with the folder selected.
  WithDialog([&] { QTest::mouseClick(window.SpeedButton3, Qt::LeftButton); },
             [&](TFolderDialog& d) {
               EXPECT_EQ(d.Choice(), Dir() / kJose);
               QTest::mouseClick(d.CancelButton, Qt::LeftButton);
             });
  EXPECT_EQ(window.SourceDir(), Dir() / kJose);

  WithDialog([&] { QTest::mouseClick(window.SpeedButton1, Qt::LeftButton); },
             [&](TFolderDialog& d) {
               EXPECT_EQ(d.windowTitle(), "Favor selecionar o diretório de destino.");
               d.ShowFolder(Dir().Str(), "Listas \xC7");
               QTest::mouseClick(d.ChooseButton, Qt::LeftButton);
             });
  EXPECT_EQ(window.TargetDir(), target);
  EXPECT_EQ(ReadBytes(target + "/TODOS.m3u"), Dir() / kJose + "/a.mp3\r\n" + Dir() / kJose + "/b.mp3\r\n");
}
