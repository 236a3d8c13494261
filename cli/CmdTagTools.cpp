// SPDX-License-Identifier: GPL-3.0-or-later
// The tag tools: salvar-tag, ver-tag, renomear, comparar-tags.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "core/DuplicateAudio.h"
#include "core/DuplicateTags.h"
#include "core/RenameFromTags.h"
#include "core/TagReport.h"
#include "core/TagsFromNames.h"
#include "fsys/IoError.h"
#include "id3/ID3v1.h"
#include "id3/ID3v2.h"
#include "text/NameText.h"

namespace {

// Reports written, or the report that could not be written and why.
int FinishReports(TReporter& reporter, const TRunReport& report) {
  // Every report written counts as one change. A run stopped by an I/O error adds one failure for
  // the path it stopped at. Outcomes is called with `showChanges` false, so changes are not shown
  // a second time as "entry -> target".
  for (const auto& path : report.written) {
    reporter.Changed("Gravado: " + Shown(path));
  }
  if (report.stoppedByError) {
    reporter.Error(Shown(report.errorPath) + ": " + IoErrorText(report.errorCode));
  }
  reporter.Outcomes(report, false);
  return reporter.Finish();
}

// salvar-tag and comparar-tags: the folder, "--v1" and "--v2" (neither: both tags), then the
// tool over both tag objects. Nothing when the words or the folder are wrong; `exitCode` says why.
template <class TOptions, class TTool>
std::optional<TRunReport> RunOverBothTags(const TParsedArgs& parsed, TCliIo& io, TReporter& reporter,
                                          bool forChange, TTool tool, int& exitCode) {
  // `forChange` is passed through to MakeToolTarget. With `words` 0, every positional word is a
  // folder.
  TToolTarget target;
  if (!MakeToolTarget(io, parsed, 0, forChange, target, exitCode)) {
    return std::nullopt;
  }
  ReportSkippedFolders(reporter, target.skipped);
  TOptions options;
  // When neither flag is typed, the options keep their defaults. When either is typed, each field
  // follows its own flag exactly, so "--v1" alone gives v1 true and v2 false.
  if (parsed.Has("--v1") || parsed.Has("--v2")) {
    options.v1 = parsed.Has("--v1");
    options.v2 = parsed.Has("--v2");
  }
  const TToolInput& input = target.input;
  // One pair of tag objects is handed to the tool for the whole list, not one pair per file.
  TID3v1 tagV1;
  TID3v2 tagV2;
  return tool(input, options, reporter.Progress(input.entries), tagV1, tagV2);
}

}  // namespace

int CmdSalvarTag(const TParsedArgs& args, TCliIo& io) {
  int exitCode = kExitOk;
  // The reporter exists before the target is built, because RunOverBothTags reports the skipped
  // folders through it.
  TReporter reporter(io, args);
  const bool simulate = args.Has("--simular");
  reporter.SetPlan(simulate);
  // The options arrive by value, so setting `simulate` changes only this call's copy.
  const auto tool = [simulate](const TToolInput& input, TTagsFromNamesOptions options,
                               const TProgress& progress, TID3v1& tagV1, TID3v2& tagV2) {
    options.simulate = simulate;
    return TagsFromNames(input, options, progress, tagV1, tagV2);
  };
  const auto report = RunOverBothTags<TTagsFromNamesOptions>(args, io, reporter, true, tool, exitCode);
  if (!report) {
    return exitCode;
  }
  // The history check comes before Outcomes: a run given up ends with kExitFailures and prints no
  // summary.
  if (reporter.GivenUp(*report)) {
    return kExitFailures;
  }
  reporter.Outcomes(*report, false);
  return reporter.Finish();
}

int CmdVerTag(const TParsedArgs& args, TCliIo& io) {
  int exitCode = kExitOk;
  TToolTarget target;
  // `forChange` is false: ver-tag only reads the files and writes reports, which FinishReports
  // counts.
  if (!MakeToolTarget(io, args, 0, false, target, exitCode)) {
    return exitCode;
  }
  TReporter reporter(io, args);
  ReportSkippedFolders(reporter, target.skipped);
  const TToolInput& input = target.input;
  TID3v1 tagV1;
  TID3v2 tagV2;
  const TRunReport report = TagReport(input, reporter.Progress(input.entries), tagV1, tagV2);
  return FinishReports(reporter, report);
}

int CmdRenomear(const TParsedArgs& args, TCliIo& io) {
  int exitCode = kExitOk;
  TToolTarget target;
  if (!MakeToolTarget(io, args, 0, true, target, exitCode)) {
    return exitCode;
  }
  TRenameFromTagsOptions options;
  // Same rule as --v1/--v2: with none of the three flags the defaults stand, and with any of them
  // each part follows its own flag.
  if (args.Has("--artista") || args.Has("--album") || args.Has("--titulo")) {
    options.artist = args.Has("--artista");
    options.album = args.Has("--album");
    options.title = args.Has("--titulo");
  }
  options.simulate = args.Has("--simular");
  TReporter reporter(io, args);
  reporter.SetPlan(options.simulate);
  ReportSkippedFolders(reporter, target.skipped);
  const TToolInput& input = target.input;
  TID3v1 tagV1;
  const TRunReport report = RenameFromTags(
      input, options, options.simulate ? TProgress() : reporter.Progress(input.entries), tagV1);
  if (reporter.GivenUp(report)) {
    return kExitFailures;
  }
  reporter.Outcomes(report, true);
  return reporter.Finish();
}

// "--limiar N": the share of agreeing bits, as a percentage (50 to 100) or a fraction (0.5 to 1).
bool ParseThreshold(const std::string& text, double& threshold) {
  // Only digits, "." and "," are allowed. A comma becomes a point, and strtod must consume the
  // whole text, so "..." or "7.5.1" is refused.
  if (text.empty() || text.find_first_not_of("0123456789.,") != std::string::npos) {
    return false;
  }
  std::string number = text;
  std::replace(number.begin(), number.end(), ',', '.');
  char* end = nullptr;
  double value = std::strtod(number.c_str(), &end);
  if (end == nullptr || *end != '\0') {
    return false;
  }
  // Anything above 1 is read as a percentage: "75" gives 0.75 and "100" gives 1.0, while "0,8"
  // stays 0.8. "5" gives 0.05 and "1.5" gives 0.015, and both fall below 0.5 and are refused.
  value = value > 1 ? value / 100 : value;
  if (value < 0.5 || value > 1) {
    return false;
  }
  threshold = value;
  return true;
}

int CmdCompararAudio(const TParsedArgs& args, TCliIo& io) {
  TAudioOptions options;
  // The threshold is checked before any folder, so a bad --limiar reports a usage error even when
  // the folder is wrong too. An absent option leaves `options.threshold` at its default.
  if (args.values.count("--limiar") != 0 && !ParseThreshold(args.Value("--limiar", ""), options.threshold)) {
    return UsageError(io, "limiar inválido: " + Shown(args.Value("--limiar", "")) + " (use de 50 a 100).",
                      args.command);
  }
  int exitCode = kExitOk;
  TToolTarget target;
  if (!MakeToolTarget(io, args, 0, false, target, exitCode)) {
    return exitCode;
  }
  TReporter reporter(io, args);
  ReportSkippedFolders(reporter, target.skipped);
  const TToolInput& input = target.input;
  const TAudioReport found = DuplicateAudio(input, options, reporter.Progress(input.entries));
  const bool json = args.Has("--json");
  for (std::size_t g = 0; g < found.groups.size(); ++g) {
    // With --json, each group is one line as AudioGroupJson builds it, and no closing count line
    // is printed. Groups are numbered from 1 in both forms.
    if (json) {
      reporter.Line(AudioGroupJson(input, found.groups[g], g + 1));
      continue;
    }
    for (const std::string& line : AudioGroupLines(input, found.groups[g], g + 1)) {
      // Each plain line has its control characters escaped before it is printed.
      reporter.Line(EscapeControls(line));
    }
  }
  if (!json) {
    reporter.Line(std::to_string(found.groups.size()) +
                  (found.groups.size() == 1 ? " gravação com cópias" : " gravações com cópias") + " entre " +
                  std::to_string(input.entries.size()) + " arquivos.");
  }
  return FinishReports(reporter, found.run);
}

int CmdCompararTags(const TParsedArgs& args, TCliIo& io) {
  int exitCode = kExitOk;
  TReporter reporter(io, args);
  // DuplicateTags is passed in directly as the tool, and `forChange` is false because the files
  // are only read.
  const auto report = RunOverBothTags<TDuplicateOptions>(args, io, reporter, false, DuplicateTags, exitCode);
  return report ? FinishReports(reporter, *report) : exitCode;
}
