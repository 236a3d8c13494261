// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the CLI's commands share: option parsing from the command table, the folder checks, the
// one way every command reports (changes, skips, failures, summary) and the progress line.

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Cli.h"
#include "cli/CommandTable.h"
#include "core/FileList.h"
#include "core/Recovery.h"
#include "core/ToolRun.h"

class TReporter;

struct TParsedArgs {
  const TCommandSpec* command = nullptr;
  std::vector<std::string> positional;
  std::size_t positionalBeforeDashes = 0;     // the positional words that came before "--"
  std::set<std::string> flags;                // "--v1", "--simular", ...
  std::map<std::string, std::string> values;  // "--mascara" -> "*.mp3"
  bool quiet = false;                         // -q, --silencioso: only errors are shown
  bool help = false;                          // -h, --help before "--"
  std::string error;                          // non-empty: a usage error, in Portuguese

  bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
  std::string Value(const std::string& option, const std::string& fallback) const {
    auto it = values.find(option);
    return it == values.end() ? fallback : it->second;
  }
};

// Splits `args` by the command's options and the options of every command: positional words,
// flags and options with a value ("--mascara M" or "--mascara=M"). "--" ends the options; any
// other word that begins with "-" (but "-" alone) is an unknown option.
TParsedArgs ParseArgs(const std::vector<std::string>& args, const TCommandSpec& command);

// Prints "quarn-m3u-cli: <message>" and where the usage is explained on standard error; returns
// kExitUsage.
int UsageError(TCliIo& io, const std::string& message, const TCommandSpec* command = nullptr);

// The usage error of a wrong number of words: the command's usage line.
int WrongWords(TCliIo& io, const TParsedArgs& parsed);

// Control characters (C0, DEL, C1) of UTF-8 text as "\xHH", so that text from names and tags
// cannot steer a terminal.
std::string EscapeControls(std::string_view utf8);

// A name (any bytes) as plain output shows it: decoded, control characters escaped.
std::string Shown(std::string_view name);

// The mask a tool lists with: a blank mask (only blanks and control characters) leaves the
// default "*.mp3" in force, as a blank mask box leaves the list's mask as it was.
std::string ToolMask(const std::string& mask);

// Whether this run made the whole recovery at its start (RunCli): CheckFolder then recovers only
// the folder's own leftovers.
bool& StartRecovered();

// A folder a command works on, as typed: false (after "quarn-m3u-cli: a pasta não existe: PASTA",
// "não é uma pasta: PASTA" or the error that keeps it from being read) when it cannot be listed.
// Every command fails such a folder the same way: exit 1. `listed`: the folder is listed, so its
// entries must be readable, and the files a killed rename left there under a temporary name are
// put back first (RecoverInterruptedWork), each named on the error stream (ReportRecovery); the
// recovery's report goes to `recovered` when given.
bool CheckFolder(TCliIo& io, const std::string& typed, bool listed = true,
                 TRecoveryReport* recovered = nullptr);

// Names on the error stream what a recovery did: "recuperado: NOME", or "não recuperado: NOME
// (reason)"; a file of `folder` by its bare name, any other by its path. An undo or redo a killed
// run began and the recovery finished: "recuperado: desfazer «AÇÃO» em PASTA, concluído: ...",
// and each file it left alone as one not recovered.
void ReportRecovery(TCliIo& io, const TRecoveryReport& report, const std::string& folder = {});

// How many files the undos and redos the recovery finished left alone.
int LeftByFinishedUndos(const TRecoveryReport& report);

// The list a tool works on: the folder (FullFolder) and its entries by the mask, as the window lists.
TToolInput MakeToolInput(const std::string& folder, const std::string& mask);

// The list a folder command works on: the folders of its words (every word but the last `words`,
// at least one), each checked as CheckFolder checks it, listed by --mascara. With --recursivo,
// the files of each folder's tree (--seguir-links: through links to folders too; `forChange`: only
// through links a change may follow). One folder without --recursivo lists as the window lists;
// otherwise the list's folder is the one that holds every folder named, and each file is named by
// its path from it (a file named twice is listed once). False, with `exitCode`, when the words or
// a folder are wrong.
struct TToolTarget {
  TToolInput input;
  std::vector<TSkippedFolder> skipped;  // folders of the trees the walk did not enter, by path
  std::vector<std::string> folders;     // the folders named, in full form
};
bool MakeToolTarget(TCliIo& io, const TParsedArgs& parsed, std::size_t words, bool forChange,
                    TToolTarget& target, int& exitCode);

// Names the folders a walk did not enter on the error stream, "pasta ignorada: Sub (motivo)": one
// that could not be read counts as a failure, one left out by a rule (a link loop, another user's
// link) does not.
void ReportSkippedFolders(TReporter& reporter, const std::vector<TSkippedFolder>& skipped);

// How every command reports: a change on standard output ("velho -> novo"), a file ignored by a
// rule or failed on standard error, then the summary "N arquivos alterados, M ignorados, K com
// erro". Quiet keeps only the errors. A plan (--simular) marks every line "plano: ".
class TReporter {
 public:
  TReporter(TCliIo& io, const TParsedArgs& parsed);

  void SetPlan(bool plan) { m_plan = plan; }
  void Line(const std::string& text);                                 // standard output
  void Changed(const std::string& line = {});                         // counts one
  void Skipped(const std::string& entry, const std::string& reason);  // counts one
  void Failed(const std::string& entry, const std::string& reason);   // counts one
  void Count(int changed, int skipped, int failed);                   // counts files told elsewhere
  void Error(const std::string& message);                             // counts one failure
  void Warning(const std::string& message);
  // Every outcome of a run; `showChanges`: a change is shown as "entry -> target".
  void Outcomes(const TRunReport& report, bool showChanges);
  // A run given up because its history could not be written: says so (JournalFailureText) and
  // answers true; the command then ends with kExitFailures, without a summary.
  bool GivenUp(const TRunReport& report);
  int Failures() const { return m_failed; }
  // Prints the summary; kExitFailures when anything failed, else kExitOk.
  int Finish();

  // The progress line over these entries, on standard error when it is a terminal.
  TProgress Progress(const std::vector<std::string>& entries);

 private:
  struct TProgressLine {
    bool shown = false;
    std::chrono::steady_clock::time_point last{};
  };
  std::ostream& Err();
  std::ostream& Out();
  std::string Mark() const { return m_plan ? "plano: " : ""; }

  TCliIo& m_io;
  std::string m_command;
  bool m_quiet = false;
  bool m_plan = false;
  int m_changed = 0;
  int m_skipped = 0;
  int m_failed = 0;
  std::shared_ptr<TProgressLine> m_progress = std::make_shared<TProgressLine>();
};
