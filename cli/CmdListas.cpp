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
#include "text/Blank.h"
#include "fsys/Rename.h"
#include "text/NameText.h"

namespace {

// A name with its CR and LF shown as "\r" and "\n", so that it stays one line on the screen.
std::string LineBreaksShown(const std::string& name) {
  std::string out;
  for (const char c : name) {
    out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return out;
}

// The separator box: one character at most, letters in upper case, a blank one becomes "-".
bool SeparatorFrom(const std::string& value, std::string& separator) {
  const std::string text = DecodeName(value);
  if (Utf8Length(text) > 1) {
    return false;
  }
  separator = IsBlankText(text) ? "-" : ToUpperName(text);
  return true;
}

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
  return encoding == TPlaylistEncoding::Windows1252 ? Windows1252ToUtf8(line) : DecodeName(line);
}

// Every line of the playlists written must name a file; the ones that do not are listed.
int ReportVerification(TCliIo& io, const TPlaylistResult& result, TPlaylistEncoding encoding) {
  const std::vector<TUnresolvedLine> unresolved = VerifyPlaylists(result.playlists, encoding);
  for (const TUnresolvedLine& miss : unresolved) {
    io.err << "quarn-m3u-cli: " << DecodeName(miss.playlist) << ": "
           << (miss.line.empty() ? "não foi possível ler a lista"
                                 : "linha não encontrada: " + ShownLine(miss.line, encoding))
           << "\n";
  }
  if (unresolved.empty()) {
    io.out << "Verificação: todas as linhas levam a um arquivo.\n";
    return kExitOk;
  }
  io.out << "Verificação: " << unresolved.size()
         << (unresolved.size() == 1 ? " linha não leva a um arquivo.\n"
                                    : " linhas não levam a um arquivo.\n");
  return kExitFailures;
}

}  // namespace

int CmdListas(const TArgs& args, TCliIo& io) {
  const TParsedArgs parsed =
      ParseArgs(args, {"--relativo", "--barra-invertida", "--estendida", "--verificar"},
                {"--mascara", "--separador", "--codificacao"});
  if (!parsed.error.empty()) {
    return UsageError(io, parsed.error);
  }
  if (parsed.positional.size() != 2) {
    return UsageError(io, "listas precisa de ORIGEM e DESTINO.");
  }
  std::string separator;
  if (!SeparatorFrom(parsed.Value("--separador", "-"), separator)) {
    return UsageError(io, "o separador tem no máximo um caractere.");
  }
  TPlaylistOptions options;
  options.relative = parsed.Has("--relativo");
  options.backslash = parsed.Has("--barra-invertida");
  options.extended = parsed.Has("--estendida");
  const std::string encoding = parsed.Value("--codificacao", "utf8");
  if (parsed.values.count("--codificacao") != 0 && !EncodingFrom(encoding, options.encoding)) {
    return UsageError(io, "codificação desconhecida: " + encoding + " (use utf8 ou windows-1252).");
  }
  const std::string source = FullFolder(parsed.positional[0]);
  const std::string target = FullFolder(parsed.positional[1]);
  for (const auto& [folder, role] : {std::pair{source, "origem"}, std::pair{target, "destino"}}) {
    if (!IsFolder(folder)) {
      io.err << "quarn-m3u-cli: a pasta de " << role << " não existe: " << DecodeName(folder) << "\n";
      return kExitFailures;
    }
  }
  if (!PrepareFolder(io, source)) {
    return kExitFailures;
  }

  TFileList list(source, ToolMask(parsed.Value("--mascara", "*.mp3")));
  list.Reread();
  if (list.Count() == 0) {
    io.out << "Nenhum arquivo em " << DecodeName(source) << " com a máscara " << list.Mask()
           << "; nenhuma lista foi gravada.\n";
    return kExitOk;
  }
  const TPlaylistResult result = GeneratePlaylists(list.Entries(), source, target, separator, options);
  if (!result.ok) {
    io.err << "quarn-m3u-cli: " << DecodeName(result.failedPath) << ": " << ErrorBoxText(result.errorCode)
           << "\n";
    return kExitFailures;
  }
  for (const std::string& entry : result.refusedEntries) {
    io.err << "quarn-m3u-cli: ignorado: " << LineBreaksShown(DecodeName(entry))
           << ": nome com quebra de linha não cabe numa linha da lista.\n";
  }
  for (const std::string& entry : result.lossyEntries) {
    io.err << "quarn-m3u-cli: aviso: " << DecodeName(entry)
           << ": caracteres que o Windows-1252 não tem foram gravados como \"?\".\n";
  }
  io.out << result.playlistsWritten << (result.playlistsWritten == 1 ? " lista gravada" : " listas gravadas")
         << " em " << DecodeName(target) << " (" << list.Count() << " arquivos).\n";
  return parsed.Has("--verificar") ? ReportVerification(io, result, options.encoding) : kExitOk;
}
