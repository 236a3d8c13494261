// SPDX-License-Identifier: GPL-3.0-or-later
// quarn-m3u: the main window "m3u" over the folder the program was started in, or the one its
// command line names, and the tools window "egg", created hidden.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/VersionNotice.h"
#include "fsys/OpenFiles.h"
#include "gui/Dialogs.h"
#include "gui/MainWindow.h"
#include "gui/StartArgs.h"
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
  const TStartArgs start = ParseStartArgs(std::vector<std::string>(argv + 1, argv + argc));
  switch (start.action) {
    case TStartArgs::TAction::Help:
      std::fputs(StartHelpText().c_str(), stdout);
      return 0;
    case TStartArgs::TAction::Version:
      std::fputs(VersionNotice("quarn-m3u", QUARN_VERSION).c_str(), stdout);
      return 0;
    case TStartArgs::TAction::Error:
      std::fprintf(stderr, "quarn-m3u: %s\n", start.error.c_str());
      if (start.code == 2) {
        std::fputs("Use \"quarn-m3u --help\" para ver o uso.\n", stderr);
      }
      return start.code;
    case TStartArgs::TAction::Open:
      break;
  }
  RaiseOpenFileLimit();
  if (!HasDisplay()) {
    std::fputs("quarn-m3u: não há tela gráfica (DISPLAY); use quarn-m3u-cli --help.\n", stderr);
    return 1;
  }
  // The command line is the program's own: Qt is given none of it.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  // The program's title names it; it is not the display name, which Qt would add to captions.
  QApplication::setApplicationName(QString::fromUtf8(ApplicationTitle));
  QGuiApplication::setDesktopFileName(QStringLiteral("quarn-m3u"));

  TFm3u mainWindow(start.folder.empty() ? StartFolder() : start.folder);
  if (!start.folder.empty()) {
    mainWindow.OpenFolder(start.folder);
  }
  TFm3uExtras toolsWindow(&mainWindow);
  mainWindow.show();
  return QApplication::exec();
}
