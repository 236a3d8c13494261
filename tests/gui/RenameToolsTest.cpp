// SPDX-License-Identifier: GPL-3.0-or-later
// The renaming buttons of the tools window, clicked over a real folder.

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QObject>
#include <filesystem>
#include <set>
#include <vector>

#include "GuiFixture.h"
#include "tests/core/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

// The count-down steps the tools window paints during a run (a step painted twice, as where the
// window system asks, counts once); records whether the watched button was enabled at each.
class TPaintWatch : public QObject {
 public:
  TPaintWatch(TFm3uExtras* window, QAbstractButton* button) : m_window(window), m_button(button) {
    m_window->installEventFilter(this);
  }
  ~TPaintWatch() override { m_window->removeEventFilter(this); }
  TPaintWatch(const TPaintWatch&) = delete;
  TPaintWatch& operator=(const TPaintWatch&) = delete;

  std::vector<bool> enabled;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_window && event->type() == QEvent::Paint) {
      const QString step = m_window->ContagemP->isVisible() ? m_window->ContagemT->text() : QString();
      if (enabled.empty() || step != m_step) {
        enabled.push_back(m_button->isEnabled());
      }
      m_step = step;
    }
    return false;
  }

 private:
  TFm3uExtras* m_window;
  QAbstractButton* m_button;
  QString m_step;
};

class RenameToolsWindow : public TGuiTest {
 protected:
  void OpenTools(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      WriteBytes(Dir() / name, name);
    }
    Open();
    ShowTools();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Tools()));  // so repaint() paints at once
  }
  std::vector<std::string> Listed() { return Main().FileList().Entries(); }
  std::set<std::string> OnDisk() {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(Dir().Path())) {
      names.insert(fs::relative(entry.path(), Dir().Path()).string());
    }
    return names;
  }
  // Clicks and returns, per ShowRemaining call, whether `button` was enabled. A programmatic
  // click: the mouse's press and release would add paints of their own.
  std::vector<bool> ClickWatched(QAbstractButton* button) {
    TPaintWatch watch(&Tools(), button);
    button->click();
    EXPECT_FALSE(Tools().ContagemP->isVisible());
    EXPECT_TRUE(button->isEnabled());
    return watch.enabled;
  }
};

const std::vector<bool> kDisabledThrice{false, false, false};

}  // namespace

TEST_F(RenameToolsWindow, CaseButtonsRenameAndRereadTheList) {
  OpenTools({"Canção.mp3", "b.mp3", "ZÉ RAMALHO - CHÃO DE GIZ.MP3"});
  EXPECT_EQ(ClickWatched(Tools().SpeedButton1), kDisabledThrice);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"B.MP3", "CANÇÃO.MP3", "ZÉ RAMALHO - CHÃO DE GIZ.MP3"}));

  EXPECT_EQ(ClickWatched(Tools().SpeedButton2), kDisabledThrice);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"b.mp3", "canção.mp3", "zé ramalho - chão de giz.mp3"}));

  EXPECT_EQ(ClickWatched(Tools().SpeedButton3), kDisabledThrice);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"B.mp3", "Canção.mp3", "Zé Ramalho - Chão De Giz.mp3"}));
  EXPECT_EQ(ReadBytes(Dir() / "Canção.mp3"), "Canção.mp3");
}

TEST_F(RenameToolsWindow, WordButtonsCheckTheirWords) {
  OpenTools({"mp3 mix.mp3", "a1.mp3", "a2.mp3"});
  Tools().Edit1->setText("mp3");
  Tools().Edit2->setText("MP3/");
  EXPECT_TRUE(ClickWatched(Tools().SpeedButton4).empty());  // refused: nothing, button free
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a1.mp3", "a2.mp3", "mp3 mix.mp3"}));

  Tools().Edit2->setText("MP3");
  EXPECT_EQ(ClickWatched(Tools().SpeedButton4), kDisabledThrice);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a1.MP3", "a2.MP3", "MP3 mix.mp3"}));

  // Two new names collide: the first wins, the second keeps its name.
  Tools().Edit1->setText("2");
  Tools().Edit2->setText("1");
  Click(Tools().SpeedButton4);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a1.MP3", "a2.MP3", "MP3 mix.mp3"}));

  Tools().Edit3->setText("Ação?");
  EXPECT_TRUE(ClickWatched(Tools().SpeedButton5).empty());
  Tools().Edit3->setText("01 ");
  EXPECT_EQ(ClickWatched(Tools().SpeedButton5), kDisabledThrice);
  EXPECT_EQ(OnDisk(), (std::set<std::string>{"01 a1.MP3", "01 a2.MP3", "01 MP3 mix.mp3"}));
}

TEST_F(RenameToolsWindow, RemoveAccentsSkipsFoldersSilently) {
  fs::create_directory(Dir() / "Pasta Ação.mp3");
  OpenTools({"Canção Ártico.mp3", "Crème.mp3"});
  EXPECT_EQ(ClickWatched(Tools().SpeedButton6), kDisabledThrice);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"[Pasta Ação.mp3]", "Cancao Artico.mp3", "Crème.mp3"}));
  EXPECT_TRUE(Dialogs().errors.empty());
}

// The right-click menu of "Remover Acentos" repairs garbled names instead; the layout keeps the
// button as it is.
TEST_F(RenameToolsWindow, RemoveAccentsMenuRepairsGarbledNames) {
  OpenTools({"CoraÃ§Ã£o.mp3", "Ãgua.mp3", "Jo\xE3o.mp3"});
  EXPECT_EQ(Tools().SpeedButton6->contextMenuPolicy(), Qt::CustomContextMenu);
  auto* menu = Tools().findChild<QMenu*>(QStringLiteral("AcentosMenu"));
  ASSERT_NE(menu, nullptr);
  auto* names = menu->findChild<QAction*>(QStringLiteral("ConsertarNomes"));
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(names->text(), QStringLiteral("Consertar acentos nos nomes"));
  names->trigger();
  EXPECT_EQ(OnDisk(), (std::set<std::string>{"Coração.mp3", "João.mp3", "Ãgua.mp3"}));
  EXPECT_TRUE(Dialogs().errors.empty());
  EXPECT_EQ(ReadBytes(Dir() / "João.mp3"), "Jo\xE3o.mp3");
}

// Beside it, "Consertar acentos nas tags": the tags' repair over the list with the count-down and
// the button disabled, only the garbled frames and fields written.
TEST_F(RenameToolsWindow, RemoveAccentsMenuRepairsGarbledTags) {
  const std::string right = Tag2(Text23("TIT2", "S\xE3o Paulo")) + AudioFrames(1);
  WriteBytes(Dir() / "a.mp3", Tag2(Text23("TIT2", "Cora\xC3\xA7\xC3\xA3o")) + AudioFrames(1));
  WriteBytes(Dir() / "b.mp3", right);
  WriteBytes(Dir() / "c.mp3", AudioFrames(1) + V1Block("M\xC3\xBAsica", "Jo\xE3o", ""));
  OpenTools({});
  auto* menu = Tools().findChild<QMenu*>(QStringLiteral("AcentosMenu"));
  ASSERT_NE(menu, nullptr);
  auto* tags = menu->findChild<QAction*>(QStringLiteral("ConsertarTags"));
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(tags->text(), QStringLiteral("Consertar acentos nas tags"));
  EXPECT_EQ(menu->actions().size(), 2);
  {
    TPaintWatch watch(&Tools(), Tools().SpeedButton6);
    tags->trigger();
    EXPECT_EQ(watch.enabled, kDisabledThrice);
  }
  EXPECT_FALSE(Tools().ContagemP->isVisible());
  EXPECT_TRUE(Tools().SpeedButton6->isEnabled());
  EXPECT_TRUE(Dialogs().errors.empty());
  // Written in place: the two bytes the title gave up go to the padding.
  EXPECT_EQ(ReadBytes(Dir() / "a.mp3"), Tag2(Text23("TIT2", "Cora\xE7\xE3o"), 66) + AudioFrames(1));
  EXPECT_EQ(ReadBytes(Dir() / "b.mp3"), right);
  EXPECT_EQ(ReadBytes(Dir() / "c.mp3"), AudioFrames(1) + V1Block("M\xFAsica", "Jo\xE3o", ""));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
}

TEST_F(RenameToolsWindow, NumberPrefixesShuffleAndGoAway) {
  OpenTools({"a.mp3", "b.mp3", "c.mp3"});
  // The draw counts down once per slot with the button enabled, then the renames with it disabled.
  EXPECT_EQ(ClickWatched(Tools().SpeedButton8), (std::vector<bool>{true, true, true, false, false, false}));
  std::set<std::string> prefixes;
  std::set<std::string> rest;
  for (const auto& entry : Listed()) {
    prefixes.insert(entry.substr(0, 5));
    rest.insert(entry.substr(5));
  }
  EXPECT_EQ(prefixes, (std::set<std::string>{"0001 ", "0002 ", "0003 "}));
  EXPECT_EQ(rest, (std::set<std::string>{"a.mp3", "b.mp3", "c.mp3"}));

  // A file the list does not hold yet shows after the re-read, untouched.
  WriteBytes(Dir() / "song.mp3", "x");
  EXPECT_EQ(ClickWatched(Tools().SpeedButton9), kDisabledThrice);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3", "song.mp3"}));
}

TEST_F(RenameToolsWindow, PerformerFoldersFollowTheMainSeparator) {
  OpenTools({"Banda X - Canção.mp3", "Jay-Z - Canção.mp3", "Sem separador.mp3", "Zé + Só.mp3"});
  // The button stays enabled during the run.
  EXPECT_EQ(ClickWatched(Tools().SpeedButton16), (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Sem separador.mp3", "Zé + Só.mp3"}));
  EXPECT_EQ(OnDisk(), (std::set<std::string>{"Banda X", "Banda X/Banda X - Canção.mp3", "Ja",
                                             "Ja/Jay-Z - Canção.mp3", "Sem separador.mp3", "Zé + Só.mp3"}));

  Main().Edit1->setText("+");
  Click(Tools().SpeedButton16);
  EXPECT_EQ(Listed(), std::vector<std::string>{"Sem separador.mp3"});
  EXPECT_EQ(OnDisk().count("Zé/Zé + Só.mp3"), 1U);
}

TEST_F(RenameToolsWindow, EmptyListDoesNothing) {
  OpenTools({});
  for (QAbstractButton* button : {static_cast<QAbstractButton*>(Tools().SpeedButton1),
                                  static_cast<QAbstractButton*>(Tools().SpeedButton8),
                                  static_cast<QAbstractButton*>(Tools().SpeedButton9),
                                  static_cast<QAbstractButton*>(Tools().SpeedButton16)}) {
    EXPECT_TRUE(ClickWatched(button).empty());
  }
  EXPECT_TRUE(OnDisk().empty());
}
