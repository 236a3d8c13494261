// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Cli.h"

#include <ostream>

#include "cli/CliCommon.h"
#include "cli/CommandTable.h"
#include "cli/Commands.h"
#include "core/Recovery.h"
#include "core/VersionNotice.h"
#include "text/NameText.h"

int PrintGeneralHelp(TCliIo& io) {
  io.out << GeneralHelp();
  return kExitOk;
}

int PrintVersion(TCliIo& io) {
  io.out << VersionNotice("quarn-m3u-cli", QUARN_VERSION);
  return kExitOk;
}

// With no word it prints the general help. With one word it prints that command's help. Two or
// more words, or an unknown command, are usage errors.
int CmdAjuda(const TParsedArgs& args, TCliIo& io) {
  if (args.positional.empty()) {
    return PrintGeneralHelp(io);
  }
  if (args.positional.size() > 1) {
    return WrongWords(io, args);
  }
  const TCommandSpec* command = FindCommand(args.positional.front());
  if (command == nullptr) {
    return UsageError(io, "comando desconhecido: " + Shown(args.positional.front()));
  }
  io.out << CommandHelp(*command);
  return kExitOk;
}

std::string CliHelpText() { return GeneralHelp(); }

int RunCli(const std::vector<std::string>& args, TCliIo& io) {
  // -q/--silencioso may come before the command; the command takes it as its own option.
  std::size_t at = 0;
  // Skips the leading words TakenBeforeCommand accepts, so the command is the first word after
  // them.
  while (at < args.size() && TakenBeforeCommand(args[at])) {
    ++at;
  }
  // Only such options and no command is a usage error.
  if (at == args.size()) {
    return UsageError(io, "falta o comando.");
  }
  const std::string& word = args[at];
  // A program option, matched by its long or short name, runs at once, and the words after it are
  // never parsed.
  for (const TProgramOption& option : ProgramOptions()) {
    if (word == option.option.name || word == option.option.shortName) {
      return option.run(io);
    }
  }
  const TCommandSpec* command = FindCommand(word);
  if (command == nullptr) {
    // A word that starts with '-' is reported as an unknown option and any other word as an
    // unknown command.
    return UsageError(
        io, (!word.empty() && word.front() == '-' ? "opção desconhecida: " : "comando desconhecido: ") +
                Shown(word));
  }
  // Words before the command stay in front of the rest, so ParseArgs reads them as the command's
  // own options: ["-q", X, "p"] becomes ["-q", "p"].
  std::vector<std::string> commandArgs(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at));
  commandArgs.insert(commandArgs.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
  const TParsedArgs parsed = ParseArgs(commandArgs, *command);
  // Help wins over a parse error: --help prints the command's help even when another word failed.
  if (parsed.help) {
    io.out << CommandHelp(*command);
    return kExitOk;
  }
  if (!parsed.error.empty()) {
    return UsageError(io, parsed.error, command);
  }
  TRecoveryReport recovered;
  // Set on every run before the command runs. CheckFolder reads it to learn whether the full
  // recovery already ran here, which happens only for commands that touch files.
  StartRecovered() = command->touchesFiles;
  if (command->touchesFiles) {
    recovered = RecoverInterruptedWork();
    ReportRecovery(io, recovered);
  }
  const int code = command->run(parsed, io);
  // Files an undo or redo the recovery finished left alone are this run's failures too.
  return code == kExitOk && LeftByFinishedUndos(recovered) > 0 ? kExitFailures : code;
}
