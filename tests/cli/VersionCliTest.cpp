#include <gtest/gtest.h>

#include "support/CliRun.h"

// The program and its version, from the project's version, on standard output.
TEST(VersionCli, PrintsProgramAndVersion) {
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
    EXPECT_EQ(r.out, "quarn-m3u-cli " QUARN_VERSION "\n");
    EXPECT_EQ(r.err, "");
  }
}
