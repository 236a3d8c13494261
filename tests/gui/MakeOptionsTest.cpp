// SPDX-License-Identifier: GPL-3.0-or-later
// The menu of "Make": a right-click opens it, its check items start unchecked, "Make" uses them,
// and the window's layout stays as it was.

#include <QAction>
#include <QMenu>
#include <filesystem>

#include "GuiFixture.h"
#include "gui/MakeOptions.h"
#include "support/MpegFrames.h"

namespace {

class MakeOptionsWindow : public TGuiTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(m_music);
    std::filesystem::create_directories(m_lists);
    // Three seconds of MPEG-1 layer III at 128 kbit/s, 48 kHz.
    WriteBytes(m_music + "/ABBA - Waterloo.mp3", MpegFrames(TFrameSpec{}, 125));
    Open();
    ChoosePath(m_music);
  }

  TMakeOptions& Options() { return TMakeOptions::Of(Main().SpeedButton1); }

  // Through the window system, as a mouse does: the window turns the right button into a
  // context-menu request.
  void RightClickMake() {
    const QPoint inWindow = Main().SpeedButton1->mapTo(&Main(), QPoint(20, 20));
    QTest::mouseClick(Main().windowHandle(), Qt::RightButton, Qt::NoModifier, inWindow);
  }

  void Make() {
    ChooseNext(m_lists);
    Click(Main().SpeedButton1);
  }

  const std::string m_music = Dir() / "Música";
  const std::string m_lists = Dir() / "Listas";
};

}  // namespace

TEST_F(MakeOptionsWindow, RightClickOpensTheMenuOfUncheckedItems) {
  const QRect place = Main().SpeedButton1->geometry();
  const QSize size = Main().size();
  const auto children = Main().findChildren<QWidget*>().size();
  RightClickMake();
  ASSERT_TRUE(Options().Menu->isVisible());
  EXPECT_EQ(Dialogs().captions.size(), 1u);  // only "Path": a right-click makes no lists
  QStringList captions;
  for (const QAction* item : Options().Menu->actions()) {
    if (item->isSeparator()) {
      continue;
    }
    captions << item->text();
    EXPECT_TRUE(item->isCheckable()) << item->text().toStdString();
    EXPECT_FALSE(item->isChecked()) << item->text().toStdString();
  }
  EXPECT_EQ(captions, QStringList({"Caminhos relativos", "Barra invertida (\\)", "Lista estendida (#EXTINF)",
                                   "Texto UTF-8 (.m3u8)", "Texto Windows-1252", "Verificar as listas"}));
  Options().Menu->hide();
  // The window's layout does not change: the menu is no control of it.
  EXPECT_EQ(Main().SpeedButton1->geometry(), place);
  EXPECT_EQ(Main().size(), size);
  EXPECT_EQ(Main().findChildren<QWidget*>().size(), children);
  EXPECT_EQ(Main().SpeedButton1->text(), "Make");
}

TEST_F(MakeOptionsWindow, MakeUsesTheCheckedItems) {
  Make();  // nothing checked: the plain list
  EXPECT_EQ(ReadBytes(m_lists + "/TODOS.m3u"), m_music + "/ABBA - Waterloo.mp3\r\n");

  RightClickMake();
  Options().Relative->trigger();
  RightClickMake();
  Options().Extended->trigger();
  RightClickMake();
  Options().Utf8->trigger();
  Make();
  EXPECT_EQ(ReadBytes(m_lists + "/TODOS.m3u8"),
            "#EXTM3U\r\n#EXTINF:3,ABBA - Waterloo\r\n../Música/ABBA - Waterloo.mp3\r\n");
  EXPECT_TRUE(Dialogs().errors.empty());

  // The two encodings exclude each other; unchecking leaves the names' bytes as they are.
  Options().Windows1252->trigger();
  EXPECT_FALSE(Options().Utf8->isChecked());
  Options().Windows1252->trigger();
  EXPECT_FALSE(Options().Windows1252->isChecked());
  Options().Backslash->trigger();
  Options().Extended->trigger();
  Make();
  EXPECT_EQ(ReadBytes(m_lists + "/TODOS.m3u"), "..\\Música\\ABBA - Waterloo.mp3\r\n");
}

TEST_F(MakeOptionsWindow, VerifyShowsTheLinesThatNameNoFile) {
  WriteBytes(m_music + "/Ωmega - Fim.mp3", "x");
  Main().RereadList();
  Options().Windows1252->trigger();
  Options().Verify->trigger();
  Make();
  ASSERT_EQ(Dialogs().errors.size(), 1u);
  EXPECT_EQ(Dialogs().errors[0], "2 linhas das listas não levam a um arquivo:\n" + m_lists +
                                     "/TODOS.m3u: " + m_music + "/?mega - Fim.mp3\n" + m_lists +
                                     "/Ωmega.m3u: " + m_music + "/?mega - Fim.mp3");
  // With every line resolving there is no box.
  std::filesystem::remove(m_music + "/Ωmega - Fim.mp3");
  Main().RereadList();
  Make();
  EXPECT_EQ(Dialogs().errors.size(), 1u);
}
