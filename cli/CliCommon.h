#pragma once
// What the CLI's commands share: option parsing, the folder's list, progress lines.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "core/ToolRun.h"

struct TParsedArgs {
  std::vector<std::string> positional;
  std::set<std::string> flags;                // "--v1", "--simular", ...
  std::map<std::string, std::string> values;  // "--mascara" -> "*.mp3"
  std::string error;                          // non-empty: a usage error, in Portuguese

  bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
  std::string Value(const std::string& option, const std::string& fallback) const {
    auto it = values.find(option);
    return it == values.end() ? fallback : it->second;
  }
};

// Splits `args` into positional words, known flags and known options with a value
// ("--mascara M" or "--mascara=M"). "--" ends the options. Anything else is an error.
TParsedArgs ParseArgs(const std::vector<std::string>& args, const std::set<std::string>& knownFlags,
                      const std::set<std::string>& knownValues);

// Prints "quarn-m3u-cli: <message>" and a pointer to --help on the error stream; returns kExitUsage.
int UsageError(TCliIo& io, const std::string& message);

// The mask a tool lists with: a blank mask (only blanks and control characters) leaves the
// default "*.mp3" in force, as a blank mask box leaves the list's mask as it was.
std::string ToolMask(const std::string& mask);

// The first step of every folder command. A folder whose entries cannot be read (no permission,
// an I/O error) would list as empty and a run over it would seem to succeed: prints
// "quarn-m3u-cli: PASTA: <error text>" and returns false. Otherwise puts back the files a killed
// rename left under a temporary name, each named on the error stream ("recuperado: NOME", or
// "não recuperado: ..." with the reason), and returns true.
bool PrepareFolder(TCliIo& io, const std::string& folder);

// The list a tool works on: the folder (FullFolder) and its entries by the mask, as the window lists.
TToolInput MakeToolInput(const std::string& folder, const std::string& mask);

// A count-down for long runs: a progress line on standard error when it is a terminal.
TProgress CliProgress(TCliIo& io, int total);

// Prints every failed file ("arquivo: motivo") on standard error; returns kExitFailures when any
// failed, else kExitOk.
int ReportFailures(TCliIo& io, const TRunReport& report);
