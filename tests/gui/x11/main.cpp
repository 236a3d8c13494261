// SPDX-License-Identifier: GPL-3.0-or-later
// The window tests that need a real X server and a window manager: a private Xvfb with openbox,
// started here before the application. Where none can start, every test skips and says why.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "gui/XServer.h"

int main(int argc, char* argv[]) {
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<TXServer> server;
  if (!GTEST_FLAG_GET(list_tests)) {
    server = std::make_unique<TXServer>();
  }
  if (server != nullptr && !server->Display().empty()) {
    qputenv("DISPLAY", server->Display().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    XServerForTests() = server.get();
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    XServerFailure() = server != nullptr ? server->Failure() : "not started";
  }
  int result = 0;
  {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  return result;
}
