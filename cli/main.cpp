// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <iostream>

#include "cli/Cli.h"
#include "fsys/OpenFiles.h"

int main(int argc, char** argv) {
  RaiseOpenFileLimit();
  // The arguments skip argv[0]; the third field tells whether standard error is a terminal.
  TCliIo io{std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
  return RunCli(std::vector<std::string>(argv + 1, argv + argc), io);
}
