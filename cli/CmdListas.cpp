// SPDX-License-Identifier: GPL-3.0-or-later
// listas ORIGEM DESTINO [--mascara M] [--separador C] [--relativo] [--barra-invertida] [--estendida]
// [--codificacao utf8|windows-1252] [--verificar]: "Path" with ORIGEM, then "Make" with DESTINO.

#include <ostream>
#include <vector>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "codec/Windows1252.h"
#include "core/FileList.h"
#include "core/Playlists.h"
#include "fsys/IoError.h"
#include "fsys/Paths.h"
#include "fsys/Rename.h"
#include "text/Blank.h"
#include "text/NameText.h"

namespace {

// The separator box: one character at most, letters in upper case, a blank one becomes "-".
bool SeparatorFrom(const std::string& value, std::string& separator) {
  // The value is decoded before anything else, so the one-character limit and the upper-casing
  // apply to the decoded text and not to the raw bytes that were typed.
  const std::string text = DecodeName(value);
  if (Utf8Length(text) > 1) {
    return false;
  }
  // An absent option already arrives as "-" through Value's fallback, and a typed blank one (only
  // blanks) also becomes "-". Any other single character is kept in upper case, so "x" becomes
  // "X".
  separator = IsBlankText(text) ? "-" : ToUpperName(text);
  return true;
}

// Only these exact, case-sensitive spellings are accepted. On any other word it returns false and
// leaves `encoding` as it was.
bool EncodingFrom(const std::string& value, TPlaylistEncoding& encoding) {
  if (value == "utf8" || value == "utf-8") {
    encoding = TPlaylistEncoding::Utf8;
  } else if (value == "windows-1252") {
    encoding = TPlaylistEncoding::Windows1252;
  } else {
    return false;
  }
  return true;
}

// A playlist's line as text for a message.
std::string ShownLine(const std::string& line, TPlaylistEncoding encoding) {
  // A Windows-1252 line is converted to UTF-8 so a message can show it. Callers still escape its
  // control characters.
  return encoding == TPlaylistEncoding::Windows1252 ? Windows1252ToUtf8(line) : DecodeName(line);
}

// Every line of the playlists written must name a file; the ones that do not are listed.
void ReportVerification(TReporter& reporter, const TPlaylistResult& result, TPlaylistEncoding encoding) {
  // Each unresolved line goes through Error and counts as a failure, so Finish returns
  // kExitFailures when any line leads nowhere. An empty `line` means that the playlist itself
  // could not be read back.
  const std::vector<TUnresolvedLine> unresolved = VerifyPlaylists(result.playlists, encoding);
  for (const TUnresolvedLine& miss : unresolved) {
    reporter.Error(Shown(miss.playlist) + ": " +
                   (miss.line.empty()
                        ? "não foi possível ler a lista"
                        : "linha não encontrada: " + EscapeControls(ShownLine(miss.line, encoding))));
  }
  if (unresolved.empty()) {
    reporter.Line("Verificação: todas as linhas levam a um arquivo.");
    return;
  }
  // The count decides singular or plural: 1 gives "1 linha não leva…", 3 gives "3 linhas não
  // levam…".
  reporter.Line(
      "Verificação: " + std::to_string(unresolved.size()) +
      (unresolved.size() == 1 ? " linha não leva a um arquivo." : " linhas não levam a um arquivo."));
}

}  // namespace

int CmdListas(const TParsedArgs& parsed, TCliIo& io) {
  // At least one folder of songs plus the destination.
  if (parsed.positional.size() < 2) {
    return WrongWords(io, parsed);
  }
  std::string separator;
  if (!SeparatorFrom(parsed.Value("--separador", "-"), separator)) {
    return UsageError(io, "o separador tem no máximo um caractere.", parsed.command);
  }
  TPlaylistOptions options;
  options.relative = parsed.Has("--relativo");
  options.backslash = parsed.Has("--barra-invertida");
  options.extended = parsed.Has("--estendida");
  const std::string encoding = parsed.Value("--codificacao", "utf8");
  // The encoding is checked only when the option was typed. Otherwise `options.encoding` keeps its
  // default, and the "utf8" fallback only feeds the message.
  if (parsed.values.count("--codificacao") != 0 && !EncodingFrom(encoding, options.encoding)) {
    return UsageError(io, "codificação desconhecida: " + Shown(encoding) + " (use utf8 ou windows-1252).",
                      parsed.command);
  }
  // The last word is the destination; every word before it a folder of songs.
  TToolTarget files;
  int exitCode = kExitOk;
  // `words` = 1 keeps the last word (the destination) out of the folders listed. `forChange` is
  // false because the songs themselves are only read.
  if (!MakeToolTarget(io, parsed, 1, false, files, exitCode)) {
    return exitCode;
  }
  // The destination must exist and be a folder, but with `listed` false it is neither listed nor
  // recovered.
  if (!CheckFolder(io, parsed.positional.back(), false)) {
    return kExitFailures;
  }
  const std::string& source = files.input.folder;
  const std::vector<std::string>& entries = files.input.entries;
  const std::string target = FullFolder(parsed.positional.back());

  TReporter reporter(io, parsed);
  ReportSkippedFolders(reporter, files.skipped);
  const std::string mask = ToolMask(parsed.Value("--mascara", "*.mp3"));
  // With nothing to write, the run still ends through Finish, so failures from skipped folders
  // still set the exit code.
  if (entries.empty()) {
    reporter.Line("Nenhum arquivo em " + Shown(source) + " com a máscara " + EscapeControls(mask) +
                  "; nenhuma lista foi gravada.");
    return reporter.Finish();
  }
  const TPlaylistResult result =
      GeneratePlaylists(entries, source, target, separator, options, reporter.Progress(entries));
  // Playlists written count as changes before `ok` is checked, so a run that fails partway still
  // counts what it wrote.
  for (int i = 0; i < result.playlistsWritten; ++i) {
    reporter.Changed();
  }
  // On a write failure, the refused and lossy entries and the verification are not reported.
  if (!result.ok) {
    reporter.Error(Shown(result.failedPath) + ": " + IoErrorText(result.errorCode));
    return reporter.Finish();
  }
  for (const std::string& entry : result.refusedEntries) {
    reporter.Skipped(entry, "nome com quebra de linha não cabe numa linha da lista");
  }
  // Warnings do not count in the summary, unlike refused entries, which count as skipped.
  for (const std::string& entry : result.lossyEntries) {
    reporter.Warning(Shown(entry) + ": caracteres que o Windows-1252 não tem foram gravados como \"?\".");
  }
  reporter.Line(std::to_string(result.playlistsWritten) +
                (result.playlistsWritten == 1 ? " lista gravada" : " listas gravadas") + " em " +
                Shown(target) + " (" + std::to_string(entries.size()) +
                (entries.size() == 1 ? " arquivo)." : " arquivos)."));
  // Verification reads back only the playlists of a successful write.
  if (parsed.Has("--verificar")) {
    ReportVerification(reporter, result, options.encoding);
  }
  return reporter.Finish();
}
