// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "support/CliRun.h"

// The program and its version, from the project's version, then the licence, on standard output.
TEST(VersionCli, PrintsProgramVersionAndLicence) {
  struct TRow {
    const char* name;
    std::vector<std::string> args;
  };
  const TRow rows[] = {
      {"long option", {"--version"}},
      {"short option", {"-V"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TCliRun r = Cli(row.args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("quarn-m3u-cli " QUARN_VERSION "\n", 0), 0U) << r.out;
    EXPECT_NE(
        r.out.find("\nLicença GPLv3+: GNU GPL versão 3 ou posterior <https://gnu.org/licenses/gpl.html>.\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");
  }
}
