// mostrar-tag, editar-tag, remover-tag: the tag library from the command line.
#include <algorithm>
#include <functional>
#include <map>
#include <ostream>

#include "cli/AudioFacts.h"
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "core/TagToolFiles.h"
#include "id3/ID3v1.h"
#include "id3/ID3v2.h"
#include "id3/TagFields.h"
#include "id3/TagFile.h"
#include "text/NameText.h"

namespace {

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
  std::vector<TField> fields = {{"LoadTag", loaded ? "true" : "false", false},
                                {"Present", tag.Present() ? "true" : "false", false},
                                {"VersionCode", std::to_string(tag.VersionCode()), false},
                                {"TagSize", std::to_string(tag.TagSize()), false}};
  for (const TTagFieldRow& row : TagFields) {
    fields.push_back({std::string(row.name), tag.FieldText(row.field), row.kind != TFrameKind::Track});
  }
  return fields;
}

std::string JsonObject(const std::vector<TField>& fields) {
  std::string out = "{";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out += (i == 0 ? "" : ", ") + JsonText(fields[i].name) + ": " +
           (fields[i].isText ? JsonText(fields[i].text) : fields[i].text);
  }
  return out + "}";
}

// Portuguese labels of the readable listing: the user fields' from TagFields, and the others.
const std::map<std::string, std::string>& Labels() {
  static const std::map<std::string, std::string> labels = [] {
    std::map<std::string, std::string> all = {{"LoadTag", "Leitura"},
                                              {"Present", "Presente"},
                                              {"VersionCode", "Versão"},
                                              {"TagSize", "Tamanho"},
                                              {"GenreCode", "Gênero"}};
    for (const TTagFieldRow& row : TagFields) {
      all.emplace(row.name, row.label);
    }
    return all;
  }();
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

// The frames of the ID3v2 tag that a write keeps, one line each after the twelve fields.
void PrintKeptFrames(std::ostream& out, const TKeptFrames& kept) {
  for (const TID3v2Frame& frame : kept.frames) {
    const TFrameSummary summary = Summarize(kept, frame);
    out << "  Quadro " << summary.id;
    if (!summary.description.empty()) {
      out << " (" << summary.description << ")";
    }
    out << ": " << summary.size << " bytes";
    if (summary.isText) {
      out << ": " << summary.text;
    }
    out << "\n";
  }
}

std::string KeptFramesJson(const TKeptFrames& kept) {
  std::string out = "[";
  for (std::size_t i = 0; i < kept.frames.size(); ++i) {
    const TFrameSummary summary = Summarize(kept, kept.frames[i]);
    out += (i == 0 ? "{" : ", {") + std::string("\"id\": ") + JsonText(summary.id) +
           ", \"descricao\": " + JsonText(summary.description) +
           ", \"tamanho\": " + std::to_string(summary.size);
    if (summary.isText) {
      out += ", \"texto\": " + JsonText(summary.text);
    }
    out += "}";
  }
  return out + "]";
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
  std::map<std::string, TSetter> setters;
  for (const TTagFieldRow& row : TagFields) {
    const TTagField field = row.field;
    setters.emplace(row.name, [&tag, field](const std::string& v) {
      if (field != TTagField::Track) {
        tag.SetFieldText(field, v);
        return true;
      }
      unsigned long n = 0;
      if (!ParseNumber(v, 65535, n)) {
        return false;
      }
      tag.SetTrack(static_cast<std::uint16_t>(n));
      return true;
    });
  }
  return setters;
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
  io.err << DecodeName(name) << ": " << reason << "\n";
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
    const TTagResults read = LoadTags(name, &v1, &v2);
    const bool loaded1 = read.v1.Succeeded();
    const bool loaded2 = read.v2.Succeeded();
    const TMpegAudio audio = LoadMpegAudio(name);
    TKeptFrames kept;
    if (loaded2 && v2.Present()) {
      LoadKeptFrames(name, kept);
    }
    if (parsed.Has("--json")) {
      io.out << "{\"arquivo\": " << JsonText(DecodeName(name))
             << ", \"v1\": " << JsonObject(V1Fields(v1, loaded1))
             << ", \"v2\": " << JsonObject(V2Fields(v2, loaded2)) << ", \"outros\": " << KeptFramesJson(kept)
             << ", \"audio\": " << AudioJson(audio) << "}\n";
    } else {
      io.out << "Arquivo: " << DecodeName(name) << "\n";
      PrintBlock(io.out, "ID3v1", V1Fields(v1, loaded1));
      PrintBlock(io.out, "ID3v2", V2Fields(v2, loaded2));
      PrintKeptFrames(io.out, kept);
      PrintAudioBlock(io.out, audio);
      io.out << "\n";
    }
    // A file too short for a tag has none to show; only a file that cannot be used fails.
    if (const std::string problem = UnusableFileText(read.v1); !problem.empty()) {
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
    const TTagResult loaded = v1 ? LoadTags(name, &tag1, nullptr).v1 : LoadTags(name, nullptr, &tag2).v2;
    Apply(setters, assignments, refused);
    TTagResult stored = loaded;
    if (loaded.Succeeded()) {
      stored = v1 ? StoreTags(name, &tag1, nullptr).v1 : StoreTags(name, nullptr, &tag2).v2;
    }
    if (!stored.Succeeded()) {
      const std::string problem = UnusableFileText(stored);
      result = Fail(io, name,
                    !problem.empty()      ? problem
                    : !loaded.Succeeded() ? "não foi possível ler a tag (arquivo curto demais?)"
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
    if (const TTagResult stripped = StripV1Tag(name); !stripped.Succeeded()) {
      const std::string problem = UnusableFileText(stripped);
      result = Fail(io, name, problem.empty() ? "não foi possível remover a tag" : problem);
    }
  }
  return result;
}
