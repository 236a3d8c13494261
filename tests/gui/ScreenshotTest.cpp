// Pictures of both windows (offscreen rendering) under the build folder, to look at.

#include <QDir>
#include <QPixmap>

#include "GuiFixture.h"

TEST_F(TGuiTest, RendersBothWindows) {
  for (const char* name :
       {"ABBA - Waterloo.mp3", "Queen - Bohemian Rhapsody.mp3", "Zé Ramalho - Chão de Giz.mp3"}) {
    WriteBytes(Dir() / name, "x");
  }
  Open();
  ShowTools();
  Tools().ShowRemaining(27);
  // build/screenshots, beside build/tests where the test program lives.
  const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots/";
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(Main().grab().save(folder + "m3u.png"));
  EXPECT_TRUE(Tools().grab().save(folder + "egg.png"));
  Click(Main().SpeedButton2);
  EXPECT_TRUE(Main().grab().save(folder + "m3u-help.png"));
}
