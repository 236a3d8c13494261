// quarn-m3u: the main window "m3u" over the folder the program was started in, and the tools
// window "egg", created hidden.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "fsys/OpenFiles.h"
#include "gui/Dialogs.h"
#include "gui/MainWindow.h"
#include "gui/ToolsWindow.h"

namespace {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      return true;
    }
  }
  return false;
}

std::string StartFolder() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? std::string("/") : here.string();
}

}  // namespace

int main(int argc, char* argv[]) {
  RaiseOpenFileLimit();
  if (!HasDisplay()) {
    std::fputs("quarn-m3u: não há tela gráfica (DISPLAY); use quarn-m3u-cli --help.\n", stderr);
    return 1;
  }
  QApplication app(argc, argv);
  // The program's title names it; it is not the display name, which Qt would add to captions.
  QApplication::setApplicationName(QString::fromUtf8(ApplicationTitle));
  QGuiApplication::setDesktopFileName(QStringLiteral("quarn-m3u"));

  TFm3u mainWindow(StartFolder());
  TFm3uExtras toolsWindow(&mainWindow);
  mainWindow.show();
  return QApplication::exec();
}
