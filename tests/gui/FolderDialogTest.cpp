// SPDX-License-Identifier: GPL-3.0-or-later
// The folder dialog of "Path" and "Make": every folder reachable by the bytes of its name, a
// Windows-1252 name included, with the caption, pre-selection and cancel rules of both buttons.

#include <unistd.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "GuiFixture.h"
#include "fsys/Paths.h"
#include "gui/FolderDialog.h"
#include "support/TmpfsMount.h"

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
  // Types `text` into `box` key by key, letters outside ASCII too.
  static void Type(QLineEdit* box, const QString& text) {
    for (const QChar c : text) {
      if (c.unicode() < 128) {
        QTest::keyClick(box, c.toLatin1());
      } else {
        QTest::sendKeyEvent(QTest::Press, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
      }
    }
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
  // Folders and a link to one; the file is not there, nor the hidden folder unless asked for.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"atalho", kJose, "Música", "zeta"}));
  const std::vector<std::string> all = ListSubfolders(Dir().Str(), true);
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()),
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
  ASSERT_EQ(rows.size(), 5U);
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

// A path typed or pasted into "Pasta escolhida" is what "Selecionar" gives, by the bytes of the
// names it leads through: a name shown decoded (Windows-1252) reaches its folder as it is.
TEST_F(FolderDialogTest, TypedOrPastedPathsReachFoldersByTheirBytes) {
  fs::create_directories(Dir() / "Zé");  // UTF-8, beside the Windows-1252 "José"
  qputenv("HOME", QByteArray::fromStdString(Dir() / "Música"));
  struct TRow {
    const char* name;
    QString typed;
    std::string folder;
  };
  const TRow rows[] = {
      {"the path as the dialog shows it", DisplayPath(Dir() / kJose), Dir() / kJose},
      {"a name of the listed folder", "José", Dir() / kJose},
      {"a UTF-8 name as typed", "Zé", Dir() / "Zé"},
      {"a trailing slash", QString::fromStdString(Dir() / "Música/Ao Vivo/"), Dir() / "Música/Ao Vivo"},
      {"up and down again", QString::fromStdString(Dir() / "zeta/../Música"), Dir() / "Música"},
      {"the home folder", "~/Ao Vivo", Dir() / "Música/Ao Vivo"},
      {"a hidden folder", ".oculta", Dir() / ".oculta"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<std::string> chosen;
    WithDialog(
        [&] {
          chosen = TFolderDialog::Choose(nullptr, "Favor selecionar o diretório de destino.", Dir() / "zeta");
        },
        [&](TFolderDialog& d) {
          d.ChoiceBox->setFocus();
          d.ChoiceBox->selectAll();
          Type(d.ChoiceBox, row.typed);  // typed; a paste gives the same text
          d.ChoiceBox->completer()->popup()->hide();
          EXPECT_EQ(d.Choice(), row.folder);
          QTest::mouseClick(d.ChooseButton, Qt::LeftButton);
        });
    EXPECT_EQ(chosen, row.folder);
  }

  // Enter lists the folder typed; Enter again chooses it.
  std::optional<std::string> chosen;
  WithDialog([&] { chosen = TFolderDialog::Choose(nullptr, "Favor selecionar o diretório de destino.", ""); },
             [&](TFolderDialog& d) {
               d.ChoiceBox->setText(DisplayPath(Dir() / kJose));
               QTest::keyClick(d.ChoiceBox, Qt::Key_Return);
               EXPECT_TRUE(d.isVisible());
               EXPECT_EQ(d.Folder(), Dir() / kJose);
               EXPECT_EQ(d.ChoiceBox->text(), DisplayPath(Dir() / kJose));
               QTest::keyClick(d.ChoiceBox, Qt::Key_Return);
             });
  EXPECT_EQ(chosen, Dir() / kJose);

  // A folder that is not there is not chosen: the dialog says so and stays.
  WithDialog([&] { chosen = TFolderDialog::Choose(nullptr, "Favor selecionar o diretório de destino.", ""); },
             [&](TFolderDialog& d) {
               d.ChoiceBox->setText(QString::fromStdString(Dir() / "Nada"));
               QTest::mouseClick(d.ChooseButton, Qt::LeftButton);
               EXPECT_TRUE(d.isVisible());
               EXPECT_EQ(d.Message->text(),
                         QString::fromStdString("Pasta não encontrada: " + Dir() / "Nada"));
               QTest::keyClick(d.ChoiceBox, Qt::Key_Return);
               EXPECT_TRUE(d.isVisible());
               QTest::mouseClick(d.CancelButton, Qt::LeftButton);
             });
  EXPECT_EQ(chosen, std::nullopt);
}

// Typing offers the folder names that complete what is typed, as the dialog shows them; a hidden
// one when its name is begun or hidden folders are shown.
TEST_F(FolderDialogTest, CompletesFolderNames) {
  TFolderDialog dialog(nullptr, "Favor selecionar o diretório de origem.", "", Dir().Str());
  const auto completions = [&](const QString& typed) {
    dialog.ChoiceBox->clear();
    Type(dialog.ChoiceBox, typed);
    return static_cast<QStringListModel*>(dialog.ChoiceBox->completer()->model())->stringList();
  };
  const QString here = QString::fromStdString(Dir().Str());
  EXPECT_TRUE(completions(here + "/J").contains(here + "/José"));
  EXPECT_FALSE(completions(here + "/").contains(here + "/.oculta"));
  EXPECT_TRUE(completions(here + "/.").contains(here + "/.oculta"));
  EXPECT_TRUE(completions("Mú").contains("Música"));
  EXPECT_TRUE(completions("Música/").contains("Música/Ao Vivo"));
  // A completion taken reaches the folder by its bytes.
  dialog.ChoiceBox->setText(here + "/José");
  EXPECT_EQ(dialog.Choice(), Dir() / kJose);
}

// ".." chooses the folder above; hidden folders are listed only when asked for.
TEST_F(FolderDialogTest, TheWayUpAndHiddenFolders) {
  fs::create_directories(Dir() / "Música/.capas");
  TFolderDialog dialog(nullptr, "Favor selecionar o diretório de origem.", "", Dir() / "Música");
  dialog.FolderList->setCurrentRow(RowOf(dialog, ".."));
  EXPECT_EQ(dialog.Choice(), Dir().Str());
  EXPECT_EQ(dialog.ChoiceBox->text(), DisplayPath(Dir().Str()));

  EXPECT_EQ(dialog.HiddenBox->text().remove('&'), "Mostrar pastas ocultas");
  EXPECT_FALSE(dialog.HiddenBox->isChecked());
  EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"..", "Ao Vivo"}));
  dialog.HiddenBox->setChecked(true);
  EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"..", ".capas", "Ao Vivo"}));
  EXPECT_EQ(dialog.Choice(), Dir().Str());  // the selection stays where it was
  dialog.HiddenBox->setChecked(false);
  EXPECT_EQ(RowOf(dialog, ".capas"), -1);
}

// "Nova pasta" makes a folder in the listed one, by the name typed, and selects it; a name that
// is taken or not one name, or a folder that cannot be written, is said in the dialog.
TEST_F(FolderDialogTest, NewFolderIsMadeAndSelected) {
  const std::string locked = Dir() / "Travada";
  fs::create_directory(locked);
  TTmpfsMount readOnly(locked, "64k", true);
  struct TRow {
    const char* name;
    std::string folder;
    QString typed;
    bool made;
    QString message;
  };
  const std::vector<TRow> rows = {
      {"a new name", Dir().Str(), "Listas do carro", true, ""},
      {"a Windows-1252 folder's subfolder", Dir() / kJose, "Ação", true, ""},
      {"a name taken", Dir().Str(), "Música", false,
       "Não foi possível criar a pasta «Música»: já existe uma pasta ou arquivo com esse nome."},
      {"two levels", Dir().Str(), "a/b", false, "Nome de pasta inválido: «a/b»."},
      {"a read-only folder", locked, "Nova", false, "Não foi possível criar a pasta «Nova»: acesso negado."},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.folder == locked && !readOnly.Mounted()) {
      continue;  // root cannot be refused here without a read-only mount
    }
    std::optional<std::string> chosen;
    WithDialog(
        [&] { chosen = TFolderDialog::Choose(nullptr, "Favor selecionar o diretório de destino.", ""); },
        [&](TFolderDialog& d) {
          d.ShowFolder(row.folder);
          QTimer::singleShot(0, [&] {
            auto* ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(ask, nullptr);
            EXPECT_EQ(ask->windowTitle(), "Nova pasta");
            EXPECT_EQ(ask->textValue(), "Nova pasta");
            ask->setTextValue(row.typed);
            ask->accept();
          });
          QTest::mouseClick(d.NewFolderButton, Qt::LeftButton);
          EXPECT_EQ(d.Message->text(), row.message);
          QTest::mouseClick(d.ChooseButton, Qt::LeftButton);
        });
    const std::string made = JoinPath(row.folder, row.typed.toStdString());
    EXPECT_EQ(IsFolder(made), row.made || row.typed == "Música");
    EXPECT_EQ(chosen, row.made ? made : row.folder);
  }
}
