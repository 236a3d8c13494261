// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of both windows and the folder dialog (offscreen rendering) under the build folder,
// to look at: the count-down showing a number, the help text shown.

#include <QDir>
#include <QPixmap>
#include <filesystem>

#include "GuiFixture.h"
#include "gui/FolderDialog.h"

TEST_F(TGuiTest, RendersBothWindows) {
  for (const char* name :
       {"ABBA - Waterloo.mp3", "Queen - Bohemian Rhapsody.mp3", "Zé Ramalho - Chão de Giz.mp3"}) {
    WriteBytes(Dir() / name, "x");
  }
  std::filesystem::create_directories(Dir() / "Jos\xE9 Ramalho");  // a Windows-1252 folder name
  std::filesystem::create_directories(Dir() / "Música");
  Open();
  ShowTools();
  Tools().ShowRemaining(27);
  // build/screenshots, beside build/tests where the test program lives.
  const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots/";
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(Main().grab().save(folder + "m3u.png"));
  EXPECT_TRUE(Tools().grab().save(folder + "egg.png"));
  Click(Main().SpeedButton2);
  QCoreApplication::processEvents();  // the help text laid out, as the event loop would
  EXPECT_TRUE(Main().grab().save(folder + "m3u-help.png"));
  TFolderDialog dialog(&Main(), "Favor selecionar o diretório de origem.", Dir() / "Jos\xE9 Ramalho", "");
  dialog.show();
  EXPECT_TRUE(dialog.grab().save(folder + "pasta.png"));
}
