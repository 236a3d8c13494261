// The tag tools: salvar-tag, ver-tag, renomear, comparar-tags.

#include <optional>
#include <ostream>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "fsys/IoError.h"
#include "fsys/Rename.h"
#include "id3/ID3v1.h"
#include "id3/ID3v2.h"
#include "text/NameText.h"
#include "core/DuplicateTags.h"
#include "core/RenameFromTags.h"
#include "core/TagReport.h"
#include "core/TagsFromNames.h"

namespace {

const char kMaskOption[] = "--mascara";
const char kDefaultMask[] = "*.mp3";

// The folder of a tool command: exactly one positional word, an existing folder.
bool ToolFolder(const TParsedArgs& parsed, TCliIo& io, int& exitCode) {
  if (!parsed.error.empty()) {
    exitCode = UsageError(io, parsed.error);
    return false;
  }
  if (parsed.positional.size() != 1) {
    exitCode = UsageError(io, parsed.positional.empty() ? "falta a PASTA." : "argumentos demais.");
    return false;
  }
  if (!IsFolder(parsed.positional.front())) {
    exitCode = UsageError(io, "não é uma pasta: " + DecodeName(parsed.positional.front()));
    return false;
  }
  if (!PrepareFolder(io, parsed.positional.front())) {
    exitCode = kExitFailures;
    return false;
  }
  return true;
}

TToolInput ToolInput(const TParsedArgs& parsed) {
  return MakeToolInput(parsed.positional.front(), ToolMask(parsed.Value(kMaskOption, kDefaultMask)));
}

// Reports written, or the report that could not be written (the error box's text).
int FinishReports(TCliIo& io, const TRunReport& report) {
  for (const auto& path : report.written) {
    io.out << "Gravado: " << DecodeName(path) << "\n";
  }
  if (report.stoppedByError) {
    io.err << "quarn-m3u-cli: " << DecodeName(report.errorPath) << ": " << ErrorBoxText(report.errorCode)
           << "\n";
    return kExitFailures;
  }
  return ReportFailures(io, report);
}

int Count(const TRunReport& report, TFileOutcome::TKind kind) {
  int n = 0;
  for (const auto& file : report.files) {
    n += file.kind == kind ? 1 : 0;
  }
  return n;
}

void PrintSkipped(TCliIo& io, const TRunReport& report) {
  for (const auto& file : report.files) {
    if (file.kind == TFileOutcome::TKind::Skipped) {
      io.out << DecodeName(file.entry) << ": ignorado (" << file.reason << ")\n";
    }
  }
}

// salvar-tag and comparar-tags: the folder, "--v1" and "--v2" (neither: both tags), then the
// tool over both tag objects. Nothing when the words or the folder are wrong; `exitCode` says why.
template <class TOptions, class TTool>
std::optional<TRunReport> RunOverBothTags(const TArgs& args, TCliIo& io, TTool tool, int& exitCode,
                                          std::size_t& listed) {
  const TParsedArgs parsed = ParseArgs(args, {"--v1", "--v2"}, {kMaskOption});
  if (!ToolFolder(parsed, io, exitCode)) {
    return std::nullopt;
  }
  TOptions options;
  if (parsed.Has("--v1") || parsed.Has("--v2")) {
    options.v1 = parsed.Has("--v1");
    options.v2 = parsed.Has("--v2");
  }
  const TToolInput input = ToolInput(parsed);
  listed = input.entries.size();
  TID3v1 tagV1;
  TID3v2 tagV2;
  return tool(input, options, CliProgress(io, static_cast<int>(listed)), tagV1, tagV2);
}

}  // namespace

int CmdSalvarTag(const TArgs& args, TCliIo& io) {
  int exitCode = kExitOk;
  std::size_t listed = 0;
  const auto report = RunOverBothTags<TTagsFromNamesOptions>(args, io, TagsFromNames, exitCode, listed);
  if (!report) {
    return exitCode;
  }
  PrintSkipped(io, *report);
  io.out << "Tags gravadas em " << Count(*report, TFileOutcome::TKind::Changed) << " de " << listed
         << " arquivos.\n";
  return ReportFailures(io, *report);
}

int CmdVerTag(const TArgs& args, TCliIo& io) {
  const TParsedArgs parsed = ParseArgs(args, {}, {kMaskOption});
  int exitCode = kExitOk;
  if (!ToolFolder(parsed, io, exitCode)) {
    return exitCode;
  }
  const TToolInput input = ToolInput(parsed);
  TID3v1 tagV1;
  TID3v2 tagV2;
  const TRunReport report =
      TagReport(input, CliProgress(io, static_cast<int>(input.entries.size())), tagV1, tagV2);
  return FinishReports(io, report);
}

int CmdRenomear(const TArgs& args, TCliIo& io) {
  const TParsedArgs parsed =
      ParseArgs(args, {"--artista", "--album", "--titulo", "--simular"}, {kMaskOption});
  int exitCode = kExitOk;
  if (!ToolFolder(parsed, io, exitCode)) {
    return exitCode;
  }
  TRenameFromTagsOptions options;
  if (parsed.Has("--artista") || parsed.Has("--album") || parsed.Has("--titulo")) {
    options.artist = parsed.Has("--artista");
    options.album = parsed.Has("--album");
    options.title = parsed.Has("--titulo");
  }
  options.simulate = parsed.Has("--simular");
  const TToolInput input = ToolInput(parsed);
  TID3v1 tagV1;
  const TRunReport report =
      RenameFromTags(input, options, CliProgress(io, static_cast<int>(input.entries.size())), tagV1);
  for (const auto& file : report.files) {
    if (file.kind == TFileOutcome::TKind::Changed) {
      io.out << DecodeName(file.entry) << " -> " << file.target << "\n";
    }
  }
  return ReportFailures(io, report);
}

int CmdCompararTags(const TArgs& args, TCliIo& io) {
  int exitCode = kExitOk;
  std::size_t listed = 0;
  const auto report = RunOverBothTags<TDuplicateOptions>(args, io, DuplicateTags, exitCode, listed);
  return report ? FinishReports(io, *report) : exitCode;
}
