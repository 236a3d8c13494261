// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line run in a child process that ends at the n-th kill point of the store
// (store/FileAccess.h), as a kill leaves it: nothing flushed or cleaned up.

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "store/FileAccess.h"
#include "support/CliRun.h"

// Runs `command` in a child process killed at its `step`th kill point; true when it ran to its
// end without reaching that step.
inline bool RunCliKilledAt(const std::vector<std::string>& command, long step) {
  const pid_t child = fork();
  if (child == 0) {
    SetKillPoint(step);
    const TCliRun run = Cli(command);
    _exit(run.code == 137 ? 1 : run.code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return !(WIFEXITED(status) && WEXITSTATUS(status) == 137);
}
