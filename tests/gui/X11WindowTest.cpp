// SPDX-License-Identifier: GPL-3.0-or-later
// The windows under a real X server with a window manager: where frames really stand, what the
// screen really shows during a run, hints of a window that is not active.

#include <unistd.h>

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <functional>

#include "GuiFixture.h"
#include "gui/Look.h"
#include "gui/XServer.h"
#include "support/StateHome.h"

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

// What the X server shows now in `rect` of the screen.
QImage Screen(const QRect& rect) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
      .toImage();
}

// The share of the pixels of two pictures of one size that are the same.
double SameShare(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) {
    return 0;
  }
  long same = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      same += a.pixel(x, y) == b.pixel(x, y) ? 1 : 0;
    }
  }
  return static_cast<double>(same) / (a.width() * a.height());
}

QString ScreenshotFolder() {
  const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots/";
  QDir().mkpath(folder);
  return folder;
}

// The real boxes of the program, the question answered "Sim" as a user's click would, once the
// box stands framed on the screen. The answer returns once the window manager has taken the
// box's frame away, as it does in its own time, so that the run begins with the screen as a
// user sees it then. The message box after the run is not shown: `informed` runs in its place.
class TAnsweringDialogs : public TQtDialogs {
 public:
  explicit TAnsweringDialogs(TXClient& x) : m_x(x) {}

  std::function<void()> informed;
  QRect boxPlace;   // where the question box stood, frame included
  QImage boxShown;  // the screen there while it stood

  bool Ask(QWidget* parent, const std::string& text) override {
    xcb_window_t frame = 0;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !QTest::qWaitForWindowExposed(box)) {
        return;
      }
      const xcb_window_t id = static_cast<xcb_window_t>(box->winId());
      // Framed and placed; the box is answered all the same after a while.
      static_cast<void>(
          QTest::qWaitFor([&] { return m_x.TopOf(id) != id && OuterGeometry(box) == Place(id); }, 5000));
      QTest::qWait(100);  // the last expose painted
      frame = m_x.TopOf(id);
      boxPlace = Place(id);
      boxShown = Screen(boxPlace);
      box->button(QMessageBox::Yes)->click();
    });
    const bool yes = TM3uDialogs::Ask(parent, text);
    for (int i = 0; i < 500 && frame != 0 && m_x.IsViewable(frame); ++i) {
      usleep(10000);  // not Qt's event loop: the program is in the handler of the key
    }
    return yes;
  }
  void Inform(QWidget*, const std::string&) override {
    if (informed) {
      informed();
    }
  }

 private:
  QRect Place(xcb_window_t id) const {
    const TXClient::TRect r = m_x.FrameOf(id);
    return {r.x, r.y, r.width, r.height};
  }

  TXClient& m_x;
};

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

// "Egg" places the tools window beside the main window every time, also when it is open already,
// and keeps it wholly on the screen: on the main window's left where the right has no room.
TEST_F(TXWindowTest, EggPlacesTheOpenToolsWindowAndKeepsItOnTheScreen) {
  OpenBoth();
  const QRect screen(0, 0, 1280, 1024);  // the Xvfb screen
  struct TRow {
    const char* name;
    QPoint to;
    bool left;  // the tools window on the main window's left
  };
  const TRow rows[] = {
      {"moved by the window manager, the tools window open", {150, 120}, false},
      {"near the right edge of the screen", {1280 - 400, 200}, true},
      {"back with room on the right", {60, 80}, false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Tools().isVisible());
    const QRect before = Frame(Main());
    X().MoveLikeWmctrl(Id(Main()), row.to.x(), row.to.y());
    X().Sync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frame(Main()) != before; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return OuterGeometry(&Main()) == Frame(Main()); }, 5000));
    ShowTools();
    const auto placed = [&] {
      const QRect main = Frame(Main());
      const QPoint expected =
          row.left ? QPoint(main.x() - 328, main.y()) : QPoint(main.x() + main.width(), main.y());
      return Frame(Tools()).topLeft() == expected;
    };
    EXPECT_TRUE(QTest::qWaitFor(placed, 5000))
        << "main " << Frame(Main()).x() << "," << Frame(Main()).y() << " tools " << Frame(Tools()).x() << ","
        << Frame(Tools()).y();
    EXPECT_TRUE(screen.contains(Frame(Tools())));
    if (row.left) {
      QTest::qWait(100);  // the last expose painted
      EXPECT_TRUE(Screen(Frame(Main()).united(Frame(Tools()))).save(ScreenshotFolder() + "x11-egg-left.png"));
    }
  }
}

// The question box of Ctrl+Z is gone from the screen while the undo counts down: the window under
// it is painted again during the run, not left showing the box until the run's end.
TEST_F(TXWindowTest, QuestionBoxIsGoneFromTheScreenDuringTheUndo) {
  TTempDir state;
  TStateHome home(state.Str());
  for (int i = 0; i < 60; ++i) {
    WriteBytes(Dir() / ("faixa " + std::to_string(100 + i) + ".mp3"), "x");
  }
  auto boxes = std::make_unique<TAnsweringDialogs>(X());
  TAnsweringDialogs& dialogs = *boxes;
  TFm3u main(Dir().Str(), std::move(boxes));
  TFm3uExtras tools(&main);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  QTest::mouseClick(main.SpeedButton4, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tools));
  QTest::mouseClick(tools.SpeedButton1, Qt::LeftButton);  // "MAIÚSCULAS"
  ASSERT_EQ(main.FileList().Entry(0), "FAIXA 100.MP3");
  ASSERT_TRUE(QTest::qWaitFor([&] { return OuterGeometry(&tools) == Frame(tools); }, 5000));
  QTest::qWait(100);  // the last expose painted

  QImage atTheEnd;  // the screen where the box stood, when the undo has run to its end
  dialogs.informed = [&] {
    atTheEnd = Screen(dialogs.boxPlace);
    EXPECT_TRUE(Screen(Frame(main).united(Frame(tools))).save(ScreenshotFolder() + "x11-undo.png"));
  };
  QApplication::setActiveWindow(&main);
  QTest::keyClick(&main, Qt::Key_Z, Qt::ControlModifier);
  ASSERT_FALSE(dialogs.boxShown.isNull());
  ASSERT_FALSE(atTheEnd.isNull());
  EXPECT_EQ(main.FileList().Entry(0), "faixa 100.mp3");  // taken back
  dialogs.boxShown.save(ScreenshotFolder() + "x11-undo-box.png");
  // What stood there is painted over: little of the box is left (the same grey may remain).
  EXPECT_LT(SameShare(dialogs.boxShown, atTheEnd), 0.5);
}

// Under a real window manager too, every name of the list can be brought into view whole after a
// batch made some longer than the widest of the listing before.
TEST_F(TXWindowTest, TheListScrollsToTheEndOfItsWidestName) {
  for (const char* name :
       {"ABBA - Waterloo.mp3", "Elis Regina - Como Nossos Pais (Ao Vivo no Teatro Bandeirantes 1976).mp3",
        "Zé Ramalho - Chão de Giz.mp3"}) {
    WriteBytes(Dir() / name, "x");
  }
  OpenBoth();
  Tools().Edit3->setText("Coletânea 2024 - ");
  Click(Tools().SpeedButton5);  // "Acrescentar antes"
  QListWidget* list = Main().FileListBox1;
  const QFontMetrics metrics(list->font());
  int widest = 0;
  for (int i = 0; i < list->count(); ++i) {
    widest = std::max(widest, metrics.horizontalAdvance(list->item(i)->text()));
  }
  // Laid out anew by the event loop once the run has ended.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->visualItemRect(list->item(0)).width() >= widest; }, 5000));
  QScrollBar* bar = list->horizontalScrollBar();
  bar->setValue(bar->maximum());
  for (int i = 0; i < list->count(); ++i) {
    const QRect row = list->visualItemRect(list->item(i));
    SCOPED_TRACE(list->item(i)->text().toStdString());
    EXPECT_GE(row.width(), metrics.horizontalAdvance(list->item(i)->text()));
    EXPECT_LE(row.left() + metrics.horizontalAdvance(list->item(i)->text()), list->viewport()->width());
  }
  QTest::qWait(100);  // painted at the end of the names
  EXPECT_TRUE(Screen(Frame(Main())).save(ScreenshotFolder() + "x11-list-end.png"));
}
