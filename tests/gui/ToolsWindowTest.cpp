// SPDX-License-Identifier: GPL-3.0-or-later
// The tools window "egg": its controls, its placement beside the main window, the count-down.

#include <QScreen>
#include <QToolTip>

#include "GuiFixture.h"

// "Egg" puts the tools window beside the main window wherever that stands, also when the tools
// window is shown already, and never off the screen that holds the main window.
TEST_F(TGuiTest, EggPlacesToolsWindowBesideTheMainWindow) {
  // The tools window starts hidden and is placed only when shown.
  Open();
  EXPECT_FALSE(Tools().isVisible());  // created hidden
  const QRect screen = Main().screen()->availableGeometry();
  // 328 is the tools window's frame width, as ControlsOfTheToolsWindow checks.
  const int w = 328;
  struct TRow {
    const char* name;
    QPoint main;
    QPoint tools;
    bool hideFirst;
  };
  // On the right the tools window stands 328 pixels right of the main window's x (100 gives 428);
  // on the left, w pixels left of it. When low, its bottom lands on the screen's bottom (446 is
  // its frame height).
  const TRow rows[] = {
      {"the first time: at its right side, tops aligned", {100, 50}, {428, 50}, false},
      {"moved while the tools window is shown", {50, 80}, {378, 80}, false},
      {"hidden and shown again", {60, 60}, {388, 60}, true},
      {"no room on the right: at its left side",
       {screen.right() + 1 - w - 100, 40},
       {screen.right() + 1 - 2 * w - 100, 40},
       false},
      {"low on the screen: raised into it",
       {100, screen.bottom() - 100},
       {428, screen.bottom() + 1 - 446},
       false},
      {"half off the screen on the right: at its left side, inside",
       {screen.right() + 1 - 100, 40},
       {screen.right() + 1 - 100 - w, 40},
       false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.hideFirst) {
      // Closing hides it, so the next show places it again.
      Tools().close();
    }
    Main().move(row.main);
    ShowTools();
    ASSERT_TRUE(Tools().isVisible());
    EXPECT_EQ(Tools().frameGeometry().topLeft(), row.tools);
    // Every placement stays inside the available area of the main window's screen.
    EXPECT_TRUE(screen.contains(Tools().frameGeometry()));
  }
}

// Counts of 2 or more show the panel with the number; 1, 0 and -1 hide it. Before any call it is
// hidden and reads "Aguarde".
TEST_F(TGuiTest, ShowRemainingCountsDown) {
  Open();
  ShowTools();
  EXPECT_FALSE(Tools().ContagemP->isVisible());
  EXPECT_EQ(Tools().ContagemT->text(), "Aguarde");
  struct TRow {
    int n;
    bool shown;
    QString text;
  };
  const TRow rows[] = {{5, true, "5"}, {2, true, "2"}, {12345, true, "12345"},
                       {1, false, ""}, {0, false, ""}, {-1, false, ""}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.n);
    Tools().ShowRemaining(row.n);
    EXPECT_EQ(Tools().ContagemP->isVisible(), row.shown);
    if (row.shown) {
      EXPECT_EQ(Tools().ContagemT->text(), row.text);
      // The panel lies above the buttons it overlaps.
      const QPoint centre = Tools().ContagemP->geometry().center();
      // childAt returns the topmost child at that point, so the panel or its label must lie above
      // the buttons it overlaps.
      QWidget* top = Tools().Panel1->childAt(centre);
      EXPECT_TRUE(top == Tools().ContagemP || top == Tools().ContagemT);
    }
  }
}

TEST_F(TGuiTest, CountDownIsPaintedWithoutTheEventLoop) {
  Open();
  ShowTools();
  Tools().ShowRemaining(7);
  // What the window shows now (grab paints like repaint): the yellow number on black.
  const QImage shot = Tools().ContagemP->grab().toImage();
  bool yellow = false;
  for (int y = 0; y < shot.height() && !yellow; ++y) {
    for (int x = 0; x < shot.width() && !yellow; ++x) {
      const QColor c = shot.pixelColor(x, y);
      // Any pixel with red and green above 200 and blue below 80 counts as yellow; the scan stops
      // at the first one.
      yellow = c.red() > 200 && c.green() > 200 && c.blue() < 80;
    }
  }
  EXPECT_TRUE(yellow);
  EXPECT_EQ(shot.pixelColor(3, 3), QColor(Qt::black));
  EXPECT_TRUE(Tools().ContagemT->font().bold());
  EXPECT_EQ(Tools().ContagemT->font().pixelSize(), 24);
  EXPECT_EQ(Tools().ContagemT->alignment(), Qt::AlignCenter);
}

TEST_F(TGuiTest, ControlsOfTheToolsWindow) {
  Open();
  ShowTools();
  EXPECT_EQ(Tools().windowTitle(), "egg");
  // The frame is 328x446; the resize below sets the client area the expected places are measured
  // in.
  EXPECT_EQ(Tools().frameGeometry().size(), QSize(328, 446));
  EXPECT_TRUE(Tools().windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(Tools().windowFlags() & Qt::WindowMaximizeButtonHint);
  Tools().resize(320, 412);  // the layout's client area

  struct TButtonRow {
    QToolButton* button;
    QString caption;
    QString hint;
    QRect place;
    bool picture;
  };
  TFm3uExtras& t = Tools();
  const TButtonRow buttons[] = {
      {t.SpeedButton1, "MAIÚSCULAS", "Coloca todas as letras maiúsculas.", {10, 10, 150, 50}, true},
      {t.SpeedButton2, "minúsculas", "Coloca todas as letras minúsculas.", {10, 60, 150, 50}, true},
      {t.SpeedButton3,
       "Maiúsculas e Minúsculas",
       "Coloca a inicial maiúscula e as outras minúsculas",
       {10, 110, 150, 50},
       true},
      {t.SpeedButton4, "Substituir", "Substitui a palavra anterior pela nova.", {160, 60, 150, 50}, true},
      {t.SpeedButton5,
       "Acrescentar antes",
       "Acrescenta uma palavra antes do nome.",
       {160, 160, 150, 50},
       true},
      {t.SpeedButton6,
       "Remover Acentos",
       "Remove todos os acentos, cedilhas, etc.",
       {10, 160, 150, 50},
       true},
      {t.SpeedButton8,
       "Gerar 0000 antes",
       "ATENÇÃO! Gerar número aleatório sem repetição de 0001 à 9999.",
       {10, 310, 150, 50},
       true},
      {t.SpeedButton9,
       "Apagar 0000 antes",
       "ATENÇÃO! Apaga os números aleatório gerados.",
       {160, 310, 150, 50},
       true},
      {t.SpeedButton11,
       "Salvar Tag",
       "Salva as tags na música com o CANTOR - ALBUM - TÍTULO - NR MÚSICA, de acordo com o nome das músicas.",
       {60, 210, 100, 50},
       true},
      {t.SpeedButton10, "Ver Tag", "Salva as tags em um arquivo tag.txt.", {160, 210, 150, 50}, true},
      {t.SpeedButton7, "Renomear", "Renomeia arquivo com nome da tag.", {160, 260, 150, 50}, true},
      {t.SpeedButton16,
       "Criar diretórios e mover",
       "Criar diretórios por artista e mover, pelo nome do arquivo.",
       {10, 360, 150, 50},
       true},
      {t.SpeedButton17, "Comparar Tags", "Comparar Tags duplicadas dos arquivos.", {210, 360, 100, 50}, true},
      // Frame buttons: no caption, no hint, no handler.
      {t.SpeedButton15, "", "", {160, 10, 150, 50}, false},
      {t.SpeedButton14, "", "", {160, 110, 150, 50}, false},
      {t.SpeedButton12, "", "", {10, 210, 50, 50}, true},
      {t.SpeedButton13, "", "", {10, 260, 150, 50}, true},
      {t.SpeedButton18, "", "", {160, 360, 50, 50}, true},
  };
  for (const TButtonRow& row : buttons) {
    SCOPED_TRACE(row.caption.toStdString() + " at " + std::to_string(row.place.x()) + "," +
                 std::to_string(row.place.y()));
    EXPECT_EQ(row.button->text(), row.caption);
    EXPECT_EQ(row.button->toolTip(), row.hint);
    EXPECT_EQ(row.button->geometry(), row.place);
    EXPECT_EQ(!row.button->icon().isNull(), row.picture);
    EXPECT_TRUE(row.button->autoRaise());
    EXPECT_EQ(row.button->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(row.button->font().bold());
    EXPECT_EQ(row.button->palette().color(QPalette::ButtonText), QColor(Qt::blue));
    // The whole caption shows: no ellipsis.
    EXPECT_LE(QFontMetrics(row.button->font()).horizontalAdvance(row.caption), row.place.width() - 6);
  }

  struct TBoxRow {
    QCheckBox* box;
    QString caption;
    QString hint;
    QRect place;
  };
  const TBoxRow boxes[] = {
      {t.CheckBox1, "v1", "Salva a tag versão 1 - rodapé", {15, 212, 37, 17}},
      {t.CheckBox2, "v2", "Salva a tag versão 2 - cabeçalho", {15, 240, 37, 17}},
      {t.CheckBox3, "Artista", "", {15, 262, 61, 17}},
      {t.CheckBox4, "Álbum", "", {15, 278, 61, 13}},
      {t.CheckBox5, "Título", "", {15, 291, 61, 17}},
      {t.CheckBox6, "v1", "Salva a tag versão 1 - rodapé", {165, 362, 37, 17}},
      {t.CheckBox7, "v2", "Salva a tag versão 2 - cabeçalho", {165, 390, 37, 17}},
  };
  for (const TBoxRow& row : boxes) {
    SCOPED_TRACE(row.caption.toStdString() + " " + std::to_string(row.place.y()));
    EXPECT_EQ(row.box->text(), row.caption);
    EXPECT_EQ(row.box->toolTip(), row.hint);
    EXPECT_EQ(row.box->geometry(), row.place);
    // Every box starts checked.
    EXPECT_TRUE(row.box->isChecked());
    EXPECT_TRUE(row.box->font().bold());
  }

  struct TWordRow {
    QLineEdit* edit;
    QString hint;
    QRect place;
  };
  const TWordRow words[] = {
      {t.Edit1, "Palavra anterior, sensível a maiúsculas e minúsculas", {170, 13, 130, 21}},
      {t.Edit2, "Palavra nova", {170, 34, 130, 21}},
      {t.Edit3, "Palavra a acrescentar", {170, 125, 130, 21}},
  };
  for (const TWordRow& row : words) {
    SCOPED_TRACE(row.hint.toStdString());
    EXPECT_TRUE(row.edit->text().isEmpty());
    EXPECT_EQ(row.edit->toolTip(), row.hint);
    EXPECT_EQ(row.edit->geometry(), row.place);
    // 32767 is QLineEdit's default maxLength.
    EXPECT_EQ(row.edit->maxLength(), 32767);  // no limit, no case change
  }
  // Typed text stays as typed, with no case change.
  QTest::keyClicks(t.Edit1, "abc");
  EXPECT_EQ(t.Edit1->text(), "abc");

  EXPECT_EQ(t.ContagemP->geometry(), QRect(90, 184, 140, 50));
  EXPECT_EQ(t.ContagemT->geometry(), QRect(7, 10, 126, 30));
  // The count-down panel is not anchored: at 420x512 its centre follows the window's centre within
  // 2 and 5 pixels, while SpeedButton17 keeps its fixed place.
  t.resize(420, 512);  // not anchored: stays centred
  EXPECT_NEAR(t.ContagemP->geometry().center().x(), t.width() / 2, 2);
  EXPECT_NEAR(t.ContagemP->geometry().center().y(), t.height() / 2, 5);
  EXPECT_EQ(t.SpeedButton17->geometry(), QRect(210, 360, 100, 50));
}

TEST_F(TGuiTest, ToolsWindowReachesTheMainWindow) {
  WriteBytes(Dir() / "b.mp3", "x");
  WriteBytes(Dir() / "a.mp3", "x");
  Open();
  // ListInput gives the list's folder and its entries in list order: b.mp3 was written first but
  // comes second.
  TToolInput input = Tools().ListInput();
  EXPECT_EQ(input.folder, Dir().Str());
  EXPECT_EQ(input.entries, std::vector<std::string>({"a.mp3", "b.mp3"}));
  EXPECT_EQ(Tools().SeparatorText(), "-");
  // The source folder stays empty until one is chosen through "Path".
  EXPECT_EQ(Tools().SourceDir(), "");
  ChoosePath(Dir().Str());
  EXPECT_EQ(Tools().SourceDir(), Dir().Str());

  WriteBytes(Dir() / "c.mp3", "x");
  // A reread from the tools window updates the main window's list and its count hint.
  Tools().RereadList();
  EXPECT_EQ(Main().FileListBox1->count(), 3);
  EXPECT_EQ(Main().SpeedButton3->toolTip(), "Total de arquivos: 3");  // every listing counts
}

TEST_F(TGuiTest, CountDownPanelIsBlackInALoweredBevel) {
  Open();
  ShowTools();
  Tools().ShowRemaining(27);
  const QImage shot = Tools().ContagemP->grab().toImage();
  // 140x50 matches the panel geometry checked in ControlsOfTheToolsWindow.
  ASSERT_EQ(shot.size(), QSize(140, 50));
  const QColor shadow(128, 128, 128);
  // Lowered: the shadow on top and left, the highlight on bottom and right.
  EXPECT_EQ(shot.pixelColor(70, 0), shadow);
  EXPECT_EQ(shot.pixelColor(0, 25), shadow);
  EXPECT_EQ(shot.pixelColor(70, 49), QColor(Qt::white));
  EXPECT_EQ(shot.pixelColor(139, 25), QColor(Qt::white));
  // Black all over inside, beyond the number's strip too.
  for (const QPoint p : {QPoint(2, 2), QPoint(137, 2), QPoint(2, 47), QPoint(137, 47), QPoint(70, 5)}) {
    EXPECT_EQ(shot.pixelColor(p), QColor(Qt::black)) << p.x() << "," << p.y();
  }
}

TEST_F(TGuiTest, HintsShowInTheWindowThatIsNotActive) {
  Open();
  ShowTools();
  struct TRow {
    const char* name;
    QWidget* active;
    QWidget* under;  // the control the pointer rests on, in the other window
    QString hint;
  };
  const TRow rows[] = {
      {"v1 of the tools window, the main window active", &Main(), Tools().CheckBox1,
       "Salva a tag versão 1 - rodapé"},
      {"the mask box, the tools window active", &Tools(), Main().Edit2, "Máscara"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Hides any tooltip first, so one left from an earlier row cannot satisfy the wait.
    QToolTip::hideText();
    QApplication::setActiveWindow(row.active);
    // The control must be in the window that is not active.
    ASSERT_NE(QApplication::activeWindow(), row.under->window());
    QTest::mouseMove(row.under, row.under->rect().center());
    // Polls for up to 5 seconds until the expected tip is shown.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QToolTip::isVisible() && QToolTip::text() == row.hint; }, 5000));
  }
  QToolTip::hideText();
}
