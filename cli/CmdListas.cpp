// listas ORIGEM DESTINO [--mascara M] [--separador C]: "Path" with ORIGEM, then "Make" with DESTINO.

#include <ostream>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "codec/Windows1252.h"
#include "core/FileList.h"
#include "core/Playlists.h"
#include "fsys/IoError.h"
#include "fsys/Paths.h"
#include "text/Blank.h"
#include "text/NameText.h"

namespace {

// The separator box: one character at most, letters in upper case, a blank one becomes "-".
bool SeparatorFrom(const std::string& value, std::string& separator) {
  const std::string text = DecodeName(value);
  if (Utf8Length(text) > 1) {
    return false;
  }
  separator = IsBlankText(text) ? "-" : ToUpperName(text);
  return true;
}

}  // namespace

int CmdListas(const TArgs& args, TCliIo& io) {
  const TParsedArgs parsed = ParseArgs(args, {}, {"--mascara", "--separador"});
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
  const TPlaylistResult result = GeneratePlaylists(list.Entries(), source, target, separator);
  if (!result.ok) {
    io.err << "quarn-m3u-cli: " << DecodeName(result.failedPath) << ": " << ErrorBoxText(result.errorCode)
           << "\n";
    return kExitFailures;
  }
  io.out << result.playlistsWritten << (result.playlistsWritten == 1 ? " lista gravada" : " listas gravadas")
         << " em " << DecodeName(target) << " (" << list.Count() << " arquivos).\n";
  return kExitOk;
}
