// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of quarn-m3u: its help, its version, or the folder the main window opens.
// Read before Qt starts, so that --help and --version need no display.

#include <string>
#include <vector>

struct TStartArgs {
  enum class TAction { Open, Help, Version, Error };
  TAction action = TAction::Open;
  // Open: the folder to list as "Path" lists a chosen one (absolute; a file's own folder); empty:
  // the folder the program was started in, listed as the window always lists it first.
  std::string folder;
  // Error: the reason (Portuguese) and the exit code, 2 for wrong usage, 1 for a missing folder.
  std::string error;
  int code = 0;
};

// `args` are the words after the program's name. -h/--help and -V/--version before "--" win
// over anything else; one PASTA or ARQUIVO may be given; "--" ends the options.
TStartArgs ParseStartArgs(const std::vector<std::string>& args);

// What --help prints.
std::string StartHelpText();
