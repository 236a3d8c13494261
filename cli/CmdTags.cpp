// SPDX-License-Identifier: GPL-3.0-or-later
// mostrar-tag, editar-tag, remover-tag: the tag library from the command line.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>

#include "cli/AudioFacts.h"
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "codec/Windows1252.h"
#include "core/Journal.h"
#include "core/TagToolFiles.h"
#include "fsys/Paths.h"
#include "fsys/Reach.h"
#include "id3/ID3v1.h"
#include "id3/ID3v2.h"
#include "id3/TagFields.h"
#include "store/TagFile.h"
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

// The exact bytes of a name, so that a script can give it back whatever its encoding (RFC 4648).
std::string Base64(std::string_view bytes) {
  static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0U);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return out;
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
    out << "  " << Labels().at(field.name) << ": " << EscapeControls(value) << "\n";
  }
}

// The frames of the ID3v2 tag that a write keeps, one line each after the twelve fields.
void PrintKeptFrames(std::ostream& out, const TKeptFrames& kept) {
  for (const TID3v2Frame& frame : kept.frames) {
    const TFrameSummary summary = Summarize(kept, frame);
    out << "  Quadro " << summary.id;
    if (!summary.description.empty()) {
      out << " (" << EscapeControls(summary.description) << ")";
    }
    out << ": " << summary.size << " bytes";
    if (summary.isText) {
      out << ": " << EscapeControls(summary.text);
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
  std::string field;  // the English name the setters know
  std::string value;
  std::string typed;  // the name as the user wrote it
};

// A field name as the command line compares it: letter case and accents ignored.
std::string FieldKey(std::string_view name) { return ToLowerName(RemoveAccents(DecodeName(name))); }

bool InV1(TTagField field) {
  return field == TTagField::Title || field == TTagField::Artist || field == TTagField::Album ||
         field == TTagField::Year || field == TTagField::Comment || field == TTagField::Track;
}

// The English name of a field the user named in English or Portuguese; empty for none.
std::string ResolveField(std::string_view typed, bool v1) {
  const std::string key = FieldKey(typed);
  for (const TTagFieldRow& row : TagFields) {
    if ((!v1 || InV1(row.field)) && (key == FieldKey(row.name) || key == FieldKey(row.cliName))) {
      return std::string(row.name);
    }
  }
  if (v1 && (key == "genrecode" || key == "codigogenero")) {
    return "GenreCode";
  }
  return {};
}

// A v1 text is kept as at most 30 Windows-1252 bytes (the year 4, the comment 28 beside a track):
// what the user wrote and the tag does not keep is told, naming the field.
void WarnV1Loss(TReporter& reporter, const std::string& name, const TID3v1& tag,
                const std::vector<TAssignment>& assignments) {
  for (const TAssignment& a : assignments) {
    std::size_t width = 30;
    if (a.field == "Year") {
      width = 4;
    } else if (a.field == "Comment" && tag.Track() != 0) {
      width = 28;
    } else if (a.field != "Title" && a.field != "Artist" && a.field != "Album" && a.field != "Comment") {
      continue;
    }
    const bool utf8 = IsValidUtf8(a.value);
    std::string bytes = utf8 ? Utf8ToWindows1252(a.value) : a.value;
    while (!bytes.empty() && static_cast<unsigned char>(bytes.back()) <= 0x20) {
      bytes.pop_back();
    }
    const std::string field = EscapeControls(DecodeName(a.typed));
    if (utf8 && !FitsWindows1252(a.value)) {
      reporter.Warning(Shown(name) + ": " + field +
                       ": caracteres que o Windows-1252 não tem foram gravados como \"?\" na tag v1.");
    }
    if (bytes.size() > width) {
      reporter.Warning(Shown(name) + ": " + field + ": cortado em " + std::to_string(width) +
                       " bytes na tag v1.");
    }
  }
}

// Applies every assignment; false (with the refused one in `refused`) on a bad value.
bool Apply(const std::map<std::string, TSetter>& setters, const std::vector<TAssignment>& assignments,
           std::string& refused) {
  for (const auto& a : assignments) {
    if (!setters.at(a.field)(a.value)) {
      refused = a.typed + "=" + a.value;
      return false;
    }
  }
  return true;
}

// The journals of a command that writes tags into files of several folders: one batch per
// folder, locked in the order of the folders' names, all on disk before the first write. When one
// cannot be written, none stays and no file is written.
class TFolderJournals {
 public:
  TFolderJournals(const std::vector<std::string>& files, const std::string& action) {
    std::map<std::string, int> folders;
    for (const std::string& name : files) {
      folders[FolderOf(name)] = 0;
    }
    for (const auto& [folder, unused] : folders) {
      m_batches.emplace(folder, std::make_unique<TJournalBatch>(folder, action));
    }
  }
  // The entry of a write to `name` (v1, v2: the tags as they will be written; either may be null).
  void Add(const std::string& name, const TID3v1* v1, const TID3v2* v2, bool stripV1 = false) {
    TJournalBatch& batch = *m_batches.at(FolderOf(name));
    TJournalEntry entry;
    if (batch.Enabled() && TagEntryOf(FolderOf(name), BaseName(name), v1, v2, entry)) {
      if (stripV1) {
        if (entry.v1Before.empty()) {
          return;  // nothing to remove
        }
        entry.v1After.clear();
      }
      batch.Add(entry);
    }
  }
  // 0, or the errno of the journal that could not be written (the others are withdrawn).
  int Commit() {
    for (auto& [folder, batch] : m_batches) {
      if (!batch->Commit()) {
        for (auto& [other, written] : m_batches) {
          written->Withdraw();
        }
        return batch->Error();
      }
    }
    return 0;
  }

 private:
  static std::string FolderOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return FullFolder(slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash));
  }
  static std::string BaseName(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
  }

  std::map<std::string, std::unique_ptr<TJournalBatch>> m_batches;
};

}  // namespace

int CmdMostrarTag(const TParsedArgs& parsed, TCliIo& io) {
  if (parsed.positional.empty()) {
    return WrongWords(io, parsed);
  }
  TReporter reporter(io, parsed);
  const bool json = parsed.Has("--json");
  for (const std::string& name : parsed.positional) {
    TID3v1 v1;
    TID3v2 v2;
    TKeptFrames kept;
    TMpegAudio audio;
    // One open for the tags, the frames a write keeps and the audio.
    const TTagResults read = LoadTagDetails(name, v1, v2, kept, audio);
    // A file too short for a tag has none to show; only a file that cannot be used fails.
    const std::string problem = UnusableFileText(read.v1);
    const std::string names =
        "{\"arquivo\": " + JsonText(DecodeName(name)) + ", \"arquivo_base64\": \"" + Base64(name) + "\"";
    if (!problem.empty()) {
      if (json) {
        io.out << names << ", \"erro\": " << JsonText(problem) << "}\n";
      }
      reporter.Failed(name, problem);
      continue;
    }
    if (json) {
      io.out << names << ", \"v1\": " << JsonObject(V1Fields(v1, read.v1.Succeeded()))
             << ", \"v2\": " << JsonObject(V2Fields(v2, read.v2.Succeeded()))
             << ", \"outros\": " << KeptFramesJson(kept) << ", \"audio\": " << AudioJson(audio) << "}\n";
    } else {
      io.out << "Arquivo: " << Shown(name) << "\n";
      PrintBlock(io.out, "ID3v1", V1Fields(v1, read.v1.Succeeded()));
      PrintBlock(io.out, "ID3v2", V2Fields(v2, read.v2.Succeeded()));
      PrintKeptFrames(io.out, kept);
      PrintAudioBlock(io.out, audio);
      io.out << "\n";
    }
  }
  return reporter.Failures() > 0 ? kExitFailures : kExitOk;
}

int CmdEditarTag(const TParsedArgs& parsed, TCliIo& io) {
  if (parsed.Has("--v1") == parsed.Has("--v2")) {
    return UsageError(io, "escolha uma versão da tag: --v1 ou --v2.", parsed.command);
  }
  const bool v1 = parsed.Has("--v1");
  TID3v1 tag1;
  TID3v2 tag2;
  const auto setters = v1 ? V1Setters(tag1) : V2Setters(tag2);
  // Words after "--" whose name is not a field are file names even when they hold "=".
  std::vector<std::string> files;
  std::vector<TAssignment> assignments;
  for (std::size_t i = 0; i < parsed.positional.size(); ++i) {
    const std::string& word = parsed.positional[i];
    const auto eq = word.find('=');
    const std::string field = eq == std::string::npos ? std::string() : ResolveField(word.substr(0, eq), v1);
    if (!field.empty()) {
      assignments.push_back({field, word.substr(eq + 1), word.substr(0, eq)});
    } else if (eq != std::string::npos && i < parsed.positionalBeforeDashes) {
      return UsageError(io, "campo desconhecido: " + Shown(word.substr(0, eq)), parsed.command);
    } else {
      files.push_back(word);
    }
  }
  if (files.empty() || assignments.empty()) {
    return UsageError(io, "informe os arquivos e ao menos um CAMPO=VALOR.", parsed.command);
  }
  std::string refused;
  if (!Apply(setters, assignments, refused)) {
    return UsageError(io, "valor fora do intervalo: " + Shown(refused), parsed.command);
  }
  TReporter reporter(io, parsed);
  const bool simulate = parsed.Has("--simular");
  reporter.SetPlan(simulate);
  if (!simulate) {
    TFolderJournals journals(files, v1 ? "Editar Tag v1" : "Editar Tag v2");
    for (const std::string& name : files) {
      const bool read =
          v1 ? LoadTags(name, &tag1, nullptr).v1.Succeeded() : LoadTags(name, nullptr, &tag2).v2.Succeeded();
      if (read) {
        Apply(setters, assignments, refused);
        journals.Add(name, v1 ? &tag1 : nullptr, v1 ? nullptr : &tag2);
      }
    }
    if (const int error = journals.Commit(); error != 0) {
      reporter.Error(JournalFailureText(error));
      return kExitFailures;
    }
  }
  for (const std::string& name : files) {
    const TTagResult loaded = v1 ? LoadTags(name, &tag1, nullptr).v1 : LoadTags(name, nullptr, &tag2).v2;
    Apply(setters, assignments, refused);
    TTagResult stored = loaded;
    if (loaded.Succeeded() && simulate) {
      stored = v1 ? CheckStoreTags(name, true, false).v1 : CheckStoreTags(name, false, true).v2;
    } else if (loaded.Succeeded()) {
      stored = v1 ? StoreTags(name, &tag1, nullptr).v1 : StoreTags(name, nullptr, &tag2).v2;
    }
    if (stored.status == TTagStatus::OthersLink) {
      reporter.Skipped(name, kOthersLinkReason);
    } else if (!stored.Succeeded()) {
      const std::string problem = UnusableFileText(stored);
      reporter.Failed(name, !problem.empty()      ? problem
                            : !loaded.Succeeded() ? "não foi possível ler a tag (arquivo curto demais?)"
                            : stored.status == TTagStatus::Damaged ? WriteFailureReason(stored)
                                                                   : "não foi possível gravar a tag");
    } else {
      reporter.Changed();
      if (v1) {
        WarnV1Loss(reporter, name, tag1, assignments);
      }
    }
  }
  return reporter.Finish();
}

int CmdRemoverTag(const TParsedArgs& parsed, TCliIo& io) {
  if (!parsed.Has("--v1") || parsed.positional.empty()) {
    return WrongWords(io, parsed);
  }
  TReporter reporter(io, parsed);
  const bool simulate = parsed.Has("--simular");
  reporter.SetPlan(simulate);
  if (!simulate) {
    TFolderJournals journals(parsed.positional, "Remover Tag v1");
    TID3v1 none;
    for (const std::string& name : parsed.positional) {
      journals.Add(name, &none, nullptr, true);
    }
    if (const int error = journals.Commit(); error != 0) {
      reporter.Error(JournalFailureText(error));
      return kExitFailures;
    }
  }
  for (const std::string& name : parsed.positional) {
    const TTagResult stripped = simulate ? CheckStripV1Tag(name) : StripV1Tag(name);
    if (stripped.status == TTagStatus::OthersLink) {
      reporter.Skipped(name, kOthersLinkReason);
    } else if (!stripped.Succeeded()) {
      const std::string problem = UnusableFileText(stripped);
      reporter.Failed(name, problem.empty() ? "não foi possível remover a tag" : problem);
    } else if (stripped.status == TTagStatus::Ok) {
      reporter.Changed();
    }
  }
  return reporter.Finish();
}
