// mostrar-tag, editar-tag, remover-tag: the tag library from the command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <ostream>

#include "cli/AudioFacts.h"
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "id3/ID3v1.h"
#include "id3/ID3v2.h"
#include "codec/Windows1252.h"

namespace {

// A file name as UTF-8 text: Windows-1252 when it is not valid UTF-8.
std::string ShownName(const std::string& name) { return IsValidUtf8(name) ? name : Windows1252ToUtf8(name); }

std::string JsonText(std::string_view text) {
  static const char* const kHex = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Why a file could not be used, in Portuguese; empty when it is a regular file.
std::string FileProblem(const std::string& name) {
  struct stat info {};
  if (stat(name.c_str(), &info) != 0) {
    return errno == ENOENT ? "arquivo não encontrado" : "não foi possível abrir o arquivo";
  }
  if (!S_ISREG(info.st_mode)) {
    return "não é um arquivo comum";
  }
  // A file that is there but cannot be opened for reading is no file without a tag.
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return errno == EACCES || errno == EPERM ? "acesso negado" : "não foi possível abrir o arquivo";
  }
  close(fd);
  return {};
}

struct TField {
  std::string name;
  std::string text;
  bool isText;
};

std::vector<TField> V1Fields(const TID3v1& tag, bool loaded) {
  return {{"LoadTag", loaded ? "true" : "false", false},
          {"Present", tag.Present() ? "true" : "false", false},
          {"VersionCode", std::to_string(tag.VersionCode()), false},
          {"Title", tag.Title(), true},
          {"Artist", tag.Artist(), true},
          {"Album", tag.Album(), true},
          {"Year", tag.Year(), true},
          {"Comment", tag.Comment(), true},
          {"Track", std::to_string(tag.Track()), false},
          {"GenreCode", std::to_string(tag.GenreCode()), false}};
}

std::vector<TField> V2Fields(const TID3v2& tag, bool loaded) {
  return {{"LoadTag", loaded ? "true" : "false", false},
          {"Present", tag.Present() ? "true" : "false", false},
          {"VersionCode", std::to_string(tag.VersionCode()), false},
          {"TagSize", std::to_string(tag.TagSize()), false},
          {"Title", tag.Title(), true},
          {"Artist", tag.Artist(), true},
          {"Album", tag.Album(), true},
          {"Track", std::to_string(tag.Track()), false},
          {"Year", tag.Year(), true},
          {"Genre", tag.Genre(), true},
          {"Comment", tag.Comment(), true},
          {"Composer", tag.Composer(), true},
          {"Encoder", tag.Encoder(), true},
          {"Rights", tag.Rights(), true},
          {"Language", tag.Language(), true},
          {"Link", tag.Link(), true}};
}

std::string JsonObject(const std::vector<TField>& fields) {
  std::string out = "{";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out += (i == 0 ? "" : ", ") + JsonText(fields[i].name) + ": " +
           (fields[i].isText ? JsonText(fields[i].text) : fields[i].text);
  }
  return out + "}";
}

// Portuguese labels of the readable listing.
const std::map<std::string, std::string>& Labels() {
  static const std::map<std::string, std::string> labels = {
      {"LoadTag", "Leitura"},     {"Present", "Presente"},
      {"VersionCode", "Versão"},  {"TagSize", "Tamanho"},
      {"Title", "Título"},        {"Artist", "Intérprete"},
      {"Album", "Álbum"},         {"Year", "Ano"},
      {"Comment", "Comentário"},  {"Track", "Faixa"},
      {"GenreCode", "Gênero"},    {"Genre", "Gênero"},
      {"Composer", "Compositor"}, {"Encoder", "Codificador"},
      {"Rights", "Direitos"},     {"Language", "Idioma"},
      {"Link", "Endereço"}};
  return labels;
}

void PrintBlock(std::ostream& out, const std::string& title, const std::vector<TField>& fields) {
  out << title << ":\n";
  for (const auto& field : fields) {
    std::string value = field.text == "true" && !field.isText    ? "sim"
                        : field.text == "false" && !field.isText ? "não"
                                                                 : field.text;
    if (field.name == "GenreCode") {
      const auto code = static_cast<std::size_t>(std::stoi(field.text));
      if (code < GenreNames.size()) {
        value += " (" + std::string(GenreNames[code]) + ")";
      }
    }
    out << "  " << Labels().at(field.name) << ": " << value << "\n";
  }
}

bool ParseNumber(const std::string& text, unsigned long limit, unsigned long& value) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  value = std::stoul(text);
  return value <= limit;
}

using TSetter = std::function<bool(const std::string&)>;  // false: the value is refused

std::map<std::string, TSetter> V1Setters(TID3v1& tag) {
  auto text = [&tag](void (TID3v1::*set)(std::string_view)) {
    return [&tag, set](const std::string& v) {
      (tag.*set)(v);
      return true;
    };
  };
  auto byte = [&tag](void (TID3v1::*set)(std::uint8_t)) {
    return [&tag, set](const std::string& v) {
      unsigned long n = 0;
      if (!ParseNumber(v, 255, n)) {
        return false;
      }
      (tag.*set)(static_cast<std::uint8_t>(n));
      return true;
    };
  };
  return {{"Title", text(&TID3v1::SetTitle)},        {"Artist", text(&TID3v1::SetArtist)},
          {"Album", text(&TID3v1::SetAlbum)},        {"Year", text(&TID3v1::SetYear)},
          {"Comment", text(&TID3v1::SetComment)},    {"Track", byte(&TID3v1::SetTrack)},
          {"GenreCode", byte(&TID3v1::SetGenreCode)}};
}

std::map<std::string, TSetter> V2Setters(TID3v2& tag) {
  auto text = [&tag](void (TID3v2::*set)(std::string_view)) {
    return [&tag, set](const std::string& v) {
      (tag.*set)(v);
      return true;
    };
  };
  return {{"Title", text(&TID3v2::SetTitle)},
          {"Artist", text(&TID3v2::SetArtist)},
          {"Album", text(&TID3v2::SetAlbum)},
          {"Year", text(&TID3v2::SetYear)},
          {"Genre", text(&TID3v2::SetGenre)},
          {"Comment", text(&TID3v2::SetComment)},
          {"Composer", text(&TID3v2::SetComposer)},
          {"Encoder", text(&TID3v2::SetEncoder)},
          {"Rights", text(&TID3v2::SetRights)},
          {"Language", text(&TID3v2::SetLanguage)},
          {"Link", text(&TID3v2::SetLink)},
          {"Track", [&tag](const std::string& v) {
             unsigned long n = 0;
             if (!ParseNumber(v, 65535, n)) {
               return false;
             }
             tag.SetTrack(static_cast<std::uint16_t>(n));
             return true;
           }}};
}

struct TAssignment {
  std::string field;
  std::string value;
};

// Applies every assignment; false (with the refused one in `refused`) on a bad value.
bool Apply(const std::map<std::string, TSetter>& setters, const std::vector<TAssignment>& assignments,
           std::string& refused) {
  for (const auto& a : assignments) {
    if (!setters.at(a.field)(a.value)) {
      refused = a.field + "=" + a.value;
      return false;
    }
  }
  return true;
}

int Fail(TCliIo& io, const std::string& name, const std::string& reason) {
  io.err << ShownName(name) << ": " << reason << "\n";
  return kExitFailures;
}

}  // namespace

int CmdMostrarTag(const TArgs& args, TCliIo& io) {
  const TParsedArgs parsed = ParseArgs(args, {"--json"}, {});
  if (!parsed.error.empty()) {
    return UsageError(io, parsed.error);
  }
  if (parsed.positional.empty()) {
    return UsageError(io, "falta o nome do arquivo.");
  }
  int result = kExitOk;
  for (const std::string& name : parsed.positional) {
    TID3v1 v1;
    TID3v2 v2;
    const bool loaded1 = v1.LoadTag(name);
    const bool loaded2 = v2.LoadTag(name);
    const TMpegAudio audio = LoadMpegAudio(name);
    if (parsed.Has("--json")) {
      io.out << "{\"arquivo\": " << JsonText(ShownName(name))
             << ", \"v1\": " << JsonObject(V1Fields(v1, loaded1))
             << ", \"v2\": " << JsonObject(V2Fields(v2, loaded2)) << ", \"audio\": " << AudioJson(audio)
             << "}\n";
    } else {
      io.out << "Arquivo: " << ShownName(name) << "\n";
      PrintBlock(io.out, "ID3v1", V1Fields(v1, loaded1));
      PrintBlock(io.out, "ID3v2", V2Fields(v2, loaded2));
      PrintAudioBlock(io.out, audio);
      io.out << "\n";
    }
    // A file too short for a tag has none to show; only a file that cannot be read fails.
    if (const std::string problem = FileProblem(name); !problem.empty()) {
      result = Fail(io, name, problem);
    }
  }
  return result;
}

int CmdEditarTag(const TArgs& args, TCliIo& io) {
  const TParsedArgs parsed = ParseArgs(args, {"--v1", "--v2"}, {});
  if (!parsed.error.empty()) {
    return UsageError(io, parsed.error);
  }
  if (parsed.Has("--v1") == parsed.Has("--v2")) {
    return UsageError(io, "escolha uma versão da tag: --v1 ou --v2.");
  }
  const bool v1 = parsed.Has("--v1");
  TID3v1 tag1;
  TID3v2 tag2;
  const auto setters = v1 ? V1Setters(tag1) : V2Setters(tag2);
  // Words after "--" whose name is not a field are file names even when they hold "=".
  const auto dashes = std::find(args.begin(), args.end(), "--");
  const std::size_t firstAfterDashes =
      dashes == args.end() ? parsed.positional.size()
                           : parsed.positional.size() - static_cast<std::size_t>(args.end() - dashes - 1);
  std::vector<std::string> files;
  std::vector<TAssignment> assignments;
  for (std::size_t i = 0; i < parsed.positional.size(); ++i) {
    const std::string& word = parsed.positional[i];
    const auto eq = word.find('=');
    if (eq != std::string::npos && setters.count(word.substr(0, eq)) != 0) {
      assignments.push_back({word.substr(0, eq), word.substr(eq + 1)});
    } else if (eq != std::string::npos && i < firstAfterDashes) {
      return UsageError(io, "campo desconhecido: " + word.substr(0, eq));
    } else {
      files.push_back(word);
    }
  }
  if (files.empty() || assignments.empty()) {
    return UsageError(io, "informe os arquivos e ao menos um CAMPO=VALOR.");
  }
  std::string refused;
  if (!Apply(setters, assignments, refused)) {
    return UsageError(io, "valor fora do intervalo: " + refused);
  }
  int result = kExitOk;
  for (const std::string& name : files) {
    const bool loaded = v1 ? tag1.LoadTag(name) : tag2.LoadTag(name);
    Apply(setters, assignments, refused);
    const bool stored = loaded && (v1 ? tag1.StoreTag(name) : tag2.StoreTag(name));
    if (!stored) {
      const std::string problem = FileProblem(name);
      result = Fail(io, name,
                    !problem.empty() ? problem
                    : !loaded        ? "não foi possível ler a tag (arquivo curto demais?)"
                                     : "não foi possível gravar a tag");
    }
  }
  return result;
}

int CmdRemoverTag(const TArgs& args, TCliIo& io) {
  const TParsedArgs parsed = ParseArgs(args, {"--v1"}, {});
  if (!parsed.error.empty()) {
    return UsageError(io, parsed.error);
  }
  if (!parsed.Has("--v1") || parsed.positional.empty()) {
    return UsageError(io, "uso: remover-tag --v1 ARQUIVO...");
  }
  int result = kExitOk;
  for (const std::string& name : parsed.positional) {
    if (!TID3v1().StripTag(name)) {
      const std::string problem = FileProblem(name);
      result = Fail(io, name, problem.empty() ? "não foi possível remover a tag" : problem);
    }
  }
  return result;
}
