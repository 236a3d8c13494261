// SPDX-License-Identifier: GPL-3.0-or-later
// The process runner the tests start mutagen and the mount tools with.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/Process.h"

namespace {

TEST(RunProcess, KeepsOutputErrorsAndExitStatus) {
  // Giving this to cat checks that input is written while output is read. Otherwise the writer and
  // cat would each wait on a full pipe.
  const std::string big(1 << 20, 'x');  // more than a pipe holds
  struct TRow {
    const char* name;
    std::vector<std::string> argv;
    std::optional<std::string> input;
    TProcessResult expected;
  };
  // Without a shell, the quotes and $HOME reach printf as written. The embedded NUL checks that
  // input and output keep their exact byte count. `true` exits without reading, so the write side
  // must survive the broken pipe. A missing program and a signal both give -1.
  const TRow rows[] = {
      {"both outputs and the status",
       {"sh", "-c", "printf 'a b'; printf 'erro' >&2; exit 3"},
       {},
       {3, "a b", "erro"}},
      {"arguments are not split", {"printf", "%s|", "a b", "'c'", "$HOME"}, {}, {0, "a b|'c'|$HOME|", ""}},
      {"no input reads as empty", {"cat"}, {}, {0, "", ""}},
      {"input reaches the program",
       {"cat"},
       std::string("linha\n\0z", 8),
       {0, std::string("linha\n\0z", 8), ""}},
      {"large input and output at once", {"cat"}, big, {0, big, ""}},
      {"unread input does not stop the caller", {"true"}, big, {0, "", ""}},
      {"a missing program", {"quarn-no-such-program"}, {}, {-1, "", ""}},
      {"a program ended by a signal", {"sh", "-c", "kill -TERM $$"}, {}, {-1, "", ""}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty optional input runs the program with /dev/null as its standard input.
    const TProcessResult result = RunProcess(row.argv, row.input);
    EXPECT_EQ(result.exitCode, row.expected.exitCode);
    EXPECT_EQ(result.out, row.expected.out);
    EXPECT_EQ(result.err, row.expected.err);
  }
}

}  // namespace
