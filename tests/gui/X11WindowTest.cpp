// SPDX-License-Identifier: GPL-3.0-or-later
// The windows under a real X server with a window manager: where frames really stand, what the
// screen really shows during a run, hints of a window that is not active.

#include <QDir>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <functional>

#include "GuiFixture.h"
#include "gui/Look.h"
#include "gui/XServer.h"

namespace {

class TXWindowTest : public TGuiTest {
 protected:
  void SetUp() override {
    if (XServerForTests() == nullptr) {
      GTEST_SKIP() << "no X server with a window manager could start here: " << XServerFailure();
    }
    m_x = std::make_unique<TXClient>(XServerForTests()->Display());
    ASSERT_TRUE(m_x->Connected());
  }
  TXClient& X() { return *m_x; }

  static xcb_window_t Id(QWidget& window) { return static_cast<xcb_window_t>(window.winId()); }
  // The frame of `window` as the X server has it.
  QRect Frame(QWidget& window) {
    const TXClient::TRect r = X().FrameOf(Id(window));
    return QRect(r.x, r.y, r.width, r.height);
  }
  // Shows both windows and waits until the window manager has framed and placed them.
  void OpenBoth() {
    Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main()));
    ShowTools();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Tools()));
    ASSERT_TRUE(WaitForToolsBesideMain());
  }
  // The tools window, framed by the window manager, flush against the main window's right side,
  // tops aligned. (Before the window manager frames it, the bare window may stand anywhere.)
  bool ToolsBesideMain() {
    const QRect main = Frame(Main());
    const QRect tools = Frame(Tools());
    return tools.size() == QSize(328, 446) && tools.topLeft() == QPoint(main.x() + main.width(), main.y());
  }
  bool WaitForToolsBesideMain() {
    return QTest::qWaitFor([&] { return ToolsBesideMain(); }, 5000);
  }

 private:
  std::unique_ptr<TXClient> m_x;
};

bool IsYellow(const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() < 80; }

}  // namespace

TEST_F(TXWindowTest, ToolsWindowOpensBesideTheMainWindowWhoeverMovedIt) {
  OpenBoth();
  EXPECT_EQ(Frame(Main()).size(), QSize(328, 446));
  EXPECT_EQ(Frame(Tools()).size(), QSize(328, 446));
  struct TRow {
    const char* name;
    QPoint to;
    std::function<void(const QPoint&)> move;
  };
  const TRow rows[] = {
      {"xdotool windowmove: the client window moved",
       {100, 50},
       [this](const QPoint& p) { X().MoveLikeXdotool(Id(Main()), p.x(), p.y()); }},
      {"wmctrl -e: the window manager moves the frame",
       {300, 150},
       [this](const QPoint& p) { X().MoveLikeWmctrl(Id(Main()), p.x(), p.y()); }},
      {"the program's own move", {50, 60}, [this](const QPoint& p) { Main().move(p); }},
      {"xdotool again, a later opening",
       {200, 300},
       [this](const QPoint& p) { X().MoveLikeXdotool(Id(Main()), p.x(), p.y()); }},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    Tools().close();
    // Closed as a user closes it: by the time of the next "Egg" the window manager has let go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame(Tools()).size() != QSize(328, 446); }, 5000));
    const QRect before = Frame(Main());
    row.move(row.to);
    X().Sync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame(Main()) != before; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return OuterGeometry(&Main()) == Frame(Main()); }, 5000));
    ShowTools();
    EXPECT_TRUE(WaitForToolsBesideMain()) << "main " << Frame(Main()).x() << "," << Frame(Main()).y()
                                          << " tools " << Frame(Tools()).x() << "," << Frame(Tools()).y();
  }
}

TEST_F(TXWindowTest, CountDownPanelIsOnScreenWithoutTheEventLoop) {
  OpenBoth();
  ASSERT_TRUE(QTest::qWaitFor([&] { return OuterGeometry(&Tools()) == Frame(Tools()); }, 5000));
  QTest::qWait(100);  // the last expose painted
  for (const int n : {5, 4, 12345}) {
    SCOPED_TRACE(n);
    Tools().ShowRemaining(n);
    // What the X server shows now; the tools run does not return to the event loop.
    const QPoint at = Tools().ContagemP->mapToGlobal(QPoint(0, 0));
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 140, 50).toImage();
    ASSERT_EQ(shot.size(), QSize(140, 50));
    for (const QPoint p : {QPoint(2, 2), QPoint(137, 2), QPoint(2, 47), QPoint(137, 47)}) {
      EXPECT_EQ(shot.pixelColor(p), QColor(Qt::black)) << p.x() << "," << p.y();
    }
    EXPECT_EQ(shot.pixelColor(70, 0), QColor(128, 128, 128));
    EXPECT_EQ(shot.pixelColor(70, 49), QColor(Qt::white));
    bool yellow = false;
    for (int x = 0; x < 140 && !yellow; ++x) {
      for (int y = 0; y < 50 && !yellow; ++y) {
        yellow = IsYellow(shot.pixelColor(x, y));
      }
    }
    EXPECT_TRUE(yellow);
  }
  Tools().ShowRemaining(1);
  const QPoint at = Tools().ContagemP->mapToGlobal(QPoint(2, 2));
  const QImage gone = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage();
  EXPECT_NE(gone.pixelColor(0, 0), QColor(Qt::black));
}

TEST_F(TXWindowTest, HintsShowOverTheWindowThatIsNotActive) {
  OpenBoth();
  struct TRow {
    const char* name;
    QWidget* active;
    QWidget* under;  // the control the pointer rests on, in the other window
    QString hint;
  };
  const TRow rows[] = {
      {"v1 of the tools window, the main window active", &Main(), Tools().CheckBox1,
       "Salva a tag versão 1 - rodapé"},
      {"Path of the main window, the tools window active", &Tools(), Main().SpeedButton3,
       "Total de arquivos: 0"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    QToolTip::hideText();
    X().MovePointer(0, 0);
    X().Activate(Id(*row.active));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == row.active; }, 5000));
    const QPoint centre = row.under->mapToGlobal(row.under->rect().center());
    X().MovePointer(centre.x(), centre.y());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QToolTip::isVisible() && QToolTip::text() == row.hint; }, 5000));
    EXPECT_EQ(QApplication::activeWindow(), row.active);
  }
  QToolTip::hideText();
}

TEST_F(TXWindowTest, HelpTextShowsItsFourteenLinesUnbroken) {
  OpenBoth();
  Click(Main().SpeedButton2);
  // Once laid out, the box needs no scroll bar: the whole width is the text's.
  QPlainTextEdit* memo = Main().Memo1;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return memo->viewport()->width() == memo->width() - 2 * memo->frameWidth(); }, 5000));
  const QTextDocument* document = Main().Memo1->document();
  ASSERT_EQ(document->blockCount(), 14);
  const qreal room = Main().Memo1->viewport()->width() - 2 * document->documentMargin();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    SCOPED_TRACE("line " + std::to_string(block.blockNumber() + 1));
    ASSERT_NE(block.layout(), nullptr);
    EXPECT_EQ(block.layout()->lineCount(), 1);
    EXPECT_LE(block.layout()->lineAt(0).naturalTextWidth(), room);
  }
  EXPECT_EQ(Main().Memo1->horizontalScrollBar()->maximum(), 0);
}

TEST_F(TXWindowTest, RendersTheScreenDuringARun) {
  OpenBoth();
  Click(Main().SpeedButton2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return OuterGeometry(&Tools()) == Frame(Tools()); }, 5000));
  QTest::qWait(100);  // the help text painted
  Tools().ShowRemaining(27);
  // What the screen shows in the middle of a run, frames of the window manager included.
  const QRect both = Frame(Main()).united(Frame(Tools()));
  const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots/";
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(QGuiApplication::primaryScreen()
                  ->grabWindow(0, both.x(), both.y(), both.width(), both.height())
                  .save(folder + "x11-screen.png"));
}
