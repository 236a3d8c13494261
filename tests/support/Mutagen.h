// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// mutagen, the independent ID3 reader and writer that tag tests check against.

#include <string>

#include "support/Process.h"

// A Python 3 that has mutagen (Debian's, else the one in PATH); empty when none has.
inline std::string MutagenPython() {
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    if (RunProcess({python, "-c", "import mutagen"}).exitCode == 0) {
      return python;
    }
  }
  return {};
}
