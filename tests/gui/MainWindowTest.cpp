// SPDX-License-Identifier: GPL-3.0-or-later
// The main window "m3u": its controls, the file list, Path, the mask, "?", Make and the error box.

#include <unistd.h>

#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <filesystem>
#include <optional>

#include "GuiFixture.h"
#include "support/OtherUser.h"
#include "support/TmpfsMount.h"

namespace {

QStringList Shown(const QListWidget* list) {
  QStringList rows;
  for (int i = 0; i < list->count(); ++i) {
    rows << list->item(i)->text();
  }
  return rows;
}

}  // namespace

TEST_F(TGuiTest, ListsStartFolderDecodedHintCountsIt) {
  WriteBytes(Dir() / "b.mp3", "x");
  WriteBytes(Dir() / "A.MP3", "x");
  WriteBytes(Dir() / "notes.txt", "x");
  WriteBytes(Dir() / "Zé.mp3", "x");       // UTF-8 name
  WriteBytes(Dir() / "Jos\xE9.mp3", "x");  // Windows-1252 name, shown decoded
  Open();
  EXPECT_EQ(Shown(Main().FileListBox1), QStringList({"A.MP3", "b.mp3", "José.mp3", "Zé.mp3"}));
  EXPECT_EQ(Main().FileList().Entry(2), "Jos\xE9.mp3");  // the list keeps the bytes
  EXPECT_EQ(Main().SpeedButton3->toolTip(), "Total de arquivos: 4");
  EXPECT_TRUE(Main().SourceDir().empty());
  EXPECT_TRUE(Main().TargetDir().empty());
  EXPECT_EQ(Main().FileListBox1->visualItemRect(Main().FileListBox1->item(0)).height(), 13);
}

TEST_F(TGuiTest, ControlsOfTheMainWindow) {
  Open();
  EXPECT_EQ(Main().windowTitle(), "m3u");
  EXPECT_EQ(Main().frameGeometry().size(), QSize(328, 446));
  // The places hold inside a client area of the layout's size (a framed 328 x 446 window).
  Main().resize(320, 412);
  const Qt::WindowFlags flags = Main().windowFlags();
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  struct TRow {
    QWidget* control;
    QString text;
    QString hint;
    QRect place;
  };
  const TRow rows[] = {
      {Main().FileListBox1, "", "", {10, 10, 250, 400}},
      {Main().Edit2, "*.MP3", "Máscara", {271, 27, 40, 21}},
      {Main().SpeedButton3, "Path", "Total de arquivos: 0", {271, 79, 40, 40}},
      {Main().SpeedButton1,
       "Make",
       "Grava as listas m3u (botão direito: opções das listas)",
       {271, 153, 40, 40}},
      {Main().SpeedButton4, "Egg", "", {271, 226, 40, 40}},
      {Main().SpeedButton2, "?", "", {271, 300, 40, 40}},
      {Main().Edit1, "-", "Separador", {271, 372, 40, 21}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.control->objectName().toStdString() + " " + row.text.toStdString());
    EXPECT_EQ(row.control->geometry(), row.place);
    EXPECT_EQ(row.control->toolTip(), row.hint);
    if (auto* button = qobject_cast<QToolButton*>(row.control)) {
      EXPECT_EQ(button->text(), row.text);
      EXPECT_TRUE(button->autoRaise());
      EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
      EXPECT_TRUE(button->font().bold());
      EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(Qt::blue));
    }
    if (auto* edit = qobject_cast<QLineEdit*>(row.control)) {
      EXPECT_EQ(edit->text(), row.text);
    }
  }
  EXPECT_FALSE(Main().SpeedButton3->icon().isNull());
  EXPECT_EQ(Main().SpeedButton3->icon().pixmap(20, 20).size(), QSize(20, 20));
  EXPECT_EQ(Main().Edit1->maxLength(), 1);
  EXPECT_TRUE(Main().Edit1->font().bold());
  EXPECT_EQ(Main().Edit1->font().pixelSize(), 13);
  EXPECT_FALSE(Main().Memo1->isVisible());
  EXPECT_EQ(Main().Memo1->geometry(), QRect(10, 10, 250, 400));
}

TEST_F(TGuiTest, HelpTextFourteenLinesToggledByQuestionMark) {
  Open();
  const QStringList lines = Main().Memo1->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 14);
  EXPECT_EQ(lines[0], "Este programa gera automaticamente listas m3u ");
  EXPECT_EQ(lines[6], "criados arquivos individuais para  cada  intérprete.");
  EXPECT_EQ(lines[8], "                   Intérprete - Música.mp3");
  EXPECT_EQ(lines[11], "máscara podem ser substituídos.");
  EXPECT_TRUE(lines[13].startsWith("by ") && lines[13].size() > 3);
  Click(Main().SpeedButton2);
  EXPECT_TRUE(Main().Memo1->isVisible());
  EXPECT_EQ(Main().Memo1->geometry(), Main().FileListBox1->geometry());
  Click(Main().SpeedButton2);
  EXPECT_FALSE(Main().Memo1->isVisible());
}

TEST_F(TGuiTest, PathChoosesFolderMaskAndCount) {
  const std::string music = Dir() / "Música";
  std::filesystem::create_directories(music + "/Live.mp3");
  WriteBytes(music + "/b.mp3", "x");
  WriteBytes(music + "/a.mp3", "x");
  Open();
  ChoosePath(music);
  EXPECT_EQ(Dialogs().captions.back(), "Favor selecionar o diretório de origem.");
  EXPECT_EQ(Dialogs().preselections.back(), "");
  EXPECT_EQ(Main().SourceDir(), music);
  EXPECT_EQ(Main().FileList().Folder(), music);
  // The subfolder takes part in the order by its bracketed text, whatever the collation puts first.
  EXPECT_EQ(Main().FileListBox1->count(), 3);
  EXPECT_TRUE(Shown(Main().FileListBox1).contains("[Live.mp3]"));
  EXPECT_LT(Shown(Main().FileListBox1).indexOf("a.mp3"), Shown(Main().FileListBox1).indexOf("b.mp3"));
  EXPECT_EQ(Main().SpeedButton3->toolTip(), "Total de arquivos: 3");

  // The same folder again (dialog cancelled): re-read, the new file counts, pre-selected.
  WriteBytes(music + "/c.mp3", "x");
  Click(Main().SpeedButton3);
  EXPECT_EQ(Dialogs().preselections.back(), music);
  EXPECT_EQ(Main().SpeedButton3->toolTip(), "Total de arquivos: 4");

  // A blank mask box keeps the mask; another mask lists by it.
  Main().Edit2->setText("  ");
  ChoosePath(music);
  EXPECT_EQ(Main().FileList().Mask(), "*.MP3");
  WriteBytes(music + "/d.txt", "x");
  Main().Edit2->setText("*.TXT;A*");
  ChoosePath(music);
  EXPECT_EQ(Shown(Main().FileListBox1), QStringList({"a.mp3", "d.txt"}));
  EXPECT_EQ(Main().SpeedButton3->toolTip(), "Total de arquivos: 2");
}

TEST_F(TGuiTest, PathCancelledWithoutFolderChangesNothing) {
  WriteBytes(Dir() / "a.mp3", "x");
  Open();
  Main().Edit2->setText("*.TXT");
  CancelNext();
  Click(Main().SpeedButton3);
  EXPECT_TRUE(Main().SourceDir().empty());
  EXPECT_EQ(Main().FileList().Mask(), "*.mp3");
  EXPECT_EQ(Main().FileListBox1->count(), 1);
  EXPECT_EQ(Main().SpeedButton3->toolTip(), "Total de arquivos: 1");
}

TEST_F(TGuiTest, PathForgetsFolderThatIsGone) {
  const std::string gone = Dir() / "gone";
  std::filesystem::create_directory(gone);
  Open();
  ChoosePath(gone);
  std::filesystem::remove(gone);
  Click(Main().SpeedButton3);  // cancelled
  EXPECT_EQ(Dialogs().preselections.back(), "");
  EXPECT_TRUE(Main().SourceDir().empty());
}

TEST_F(TGuiTest, TypingIsUpperCaseAndLeavingTheMaskRunsPath) {
  WriteBytes(Dir() / "song.ogg", "x");
  Open();
  QApplication::setActiveWindow(&Main());
  Main().Edit2->setFocus();
  Main().Edit2->clear();
  QTest::keyClicks(Main().Edit2, "*.ogg;");
  QTest::sendKeyEvent(QTest::Press, Main().Edit2, Qt::Key_Eacute, QStringLiteral("é"), Qt::NoModifier);
  QTest::sendKeyEvent(QTest::Release, Main().Edit2, Qt::Key_Eacute, QStringLiteral("é"), Qt::NoModifier);
  EXPECT_EQ(Main().Edit2->text(), "*.OGG;É");
  Main().Edit1->clear();
  QTest::keyClicks(Main().Edit1, "xy");
  EXPECT_EQ(Main().Edit1->text(), "X");  // one character at most

  ChooseNext(Dir().Str());
  QTest::keyClick(Main().Edit2, Qt::Key_Tab);  // the focus leaves the mask box
  ASSERT_EQ(Dialogs().captions.size(), 1u);
  EXPECT_EQ(Main().FileList().Mask(), "*.OGG;É");
  EXPECT_EQ(Shown(Main().FileListBox1), QStringList({"song.ogg"}));
  EXPECT_EQ(Main().SpeedButton3->toolTip(), "Total de arquivos: 1");
}

TEST_F(TGuiTest, TabOrderListSeparatorMask) {
  Open();
  QApplication::setActiveWindow(&Main());
  Main().FileListBox1->setFocus();
  QTest::keyClick(Main().FileListBox1, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Main().Edit1);
  QTest::keyClick(Main().Edit1, Qt::Key_Tab);  // the help text is hidden
  EXPECT_EQ(QApplication::focusWidget(), Main().Edit2);
  Click(Main().SpeedButton2);  // a flat button leaves the focus where it is
  EXPECT_EQ(QApplication::focusWidget(), Main().Edit2);
  EXPECT_TRUE(Dialogs().captions.empty());
}

TEST_F(TGuiTest, ResizeKeepsRightControlsAtTheRightEdge) {
  Open();
  Main().resize(420, 512);  // the layout's client area, 100 pixels wider and higher
  EXPECT_EQ(Main().FileListBox1->geometry(), QRect(10, 10, 350, 500));
  EXPECT_EQ(Main().Edit2->geometry(), QRect(371, 27, 40, 21));
  EXPECT_EQ(Main().Edit1->geometry(), QRect(371, 372, 40, 21));
  EXPECT_EQ(Main().SpeedButton2->geometry(), QRect(371, 300, 40, 40));
}

TEST_F(TGuiTest, MakeWritesPlaylists) {
  const std::string music = Dir() / "Música";
  const std::string lists = Dir() / "Listas";
  std::filesystem::create_directories(music);
  std::filesystem::create_directories(lists);
  for (const char* name :
       {"ABBA - Waterloo.mp3", "Queen - Bohemian Rhapsody.mp3", "Zé Ramalho - Chão.mp3", "Solo.mp3"}) {
    WriteBytes(music + "/" + name, "x");
  }
  Open();
  ChoosePath(music);
  Main().Edit1->setText(" ");
  ChooseNext(lists);
  Click(Main().SpeedButton1);
  EXPECT_EQ(Dialogs().captions.back(), "Favor selecionar o diretório de destino.");
  EXPECT_EQ(Main().TargetDir(), lists);
  EXPECT_EQ(Main().Edit1->text(), "-");  // a blank separator becomes "-", visibly
  EXPECT_TRUE(Main().SpeedButton1->isEnabled());
  EXPECT_TRUE(Dialogs().errors.empty());
  EXPECT_EQ(ReadBytes(lists + "/TODOS.m3u"), music + "/ABBA - Waterloo.mp3\r\n" + music +
                                                 "/Queen - Bohemian Rhapsody.mp3\r\n" + music +
                                                 "/Solo.mp3\r\n" + music + "/Zé Ramalho - Chão.mp3\r\n");
  EXPECT_EQ(ReadBytes(lists + "/Zé Ramalho.m3u"), music + "/Zé Ramalho - Chão.mp3\r\n");
  EXPECT_EQ(ReadBytes(lists + "/.m3u"), music + "/Solo.mp3\r\n");

  // Second run, dialog cancelled: the previous destination, pre-selected; performer lists grow.
  Click(Main().SpeedButton1);
  EXPECT_EQ(Dialogs().preselections.back(), lists);
  const std::string abba = music + "/ABBA - Waterloo.mp3\r\n";
  EXPECT_EQ(ReadBytes(lists + "/ABBA.m3u"), abba + abba);
  const std::string all = ReadBytes(lists + "/TODOS.m3u");
  EXPECT_EQ(QString::fromStdString(all).count("\r\n"), 4);  // replaced, not appended
}

// "Incluir subpastas" on the right-click menu of "Path": the list shows the tree's files by their
// paths, Make and every tool work on them, and a folder that cannot be read is told.
TEST_F(TGuiTest, IncludeSubfoldersListsTheTreeForMakeAndTheTools) {
  const std::string music = Dir() / "Música";
  const std::string lists = Dir() / "Listas";
  std::filesystem::create_directories(music + "/Chico/Álbum");
  std::filesystem::create_directories(music + "/.oculta");
  std::filesystem::create_directories(lists);
  for (const char* name :
       {"Zeca - A.mp3", "Chico/Chico - B.mp3", "Chico/Álbum/Chico - C.mp3", ".oculta/X.mp3"}) {
    WriteBytes(music + "/" + name, "x");
  }
  Open();
  ChoosePath(music);
  EXPECT_EQ(Main().SpeedButton3->contextMenuPolicy(), Qt::CustomContextMenu);
  auto* menu = Main().findChild<QMenu*>(QStringLiteral("PathMenu"));
  ASSERT_NE(menu, nullptr);
  auto* subfolders = menu->findChild<QAction*>(QStringLiteral("IncluirSubpastas"));
  ASSERT_NE(subfolders, nullptr);
  EXPECT_EQ(subfolders->text(), QStringLiteral("Incluir subpastas"));
  EXPECT_TRUE(subfolders->isCheckable());
  EXPECT_FALSE(subfolders->isChecked());
  EXPECT_EQ(Main().FileList().Entries(), (std::vector<std::string>{"Zeca - A.mp3"}));

  subfolders->trigger();
  const std::vector<std::string> tree = {"Zeca - A.mp3", "Chico/Chico - B.mp3", "Chico/Álbum/Chico - C.mp3"};
  EXPECT_EQ(Main().FileList().Entries(), tree);
  ASSERT_EQ(Main().FileListBox1->count(), 3);
  EXPECT_EQ(Main().FileListBox1->item(2)->text(), QStringLiteral("Chico/Álbum/Chico - C.mp3"));
  EXPECT_EQ(Main().SpeedButton3->toolTip(), QStringLiteral("Total de arquivos: 3"));

  ChooseNext(lists);
  Click(Main().SpeedButton1);
  EXPECT_EQ(ReadBytes(lists + "/TODOS.m3u"), music + "/Zeca - A.mp3\r\n" + music +
                                                 "/Chico/Chico - B.mp3\r\n" + music +
                                                 "/Chico/Álbum/Chico - C.mp3\r\n");
  EXPECT_EQ(ReadBytes(lists + "/Chico.m3u"),
            music + "/Chico/Chico - B.mp3\r\n" + music + "/Chico/Álbum/Chico - C.mp3\r\n");

  // A tool renames each file within its own folder, and the list follows.
  ShowTools();
  Click(Tools().SpeedButton1);  // "MAIÚSCULAS"
  EXPECT_EQ(Main().FileList().Entries(),
            (std::vector<std::string>{"ZECA - A.MP3", "Chico/CHICO - B.MP3", "Chico/Álbum/CHICO - C.MP3"}));
  EXPECT_TRUE(Dialogs().errors.empty());

  // A folder of the tree that cannot be read is told; unchecked, one folder again.
  std::filesystem::create_directories(music + "/Fechada");
  ASSERT_EQ(chmod(Dir().Str().c_str(), 0755), 0);
  ASSERT_EQ(chmod((music + "/Fechada").c_str(), 0311), 0);  // can be entered, not listed
  {
    TAsOtherUser other;
    if (other.Active()) {
      Main().IncludeSubfolders(false);
      Main().IncludeSubfolders(true);
      ASSERT_EQ(Dialogs().errors.size(), 1U);
      EXPECT_EQ(Dialogs().errors.back(), "1 pasta não pôde ser lida:\nFechada: acesso negado");
    }
  }
  chmod((music + "/Fechada").c_str(), 0755);
  subfolders->trigger();
  EXPECT_EQ(Main().FileList().Entries(), (std::vector<std::string>{"ZECA - A.MP3"}));
}

TEST_F(TGuiTest, MakeStopsSilently) {
  const std::string lists = Dir() / "Listas";
  std::filesystem::create_directories(lists);
  Open();
  Click(Main().SpeedButton1);  // empty list: no dialog
  EXPECT_TRUE(Dialogs().captions.empty());
  WriteBytes(Dir() / "a.mp3", "x");
  Main().RereadList();
  Click(Main().SpeedButton1);  // cancelled, no destination before
  EXPECT_EQ(Dialogs().captions.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(lists));
  EXPECT_TRUE(Main().SpeedButton1->isEnabled());
  // No "Path" before "Make": bare entries.
  ChooseNext(lists);
  Click(Main().SpeedButton1);
  EXPECT_EQ(ReadBytes(lists + "/TODOS.m3u"), "a.mp3\r\n");
}

TEST_F(TGuiTest, MakeShowsErrorBoxOnUnwritableDestination) {
  const std::string locked = Dir() / "locked";
  std::filesystem::create_directories(locked);
  // Root is refused by a read-only mount only; others by the folder's permissions.
  std::optional<TTmpfsMount> readOnly;
  if (geteuid() == 0) {
    readOnly.emplace(locked, "64k", true);
    if (!readOnly->Mounted()) {
      GTEST_SKIP() << "root without a read-only tmpfs mount, access cannot be denied here: "
                   << readOnly->SkipReason();
    }
  } else {
    std::filesystem::permissions(locked,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  WriteBytes(Dir() / "ABBA - Waterloo.mp3", "x");
  Open();
  ChooseNext(locked);
  Click(Main().SpeedButton1);
  EXPECT_EQ(Dialogs().errors, std::vector<std::string>({"Acesso negado: " + locked + "/TODOS.m3u."}));
  EXPECT_TRUE(Main().SpeedButton1->isEnabled());
  EXPECT_TRUE(std::filesystem::is_empty(locked));
}

// After every listing the list is as wide as its widest name: no row is cut short ("..."), and
// the scroll bar brings the end of every name into view, also when a batch made the names longer
// or shorter than those of the listing before.
TEST_F(TGuiTest, EveryNameCanBeScrolledIntoViewWhole) {
  // The widest name is not the last one.
  for (const char* name :
       {"Ana - Gelo.mp3", "Elis Regina - Como Nossos Pais (Ao Vivo no Teatro Bandeirantes 1976).mp3",
        "Zé - Só.mp3"}) {
    WriteBytes(Dir() / name, "x");
  }
  Open();
  ShowTools();
  QListWidget* list = Main().FileListBox1;
  const auto expectWhole = [&](const char* when) {
    SCOPED_TRACE(when);
    QCoreApplication::processEvents();  // the event loop lays the list out after a run
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (int i = 0; i < list->count(); ++i) {
      const QString text = list->item(i)->text();
      const int width = metrics.horizontalAdvance(text);
      widest = std::max(widest, width);
      EXPECT_GE(list->visualItemRect(list->item(i)).width(), width) << text.toStdString();
    }
    QScrollBar* bar = list->horizontalScrollBar();
    bar->setValue(bar->maximum());
    for (int i = 0; i < list->count(); ++i) {
      const QRect row = list->visualItemRect(list->item(i));
      EXPECT_LE(row.left() + metrics.horizontalAdvance(list->item(i)->text()), list->viewport()->width())
          << list->item(i)->text().toStdString();
    }
    // No room wasted: a list whose names fit needs no scrolling.
    EXPECT_EQ(bar->maximum() > 0, widest > list->viewport()->width());
    bar->setValue(0);
  };
  expectWhole("the first listing");
  Tools().Edit3->setText("Coletânea 2024 - ");
  Click(Tools().SpeedButton5);  // "Acrescentar antes"
  expectWhole("names made longer by a batch");
  Click(Tools().SpeedButton9);  // nothing to remove: the list is read again as it is
  expectWhole("the same names read again");
  for (const auto& entry : std::filesystem::directory_iterator(Dir().Path())) {
    std::filesystem::remove(entry.path());
  }
  WriteBytes(Dir() / "x.mp3", "x");
  Main().RereadList();
  expectWhole("short names again");
}

TEST_F(TGuiTest, ClosingTheMainWindowTakesTheToolsWindow) {
  Open();
  ShowTools();
  ASSERT_TRUE(Tools().isVisible());
  Tools().close();  // closing "egg" only hides it
  EXPECT_FALSE(Tools().isVisible());
  ShowTools();
  EXPECT_TRUE(Tools().isVisible());
  Main().close();
  EXPECT_FALSE(Tools().isVisible());
  EXPECT_FALSE(Main().isVisible());
}

TEST_F(TGuiTest, HelpTextShowsItsFourteenLinesUnbroken) {
  Open();
  Click(Main().SpeedButton2);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
  ASSERT_TRUE(Main().Memo1->isVisible());
  const QTextDocument* document = Main().Memo1->document();
  ASSERT_EQ(document->blockCount(), 14);
  const qreal room = Main().Memo1->viewport()->width() - 2 * document->documentMargin();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    SCOPED_TRACE("line " + std::to_string(block.blockNumber() + 1));
    ASSERT_NE(block.layout(), nullptr);
    EXPECT_EQ(block.layout()->lineCount(), 1);                      // one row on screen, not wrapped
    EXPECT_LE(block.layout()->lineAt(0).naturalTextWidth(), room);  // and seen whole
  }
  EXPECT_EQ(Main().Memo1->horizontalScrollBar()->maximum(), 0);
  EXPECT_GE(Main().Memo1->font().pixelSize(), 8);  // still readable
}

TEST_F(TGuiTest, HidingTheHelpTextNeverPutsTheFocusIntoTheMask) {
  Open();
  QApplication::setActiveWindow(&Main());
  Click(Main().SpeedButton2);
  QTest::mouseClick(Main().Memo1->viewport(), Qt::LeftButton);  // the user reads the help text
  ASSERT_EQ(QApplication::focusWidget(), Main().Memo1);
  Click(Main().SpeedButton2);  // hidden while it has the focus
  EXPECT_NE(QApplication::focusWidget(), Main().Edit2);
  QTest::mouseClick(Main().FileListBox1->viewport(), Qt::LeftButton);
  EXPECT_TRUE(Dialogs().captions.empty());

  // The user's own leaving of the mask box still runs "Path".
  QTest::mouseClick(Main().Edit2, Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), Main().Edit2);
  QTest::mouseClick(Main().FileListBox1->viewport(), Qt::LeftButton);
  EXPECT_EQ(Dialogs().captions, std::vector<std::string>{"Favor selecionar o diretório de origem."});
}
