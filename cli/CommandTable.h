// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands of quarn-m3u-cli, one entry each: the words and options it takes, its help and an
// example. The dispatcher, the parser, the help, the manual page and the bash completion are all
// made from this table, so a new command is one entry.

#include <string>
#include <string_view>
#include <vector>

#include "cli/Cli.h"

struct TParsedArgs;

struct TOptionSpec {
  std::string_view name;       // "--mascara"
  std::string_view shortName;  // "-q"; empty: none
  std::string_view value;      // "M": the option takes a value; empty: a flag
  std::string_view help;       // one line, Portuguese
  std::string_view choices;    // the values bash completion offers ("utf8 windows-1252")
};

// What the command's words name, for bash completion. FilesAndFields: files, then CAMPO=VALOR
// words naming tag fields (editar-tag).
enum class TOperands { Files, Folders, FilesAndFields };

struct TCommandSpec {
  std::string_view name;
  std::string_view group;            // the heading it is listed under
  std::string_view arguments;        // "PASTA ANTIGA NOVA"
  std::string_view summary;          // one line of the general help
  std::vector<TOptionSpec> options;  // besides the options of every command
  std::vector<std::string> notes;    // paragraphs of the command's help, wrapped when printed
  std::string_view example;          // the words after "quarn-m3u-cli "
  TOperands operands = TOperands::Folders;
  int (*run)(const TParsedArgs&, TCliIo&) = nullptr;
  // The command reads or changes music files: the work killed runs left half done is finished
  // first (RecoverInterruptedWork), whatever folder it was in.
  bool touchesFiles = true;
};

const std::vector<TCommandSpec>& Commands();

// The entry of a command name; null for none.
const TCommandSpec* FindCommand(std::string_view name);

// -q/--silencioso and -h/--help, which every command takes.
const std::vector<TOptionSpec>& CommonOptions();

// A common option that may also come before the command ("-q maiusculas PASTA"): a flag that is
// not an option of the program itself.
bool TakenBeforeCommand(std::string_view word);

// What the program takes in place of a command: --help, --version.
struct TProgramOption {
  TOptionSpec option;
  int (*run)(TCliIo& io);
};
const std::vector<TProgramOption>& ProgramOptions();

// The help of the program: every command with its summary, grouped.
std::string GeneralHelp();

// "quarn-m3u-cli substituir PASTA ANTIGA NOVA [OPÇÕES]"
std::string UsageLine(const TCommandSpec& command);

// The help of one command: usage, what it does, options, notes and an example.
std::string CommandHelp(const TCommandSpec& command);

// The field names editar-tag takes, in Portuguese: the v1 tag's or the v2 tag's.
std::vector<std::string> FieldNames(bool v1);

// The manual page (roff, ASCII: other characters as groff's \[uXXXX]) of this version, dated
// `date` (YYYY-MM-DD), and the bash completion script; both made at build time.
std::string ManPage(std::string_view version, std::string_view date);
std::string BashCompletion();

// UTF-8 roff text as ASCII: every other character as groff's \[uXXXX], so that a page reads the
// same whatever the encoding groff or man assume.
std::string RoffAscii(std::string_view utf8);

// The text cut into lines of at most `width` columns, each after `indent` spaces.
std::string Wrapped(std::string_view text, std::size_t indent, std::size_t width = 80);
