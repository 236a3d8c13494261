// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliCommon.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ostream>

#include "codec/Utf8.h"
#include "core/FileList.h"
#include "core/Journal.h"
#include "core/Recovery.h"
#include "core/RenameRun.h"
#include "fsys/IoError.h"
#include "fsys/Paths.h"
#include "text/Blank.h"
#include "text/NameText.h"

namespace {

// Starts every error line and every usage hint.
constexpr std::string_view kProgram = "quarn-m3u-cli";
// Keeps a progress line inside one row of an 80-column terminal, so the carriage return and erase
// can clear all of it.
constexpr std::size_t kProgressColumns = 79;
constexpr auto kProgressDelay = std::chrono::milliseconds(200);
constexpr auto kProgressStep = std::chrono::milliseconds(100);

const TOptionSpec* FindOption(const TCommandSpec& command, std::string_view name) {
  // Searches the command's options first and then the common ones, so a command option hides a
  // common option with the same name. An empty short name never matches.
  for (const auto* options : {&command.options, &CommonOptions()}) {
    for (const TOptionSpec& option : *options) {
      if (option.name == name || (!option.shortName.empty() && option.shortName == name)) {
        return &option;
      }
    }
  }
  return nullptr;
}

// Bytes 0..127 as "\xHH".
void AppendEscaped(std::string& out, unsigned code) {
  // Writes two lowercase hex digits: 0x1B becomes "\x1b".
  static const char* const kHex = "0123456789abcdef";
  out += "\\x";
  out += kHex[(code >> 4) & 0xF];
  out += kHex[code & 0xF];
}

// The first `columns` characters of UTF-8 text.
std::string FirstColumns(const std::string& text, std::size_t columns) {
  std::size_t pos = 0;
  char32_t ch = 0;
  // Counts each code point as one column. NextUtf8Char moves pos past one character, and the loop
  // stops early at the end of the text.
  for (std::size_t n = 0; n < columns && pos < text.size(); ++n) {
    NextUtf8Char(text, pos, ch);
  }
  return text.substr(0, pos);
}

std::string Counted(int n, const char* one, const char* many) {
  // Only exactly 1 takes the singular; 0 takes the plural.
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

TParsedArgs ParseArgs(const std::vector<std::string>& args, const TCommandSpec& command) {
  TParsedArgs parsed;
  parsed.command = &command;
  bool optionsEnded = false;
  // Keeps only the first error. Parsing goes on, so later words still sort into positionals,
  // values and flags.
  auto fail = [&parsed](const std::string& message) {
    if (parsed.error.empty()) {
      parsed.error = message;
    }
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // After "--", and for any word shorter than 2 or not starting with '-', the word is
    // positional, so a lone "-" is one. positionalBeforeDashes counts only the ones before "--".
    if (optionsEnded || word.size() < 2 || word.front() != '-') {
      parsed.positional.push_back(word);
      parsed.positionalBeforeDashes += optionsEnded ? 0 : 1;
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    const bool isLong = word.compare(0, 2, "--") == 0;
    // Only long options split at '=': "--mascara=*.ogg" gives the name "--mascara" and the value
    // "*.ogg". A short option word is looked up whole.
    const auto eq = isLong ? word.find('=') : std::string::npos;
    const std::string name = word.substr(0, eq);
    const TOptionSpec* option = FindOption(command, name);
    if (option == nullptr) {
      fail("opção desconhecida: " + EscapeControls(DecodeName(word)));
      continue;
    }
    // Values and flags are stored under the long name, whether the option was typed short or long.
    const std::string key(option->name);
    if (!option->value.empty()) {
      if (eq != std::string::npos) {
        parsed.values[key] = word.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        // The next word becomes the value even when it starts with '-', and it is used up so it is
        // not parsed again.
        parsed.values[key] = args[++i];
      } else {
        fail("falta o valor de " + key + ".");
      }
    } else if (eq != std::string::npos) {
      fail("a opção " + key + " não leva valor.");
    } else if (key == "--silencioso") {
      parsed.quiet = true;
    } else if (key == "--help") {
      parsed.help = true;
    } else {
      parsed.flags.insert(key);
    }
  }
  return parsed;
}

// Prints the message, then points to the command's help when a command is known and to the general
// help otherwise. The result is always kExitUsage.
int UsageError(TCliIo& io, const std::string& message, const TCommandSpec* command) {
  io.err << kProgram << ": " << message << "\n";
  if (command != nullptr) {
    io.err << "Use \"" << kProgram << " " << command->name << " --help\" para ver o uso.\n";
  } else {
    io.err << "Use \"" << kProgram << " --help\" para ver os comandos.\n";
  }
  return kExitUsage;
}

int WrongWords(TCliIo& io, const TParsedArgs& parsed) {
  // Expects parsed.command to be set; ParseArgs always sets it.
  return UsageError(io, "uso: " + UsageLine(*parsed.command), parsed.command);
}

std::string EscapeControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // C0 controls and DEL are escaped by their byte value.
    if (byte < 0x20 || byte == 0x7F) {
      AppendEscaped(out, byte);
    } else if (byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      AppendEscaped(out, static_cast<unsigned char>(utf8[++i]));  // U+0080..U+009F, the C1 controls
    } else {
      out += utf8[i];
    }
  }
  return out;
}

std::string Shown(std::string_view name) { return EscapeControls(DecodeName(name)); }

// An empty or blank mask falls back to "*.mp3".
std::string ToolMask(const std::string& mask) { return IsBlankText(mask) ? "*.mp3" : mask; }

// A process-wide flag that RunCli sets and CheckFolder reads, so one run does not repeat the full
// recovery for each folder.
bool& StartRecovered() {
  static bool done = false;
  return done;
}

bool CheckFolder(TCliIo& io, const std::string& typed, bool listed, TRecoveryReport* recovered) {
  const std::string folder = FullFolder(typed);
  if (!IsFolder(folder)) {
    struct stat st {};
    // stat tells a path that exists but is not a folder from one that does not exist.
    const bool exists = stat(folder.c_str(), &st) == 0;
    io.err << kProgram << ": " << (exists ? "não é uma pasta: " : "a pasta não existe: ") << Shown(typed)
           << "\n";
    return false;
  }
  // When the folder will not be listed, existing is enough: it is not opened and no recovery runs.
  if (!listed) {
    return true;
  }
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    // Entries that cannot be read would list as empty and the run would seem to succeed.
    io.err << kProgram << ": " << Shown(typed) << ": " << IoErrorReason(errno) << "\n";
    return false;
  }
  closedir(dir);
  // A run that made the whole recovery at its start (RunCli) looks at the folder's own leftovers only.
  TRecoveryReport report = StartRecovered() ? RecoverListedFolder(folder) : RecoverInterruptedWork(folder);
  ReportRecovery(io, report, folder);
  // The report is always printed; handing it back to the caller is optional.
  if (recovered != nullptr) {
    *recovered = std::move(report);
  }
  return true;
}

void ReportRecovery(TCliIo& io, const TRecoveryReport& report, const std::string& folder) {
  // With no folder, `here` is empty, so a file gets its bare name only when its recorded folder is
  // empty too.
  const std::string here = folder.empty() ? std::string() : FullFolder(folder);
  // A file of the folder the command names by its bare name; one elsewhere by its path.
  const auto shown = [&here](const TRecoveredFile& file, const std::string& name) {
    return Shown(file.folder == here ? name : JoinPath(file.folder, name));
  };
  for (const TRecoveredFile& file : report.files) {
    if (file.restored) {
      io.err << "recuperado: " << shown(file, file.name) << "\n";
      continue;
    }
    io.err << "não recuperado: " << shown(file, file.leftover) << " (";
    // The reasons are checked in order: original name unknown, target already exists, then the
    // bare error when nothing was renamed, else the name with its error.
    if (file.name.empty()) {
      io.err << "nome original desconhecido";
    } else if (file.error == EEXIST) {
      io.err << Shown(file.name) << " já existe";
    } else if (file.name == file.leftover) {
      io.err << IoErrorReason(file.error);
    } else {
      io.err << Shown(file.name) << ": " << IoErrorReason(file.error);
    }
    io.err << ")\n";
  }
  for (const TUndoResult& undo : report.undos) {
    std::vector<std::string> restored;
    for (const TFileOutcome& file : undo.report.files) {
      // Only changed files count as restored. Each is named by its target when it has one, else by
      // its entry.
      if (file.kind == TFileOutcome::TKind::Changed) {
        restored.push_back(Shown(file.target.empty() ? file.entry : file.target));
      }
    }
    const TJournal& batch = undo.target.journal;
    io.err << "recuperado: " << (undo.redo ? "refazer «" : "desfazer «") << EscapeControls(batch.action)
           << "» em " << Shown(batch.folder)
           << ", concluído: " << FilesCount(static_cast<std::size_t>(undo.restored))
           << (undo.restored == 1 ? " restaurado" : " restaurados");
    if (!restored.empty()) {
      io.err << " (" << NamesList(restored, static_cast<std::size_t>(undo.restored)) << ")";
    }
    io.err << "\n";
    for (const TFileOutcome& file : undo.report.files) {
      // Failed and skipped files of an undo are both reported as not recovered.
      if (file.kind == TFileOutcome::TKind::Failed || file.kind == TFileOutcome::TKind::Skipped) {
        io.err << "não recuperado: " << Shown(file.entry) << " (" << EscapeControls(file.reason) << ")\n";
      }
    }
  }
}

// Adds up leftAlone over every finished undo. RunCli turns an otherwise clean exit into
// kExitFailures when the sum is positive.
int LeftByFinishedUndos(const TRecoveryReport& report) {
  int left = 0;
  for (const TUndoResult& undo : report.undos) {
    left += undo.leftAlone;
  }
  return left;
}

TToolInput MakeToolInput(const std::string& folder, const std::string& mask) {
  TToolInput input;
  input.folder = FullFolder(folder);
  // ListFolder fills listedRegular alongside the entries, one flag per entry.
  input.entries = ListFolder(input.folder, mask, input.listedRegular);
  return input;
}

namespace {

// The folder that holds every one of `folders` (full forms): their longest common path.
std::string CommonFolder(const std::vector<std::string>& folders) {
  // Needs at least one folder. It drops the last component until every folder equals the common
  // path or lies under it. With "/a/b/c" and "/a/bd" it goes "/a/b/c", "/a/b", "/a". The added '/'
  // keeps "/a/bd" from counting as under "/a/b".
  std::string common = folders.front();
  for (const std::string& folder : folders) {
    while (common != "/" && !(folder == common || folder.rfind(common + "/", 0) == 0)) {
      const std::size_t slash = common.rfind('/');
      common = slash == 0 ? std::string("/") : common.substr(0, slash);
    }
  }
  return common;
}

}  // namespace

bool MakeToolTarget(TCliIo& io, const TParsedArgs& parsed, std::size_t words, bool forChange,
                    TToolTarget& target, int& exitCode) {
  // The last `words` positionals are not folders, and at least one folder is needed: with words 1
  // and 3 positionals, the first 2 are folders.
  if (parsed.positional.size() < words + 1) {
    exitCode = WrongWords(io, parsed);
    return false;
  }
  const std::size_t count = parsed.positional.size() - words;
  for (std::size_t i = 0; i < count; ++i) {
    // The first bad folder stops the whole target with kExitFailures.
    if (!CheckFolder(io, parsed.positional[i])) {
      exitCode = kExitFailures;
      return false;
    }
    target.folders.push_back(FullFolder(parsed.positional[i]));
  }
  const std::string mask = ToolMask(parsed.Value("--mascara", "*.mp3"));
  const bool recursive = parsed.Has("--recursivo");
  // One folder without --recursivo keeps entries relative to that folder. Otherwise every entry is
  // made relative to the common folder.
  if (count == 1 && !recursive) {
    target.input = MakeToolInput(target.folders.front(), mask);
    return true;
  }
  TTreeOptions options;
  options.followLinks = parsed.Has("--seguir-links");
  options.forChange = forChange;
  target.input.folder = CommonFolder(target.folders);
  std::set<std::string> listed;
  for (const std::string& folder : target.folders) {
    // The folder's path below the common one, plus '/', or empty when they are the same. Common
    // "/m" with "/m/x/y" gives "x/y/"; under "/" only the leading slash is cut, so "/m" gives
    // "m/".
    const std::string below =
        folder == target.input.folder
            ? std::string()
            : folder.substr(target.input.folder == "/" ? 1 : target.input.folder.size() + 1) + "/";
    TTreeListing listing;
    if (recursive) {
      listing = ListTree(folder, mask, options);
    } else {
      listing.entries = ListFolder(folder, mask, listing.regular);
    }
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
      // A subfolder is walked, not listed.
      if ((!recursive && IsFolderEntry(listing.entries[i])) ||
          !listed.insert(below + listing.entries[i]).second) {
        continue;
      }
      target.input.entries.push_back(below + listing.entries[i]);
      target.input.listedRegular.push_back(listing.regular[i]);
    }
    for (TSkippedFolder& skipped : listing.skipped) {
      // "." names the listed folder itself. It becomes that folder's path under the common one, or
      // stays "." when they are the same.
      skipped.path = skipped.path == "." ? (below.empty() ? "." : below.substr(0, below.size() - 1))
                                         : below + skipped.path;
      target.skipped.push_back(std::move(skipped));
    }
  }
  return true;
}

void ReportSkippedFolders(TReporter& reporter, const std::vector<TSkippedFolder>& skipped) {
  for (const TSkippedFolder& folder : skipped) {
    const std::string text =
        "pasta ignorada: " + Shown(folder.path) + " (" + EscapeControls(folder.reason) + ")";
    // A skip with an error code counts as a failure; one without it is only a warning.
    if (folder.error != 0) {
      reporter.Error(text);
    } else {
      reporter.Warning(text);
    }
  }
}

TReporter::TReporter(TCliIo& io, const TParsedArgs& parsed)
    : m_io(io), m_command(parsed.command != nullptr ? parsed.command->name : ""), m_quiet(parsed.quiet) {}

// Any output first erases a shown progress line ("\r\x1b[K" returns to the start of the row and
// clears it), so text never lands in the middle of it.
std::ostream& TReporter::Err() {
  if (m_progress->shown) {
    m_io.err << "\r\x1b[K";
    m_progress->shown = false;
  }
  return m_io.err;
}

std::ostream& TReporter::Out() {
  // Standard output may share the terminal, so it clears the progress line too.
  Err();
  return m_io.out;
}

void TReporter::Line(const std::string& text) {
  if (!m_quiet) {
    Out() << Mark() << text << "\n";
  }
}

// A change counts even when it has no line to print.
void TReporter::Changed(const std::string& line) {
  ++m_changed;
  if (!line.empty()) {
    Line(line);
  }
}

void TReporter::Skipped(const std::string& entry, const std::string& reason) {
  ++m_skipped;
  // Skips are counted always but printed only when not quiet. Failures below print even when
  // quiet.
  if (!m_quiet) {
    Err() << Mark() << Shown(entry) << ": ignorado (" << EscapeControls(reason) << ")\n";
  }
}

void TReporter::Failed(const std::string& entry, const std::string& reason) {
  ++m_failed;
  Err() << Mark() << Shown(entry) << ": " << EscapeControls(reason) << "\n";
}

// Adds totals gathered elsewhere, without printing anything.
void TReporter::Count(int changed, int skipped, int failed) {
  m_changed += changed;
  m_skipped += skipped;
  m_failed += failed;
}

void TReporter::Error(const std::string& message) {
  // Counts as a failure and prints even when quiet.
  ++m_failed;
  Err() << Mark() << kProgram << ": " << message << "\n";
}

void TReporter::Warning(const std::string& message) {
  if (!m_quiet) {
    Err() << Mark() << kProgram << ": aviso: " << message << "\n";
  }
}

void TReporter::Outcomes(const TRunReport& report, bool showChanges) {
  for (const TFileOutcome& file : report.files) {
    switch (file.kind) {
      case TFileOutcome::TKind::Changed:
        Changed(showChanges ? Shown(file.entry) + " -> " + Shown(file.target) : std::string());
        break;
      case TFileOutcome::TKind::Skipped:
        Skipped(file.entry, file.reason);
        break;
      case TFileOutcome::TKind::Failed:
        Failed(file.entry, file.reason);
        break;
      // Unchanged files are neither counted nor printed.
      case TFileOutcome::TKind::Unchanged:
        break;
    }
  }
}

bool TReporter::GivenUp(const TRunReport& report) {
  // Only a journal error gives up the run. It is reported through Error, so it also counts as a
  // failure.
  if (report.journalError == 0) {
    return false;
  }
  Error(JournalFailureText(report.journalError));
  return true;
}

int TReporter::Finish() {
  // The summary obeys quiet, but Err still clears any progress line. The exit code depends on
  // failures only.
  Line(Counted(m_changed, "arquivo alterado", "arquivos alterados") + ", " +
       Counted(m_skipped, "ignorado", "ignorados") + ", " + std::to_string(m_failed) + " com erro");
  Err();
  return m_failed > 0 ? kExitFailures : kExitOk;
}

TProgress TReporter::Progress(const std::vector<std::string>& entries) {
  // Returns an empty callback when standard error is no terminal, when quiet, or when there are no
  // entries.
  if (!m_io.terminal || m_quiet || entries.empty()) {
    return {};
  }
  const auto start = std::chrono::steady_clock::now();
  m_progress->last = start;
  // Captures `entries` and the error stream by reference, so both must outlive the callback. It
  // shares m_progress with Err, which then sees whether a line is shown.
  return [state = m_progress, &err = m_io.err, label = m_command, &entries, start](int remaining) {
    const int total = static_cast<int>(entries.size());
    // The position comes from how many files remain: with 10 entries and 10 remaining it shows
    // "1/10 (10%)". Out-of-range counts are clamped to the first or last entry.
    const int index = std::clamp(total - remaining, 0, total - 1);
    const auto now = std::chrono::steady_clock::now();
    // A short run shows nothing; a long one a line at most ten times a second.
    if (now - start < kProgressDelay || now - state->last < kProgressStep) {
      return;
    }
    state->last = now;
    state->shown = true;
    const std::string line = label + ": " + std::to_string(index + 1) + "/" + std::to_string(total) + " (" +
                             std::to_string((index + 1) * 100 / total) + "%) " +
                             Shown(entries[static_cast<std::size_t>(index)]);
    // Flushes because the line has no newline, and it would otherwise wait in the buffer.
    err << "\r\x1b[K" << FirstColumns(line, kProgressColumns) << std::flush;
  };
}
