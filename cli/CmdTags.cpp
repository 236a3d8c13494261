// SPDX-License-Identifier: GPL-3.0-or-later
// mostrar-tag, editar-tag, remover-tag: the tag library from the command line.
#include <algorithm>
#include <map>
#include <ostream>

#include "cli/AudioFacts.h"
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "cli/TagEditWords.h"
#include "cli/TagPictures.h"
#include "cli/TagWrites.h"
#include "codec/Windows1252.h"
#include "core/TagToolFiles.h"
#include "fsys/IoError.h"
#include "fsys/Paths.h"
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
  // The input is taken in groups of three bytes (24 bits), each written as four 6-bit digits. A
  // short last group is filled with zero bits, and the digits past n+1 become "=". Example: "Ma"
  // gives group 0x4D6100, whose digits 19, 22 and 4 are "TWE", followed by one "=". Empty input
  // gives an empty string.
  static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0U);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      // With n bytes, the digits with index 0..n carry data: one byte left gives two digits and
      // "==", two bytes give three digits and "=".
      out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return out;
}

// `isText` decides whether JsonObject quotes the text or writes it bare, as it does for booleans
// and numbers. PrintBlock turns only non-text "true"/"false" into "sim"/"não".
struct TField {
  std::string name;
  std::string text;
  bool isText;
};

std::vector<TField> V1Fields(const TID3v1& tag, bool loaded) {
  // The order here is the order of both the JSON object and the readable block. Numeric fields are
  // written as decimal text and left unquoted.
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
  // Four fixed fields come first, then one per TagFields row in that table's order. Rows of kind
  // Track are marked non-text, so their text goes out unquoted.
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
  // The map is built once, on first use. The fixed labels are inserted first, and emplace does not
  // overwrite, so a TagFields row with one of these names keeps the fixed label. PrintBlock looks
  // names up with at(), which throws std::out_of_range for any field name missing here.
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
      // The code text is parsed back with stoi. A code at or past GenreNames' size is shown bare,
      // without a name.
      const auto code = static_cast<std::size_t>(std::stoi(field.text));
      if (code < GenreNames.size()) {
        value += " (" + std::string(GenreNames[code]) + ")";
      }
    }
    out << "  " << Labels().at(field.name) << ": " << EscapeControls(value) << "\n";
  }
}

// Every frame of the ID3v2 tag, one line each after the twelve fields: a text frame with its
// text, a picture with its type, MIME type and the size of its image.
void PrintFrames(std::ostream& out, const TKeptFrames& frames) {
  for (const TID3v2Frame& frame : frames.frames) {
    const TFrameParts parts = FrameParts(frames, frame);
    out << "  Quadro " << frame.id;
    if (!parts.description.empty()) {
      out << " (" << EscapeControls(parts.description) << ")";
    }
    if (!parts.language.empty()) {
      out << " [" << EscapeControls(parts.language) << "]";
    }
    // Only a readable APIC frame is shown by its picture parts, and its size is that of the image
    // data. Every other frame shows the size of its whole body, plus its text when it is a text
    // frame.
    if (frame.id == "APIC" && parts.readable) {
      out << ": " << PictureTypeName(parts.pictureType) << ", " << EscapeControls(parts.mime) << ", "
          << parts.data.size() << " bytes";
    } else {
      out << ": " << frames.Body(frame).size() << " bytes";
      if (parts.isText) {
        out << ": " << EscapeControls(parts.text);
      }
    }
    out << "\n";
  }
}

// The same as JSON: "quadros".
std::string FramesJson(const TKeptFrames& frames, const std::vector<std::string>& extracted) {
  std::string out = "[";
  // `picture` advances once per readable APIC frame, in frame order. ExtractPictures walks the
  // same frames, skips the same ones and appends one path for each, so `extracted[picture]`
  // belongs to this frame. An empty path (a write that failed) leaves out "extraida".
  std::size_t picture = 0;
  for (std::size_t i = 0; i < frames.frames.size(); ++i) {
    const TID3v2Frame& frame = frames.frames[i];
    const TFrameParts parts = FrameParts(frames, frame);
    out += (i == 0 ? "{" : ", {") + std::string("\"id\": ") + JsonText(frame.id) +
           ", \"descricao\": " + JsonText(parts.description) +
           ", \"tamanho\": " + std::to_string(frames.Body(frame).size());
    if (!parts.language.empty()) {
      out += ", \"idioma\": " + JsonText(parts.language);
    }
    if (parts.isText) {
      out += ", \"texto\": " + JsonText(parts.text);
    }
    if (frame.id == "APIC" && parts.readable) {
      out += ", \"tipo\": " + std::to_string(parts.pictureType) +
             ", \"tipo_nome\": " + JsonText(PictureTypeName(parts.pictureType)) +
             ", \"mime\": " + JsonText(parts.mime) + ", \"imagem\": " + std::to_string(parts.data.size());
      if (picture < extracted.size() && !extracted[picture].empty()) {
        out += ", \"extraida\": " + JsonText(DecodeName(extracted[picture]));
      }
      ++picture;
    }
    out += "}";
  }
  return out + "]";
}

// The frames a write of the twelve fields keeps: "outros".
std::string KeptFramesJson(const TKeptFrames& kept) {
  std::string out = "[";
  for (std::size_t i = 0; i < kept.frames.size(); ++i) {
    // Each frame is described through Summarize rather than FrameParts, so this list shows the
    // frames a write of the twelve fields keeps.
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

// Writes each picture of the tag into `folder`, byte for byte: one path per picture (empty for
// one that was not written, which fails the file with its reason).
std::vector<std::string> ExtractPictures(const std::string& song, const TKeptFrames& frames,
                                         const std::string& folder, TReporter& reporter) {
  std::vector<std::string> paths;
  // Counts pictures per type: the number passed to PictureFileName is 1 for the first picture of a
  // type, 2 for the second, and so on.
  std::map<int, int> byType;
  for (const TID3v2Frame& frame : frames.frames) {
    const TFrameParts parts = FrameParts(frames, frame);
    if (frame.id != "APIC" || !parts.readable) {
      continue;
    }
    const std::string path =
        JoinPath(folder, PictureFileName(song, parts.pictureType, parts.mime, ++byType[parts.pictureType]));
    // WriteNewFile does not replace an existing file. EEXIST gets its own reason, and any failure
    // counts against the song, reported by the picture's path.
    const int error = WriteNewFile(path, parts.data);
    if (error != 0) {
      reporter.Failed(path, error == EEXIST ? "já existe; não foi substituído" : IoErrorReason(error));
    }
    // An empty path keeps the list's positions aligned with the pictures, which FramesJson relies
    // on.
    paths.push_back(error == 0 ? path : std::string());
  }
  return paths;
}

// The line of a file editar-tag changed: each field or frame "LABEL «before» -> «after»".
std::string EditLine(const TTagEditWords& words, const TTagFilePlan& plan) {
  std::vector<std::string> parts;
  const auto part = [&parts](const std::string& label, const std::string& before, const std::string& after) {
    parts.push_back(EscapeControls(label) + " «" + EscapeControls(before) + "» -> «" + EscapeControls(after) +
                    "»");
  };
  if (plan.v2Changes) {
    // The v2 labels and `shown` are matched by index, and the loop stops at the shorter list. Only
    // the fields marked changed are told.
    for (std::size_t i = 0; i < plan.edit.shown.size() && i < words.v2Labels.size(); ++i) {
      if (plan.edit.shown[i].changed) {
        part(words.v2Labels[i], plan.edit.shown[i].before, plan.edit.shown[i].after);
      }
    }
  }
  if (plan.v1Changes) {
    TID3v1 before;
    TID3v1 after;
    // When there was no v1 block before, a 128-byte zero block is parsed so the comparison has a
    // `before` to read. Its Present() then decides whether "tag v1 criada" is added.
    before.Parse(plan.v1Before.empty() ? std::string(128, '\0') : plan.v1Before);
    after.Parse(plan.v1After);
    // " (v1)" is added only when v2 is also being edited, to tell v1's field apart from v2's field
    // of the same label.
    const std::string tag = words.v2 && !words.v2Edit.Empty() ? " (v1)" : "";
    for (const TV1Assignment& field : words.v1Fields) {
      const std::string old = V1FieldText(before, field.field);
      const std::string now = V1FieldText(after, field.field);
      if (old != now) {
        part(field.label + tag, old, now);
      }
    }
    if (!before.Present()) {
      parts.emplace_back("tag v1 criada");
    }
  }
  std::string line;
  for (const std::string& text : parts) {
    line += (line.empty() ? "" : "; ") + text;
  }
  // A plan with changes but no visible difference between the fields is told as "tags regravadas".
  return line.empty() ? "tags regravadas" : line;
}

// An ID3v1 text holds at most 30 Windows-1252 bytes (the comment 28 beside a track): what the
// user wrote and the block does not keep is told, naming the field.
void WarnV1Loss(TReporter& reporter, const std::string& name, const TTagEditWords& words,
                const TTagFilePlan& plan) {
  if (!plan.v1Changes) {
    return;
  }
  TID3v1 after;
  after.Parse(plan.v1After);
  bool commentNamed = false;
  for (const TV1Assignment& a : words.v1Fields) {
    // Title, Artist and Album hold 30 bytes, and the comment holds 28 when the tag written has a
    // track, else 30. Every other v1 field is skipped.
    std::size_t width = 30;
    if (a.field == TV1Field::Comment) {
      commentNamed = true;
      width = after.Track() != 0 ? 28 : 30;
    } else if (a.field != TV1Field::Title && a.field != TV1Field::Artist && a.field != TV1Field::Album) {
      continue;
    }
    // Valid UTF-8 is measured after conversion to Windows-1252, so "Ação" counts 4 bytes, not 6.
    // Text that is not valid UTF-8 is measured as its raw bytes.
    const bool utf8 = IsValidUtf8(a.value);
    std::string bytes = utf8 ? Utf8ToWindows1252(a.value) : a.value;
    const std::string field = EscapeControls(DecodeName(a.typed));
    if (utf8 && !FitsWindows1252(a.value)) {
      reporter.Warning(Shown(name) + ": " + field +
                       ": caracteres que o Windows-1252 não tem foram gravados como \"?\" na tag v1.");
    }
    // Example: a title of 31 bytes after conversion warns "cortado em 30 bytes".
    if (bytes.size() > width) {
      reporter.Warning(Shown(name) + ": " + field + ": cortado em " + std::to_string(width) +
                       " bytes na tag v1.");
    }
  }
  // A track takes the last two bytes of a 30-byte comment.
  TID3v1 before;
  before.Parse(plan.v1Before.empty() ? std::string(128, '\0') : plan.v1Before);
  // Here the comment was not typed, but a track appears where there was none. A comment of more
  // than 28 bytes then loses its last bytes to the track, so a 30-byte comment keeps 28.
  if (!commentNamed && after.Track() != 0 && before.Track() == 0 && before.Comment().size() > 28) {
    reporter.Warning(Shown(name) + ": Comentario: cortado em 28 bytes na tag v1, ao lado da faixa.");
  }
}

}  // namespace

int CmdMostrarTag(const TParsedArgs& parsed, TCliIo& io) {
  if (parsed.positional.empty()) {
    return WrongWords(io, parsed);
  }
  // The --extrair-capa folder is checked once, before any file is read, without listing it. A bad
  // folder ends the whole command with kExitFailures.
  const bool extract = parsed.values.count("--extrair-capa") != 0;
  const std::string folder = extract ? parsed.values.at("--extrair-capa") : std::string();
  if (extract && !CheckFolder(io, folder, false)) {
    return kExitFailures;
  }
  TReporter reporter(io, parsed);
  const bool json = parsed.Has("--json");
  for (const std::string& name : parsed.positional) {
    TID3v1 v1;
    TID3v2 v2;
    TKeptFrames kept;
    TKeptFrames frames;
    TMpegAudio audio;
    // One open for the tags, their frames and the audio.
    const TTagResults read = LoadTagDetails(name, v1, v2, kept, audio, &frames);
    // A file too short for a tag has none to show; only a file that cannot be used fails.
    const std::string problem = UnusableFileText(read.v1);
    // The object is left open so that both branches can append and close it. The decoded name is
    // for reading, and Base64 keeps the exact bytes.
    const std::string names =
        "{\"arquivo\": " + JsonText(DecodeName(name)) + ", \"arquivo_base64\": \"" + Base64(name) + "\"";
    if (!problem.empty()) {
      if (json) {
        io.out << names << ", \"erro\": " << JsonText(problem) << "}\n";
      }
      // The failure goes to the reporter in both modes, so a JSON run also shows it on the error
      // stream and counts it.
      reporter.Failed(name, problem);
      continue;
    }
    // Pictures are written before the output is printed, so their paths can be shown under the
    // file.
    const std::vector<std::string> extracted =
        extract ? ExtractPictures(name, frames, folder, reporter) : std::vector<std::string>();
    if (json) {
      io.out << names << ", \"v1\": " << JsonObject(V1Fields(v1, read.v1.Succeeded()))
             << ", \"v2\": " << JsonObject(V2Fields(v2, read.v2.Succeeded()))
             << ", \"quadros\": " << FramesJson(frames, extracted) << ", \"outros\": " << KeptFramesJson(kept)
             << ", \"audio\": " << AudioJson(audio) << "}\n";
    } else {
      io.out << "Arquivo: " << Shown(name) << "\n";
      PrintBlock(io.out, "ID3v1", V1Fields(v1, read.v1.Succeeded()));
      PrintBlock(io.out, "ID3v2", V2Fields(v2, read.v2.Succeeded()));
      PrintFrames(io.out, frames);
      for (const std::string& path : extracted) {
        if (!path.empty()) {
          io.out << "  Imagem gravada: " << Shown(path) << "\n";
        }
      }
      PrintAudioBlock(io.out, audio);
      io.out << "\n";
    }
  }
  // No summary is printed. The exit code depends only on whether any file or picture failed.
  return reporter.Failures() > 0 ? kExitFailures : kExitOk;
}

int CmdEditarTag(const TParsedArgs& parsed, TCliIo& io) {
  const TTagEditWords words = ParseTagEditWords(parsed);
  if (!words.error.empty()) {
    return UsageError(io, words.error, parsed.command);
  }
  TReporter reporter(io, parsed);
  const bool simulate = parsed.Has("--simular");
  reporter.SetPlan(simulate);
  // A tag is edited only when its part is selected and there is something to write to it.
  const bool editsV1 = words.v1 && !words.v1Fields.empty();
  const bool editsV2 = words.v2 && !words.v2Edit.Empty();
  // The command holds pointers to these locals, and the lambdas capture `words` and `reporter` by
  // reference. All of them stay valid because RunTagWrites finishes inside this call.
  const TV1Change v1{nullptr, &words.v1Edit};
  const TV2Change v2{nullptr, &words.v2Edit};
  TTagWriteCommand command;
  // The action names the batch: both tags, v1 only, and in every other case v2.
  command.action = editsV1 && editsV2 ? "Editar Tags v1 e v2" : editsV1 ? "Editar Tag v1" : "Editar Tag v2";
  command.v1 = editsV1 ? &v1 : nullptr;
  command.v2 = editsV2 ? &v2 : nullptr;
  command.describe = [&words](const TTagFilePlan& plan) { return EditLine(words, plan); };
  command.warn = [&reporter, &words](const std::string& name, const TTagFilePlan& plan) {
    WarnV1Loss(reporter, name, words, plan);
  };
  command.failed = "não foi possível gravar a tag";
  command.tooShort = "não foi possível ler a tag (arquivo curto demais?)";
  return RunTagWrites(words.files, command, reporter, simulate);
}

int CmdRemoverTag(const TParsedArgs& parsed, TCliIo& io) {
  const bool v1 = parsed.Has("--v1");
  const bool v2 = parsed.Has("--v2");
  // Both a tag to remove and at least one file are required, otherwise the usage line is printed.
  if ((!v1 && !v2) || parsed.positional.empty()) {
    return WrongWords(io, parsed);
  }
  TReporter reporter(io, parsed);
  const bool simulate = parsed.Has("--simular");
  reporter.SetPlan(simulate);
  // The third member set to true asks for the tag to be removed; no new tag or edit is given.
  const TV1Change v1Change{nullptr, nullptr, true};
  const TV2Change v2Change{nullptr, nullptr, true};
  TTagWriteCommand command;
  command.action = v1 && v2 ? "Remover Tags v1 e v2" : v1 ? "Remover Tag v1" : "Remover Tag v2";
  command.v1 = v1 ? &v1Change : nullptr;
  command.v2 = v2 ? &v2Change : nullptr;
  command.describe = [](const TTagFilePlan& plan) {
    // The line follows what the plan actually changes for each file, not the flags typed: a file
    // that had only a v2 tag reads "tag v2 removida" even with both flags.
    return plan.v1Changes && plan.v2Changes ? std::string("tags v1 e v2 removidas")
           : plan.v1Changes                 ? std::string("tag v1 removida")
                                            : std::string("tag v2 removida");
  };
  command.failed = "não foi possível remover a tag";
  command.tooShort = "não foi possível remover a tag";
  return RunTagWrites(parsed.positional, command, reporter, simulate);
}
