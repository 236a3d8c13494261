// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the command line inside the test's process and keeps what it printed.

#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"

struct TCliRun {
  int code = 0;
  std::string out;
  std::string err;
};

inline TCliRun Cli(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  TCliIo io{out, err, false};
  TCliRun run;
  run.code = RunCli(args, io);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// Every line of `text` as --simular marks it: "plano: " before it.
inline std::string Planned(const std::string& text) {
  std::string out;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    out += "plano: " + text.substr(start, end - start) + "\n";
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}
