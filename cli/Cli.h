// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// quarn-m3u-cli: every action of the windows for scripts. The logic is here so tests can run it
// in-process; main() only calls RunCli.

#include <iosfwd>
#include <string>
#include <vector>

enum : int { kExitOk = 0, kExitFailures = 1, kExitUsage = 2 };

struct TCliIo {
  std::ostream& out;
  std::ostream& err;
  bool terminal = false;  // standard error is a terminal: progress lines may be shown
};

// `args` are the words after the program's name.
int RunCli(const std::vector<std::string>& args, TCliIo& io);

// The help text (Portuguese), printed by --help and after a usage error.
std::string CliHelpText();
