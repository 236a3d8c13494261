// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TagEditWords.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "cli/CliCommon.h"
#include "codec/Windows1252.h"
#include "fsys/IoError.h"
#include "id3/TagFields.h"
#include "text/NameText.h"

namespace {

// ID3v2.3 4.2 and 4.3: the text and address frames an edit may set by their id, with the sort
// orders and the compilation flag iTunes added.
constexpr std::array<std::string_view, 45> kTextIds = {
    "TALB", "TBPM", "TCOM", "TCON", "TCOP", "TDAT", "TDLY", "TENC", "TEXT", "TFLT", "TIME", "TIT1",
    "TIT2", "TIT3", "TKEY", "TLAN", "TLEN", "TMED", "TOAL", "TOFN", "TOLY", "TOPE", "TORY", "TOWN",
    "TPE1", "TPE2", "TPE3", "TPE4", "TPOS", "TPUB", "TRCK", "TRDA", "TRSN", "TRSO", "TSIZ", "TSRC",
    "TSSE", "TYER", "TXXX", "TCMP", "TSO2", "TSOA", "TSOC", "TSOP", "TSOT"};
// ids found here become Url changes in FrameChange, except WXXX, which takes a description and
// becomes UserUrl.
constexpr std::array<std::string_view, 9> kUrlIds = {"WCOM", "WCOP", "WOAF", "WOAR", "WOAS",
                                                     "WORS", "WPAY", "WPUB", "WXXX"};

// Every other frame an edit may remove by its id: those of ID3v2.3, those of ID3v2.4 and the
// chapters, and those other programs are known to write (iTunes, MusicMatch, foobar2000).
constexpr std::array<std::string_view, 59> kOtherIds = {
    "AENC", "APIC", "COMM", "COMR", "ENCR", "EQUA", "ETCO", "GEOB", "GRID", "IPLS", "LINK", "MCDI",
    "MLLT", "OWNE", "PRIV", "PCNT", "POPM", "POSS", "RBUF", "RVAD", "RVRB", "SYLT", "SYTC", "UFID",
    "USER", "USLT", "ASPI", "EQU2", "RVA2", "SEEK", "SIGN", "TDEN", "TDOR", "TDRC", "TDRL", "TDTG",
    "TIPL", "TMCL", "TMOO", "TPRO", "TSST", "CHAP", "CTOC", "PCST", "TCAT", "TDES", "TGID", "WFED",
    "TKWD", "MVNM", "MVIN", "GRP1", "RGAD", "XRVA", "NCON", "XSOA", "XSOP", "XSOT", "XDOR"};

// What a frame's text must be: ID3v2.3 4.2.1 makes these numeric strings.
enum class TNumeric { None, Digits, FourDigits, Year, Number };

// the kind picks the check NumberError makes: TRCK and TPOS take N or N/TOTAL, the year and
// four-digit ids exactly four digits, the rest plain digits. Only frames named by their id come
// here; the twelve fields take their kind from their row.
TNumeric NumericOf(std::string_view id) {
  if (id == "TRCK" || id == "TPOS") {
    return TNumeric::Number;
  }
  if (id == "TYER" || id == "TORY") {
    return TNumeric::Year;
  }
  if (id == "TDAT" || id == "TIME") {
    return TNumeric::FourDigits;
  }
  if (id == "TBPM" || id == "TLEN" || id == "TDLY" || id == "TSIZ") {
    return TNumeric::Digits;
  }
  return TNumeric::None;
}

// empty text is rejected, so "3/" fails as a number; at most nine digits, so the std::stoul calls
// on text that passed cannot overflow even a 32-bit unsigned long ("0000000001", ten characters,
// is rejected).
bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A field name as the command line compares it: letter case and accents ignored.
std::string FieldKey(std::string_view name) { return ToLowerName(RemoveAccents(DecodeName(name))); }

// the six fields an ID3v1 block has; every other field of the twelve goes only to the v2 tag.
bool InV1(TTagField field) {
  return field == TTagField::Title || field == TTagField::Artist || field == TTagField::Album ||
         field == TTagField::Year || field == TTagField::Comment || field == TTagField::Track;
}

// called only after InV1 holds, so Title is the field that reaches the default branch.
TV1Field V1FieldOf(TTagField field) {
  switch (field) {
    case TTagField::Artist:
      return TV1Field::Artist;
    case TTagField::Album:
      return TV1Field::Album;
    case TTagField::Year:
      return TV1Field::Year;
    case TTagField::Comment:
      return TV1Field::Comment;
    case TTagField::Track:
      return TV1Field::Track;
    default:
      return TV1Field::Title;
  }
}

// What a name before "=" names.
struct TTarget {
  // exactly one of row, genreCode and frame is set by Resolve; row points into TagFields.
  const TTagFieldRow* row = nullptr;  // one of the twelve fields
  bool genreCode = false;             // the ID3v1 genre code
  // id is four characters, upper-cased, letter first.
  bool frame = false;                 // a frame by its id:
  std::string id;
  // set whenever a ":" follows the id, even when the description after it is empty.
  bool hasDescription = false;  // "ID:descrição"
  std::string description;
  // empty unless the id is COMM and the last ":" is followed by exactly three characters.
  std::string language;  // COMM's, when given
};

// The name's target; nothing when it names none.
std::optional<TTarget> Resolve(std::string_view typed) {
  // the order matters: a field name wins over the genre code, and both win over a frame id, so a
  // four-letter field name is never read as an id.
  TTarget target;
  const std::string key = FieldKey(typed);
  for (const TTagFieldRow& row : TagFields) {
    // The listing's labels too: what mostrar-tag shows is what editar-tag takes.
    if (key == FieldKey(row.name) || key == FieldKey(row.cliName) || key == FieldKey(row.label)) {
      target.row = &row;
      return target;
    }
  }
  // key has been folded by FieldKey, so "CódigoGênero" matches too.
  if (key == "genrecode" || key == "codigogenero") {
    target.genreCode = true;
    return target;
  }
  // the id comes from the word as typed, before its first ":", with only ASCII letters
  // upper-cased; the description keeps its case.
  const std::size_t colon = typed.find(':');
  std::string id(typed.substr(0, colon));
  std::transform(id.begin(), id.end(), id.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  // "tpe2" becomes "TPE2" and is taken; "1ABC" (digit first) and "TIT" (three characters) are not,
  // and the caller then treats the word as a file or an unknown field.
  const bool isId = id.size() == 4 && id[0] >= 'A' && id[0] <= 'Z' &&
                    std::all_of(id.begin(), id.end(),
                                [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
  if (!isId) {
    return std::nullopt;
  }
  target.frame = true;
  target.id = id;
  if (colon != std::string_view::npos) {
    target.hasDescription = true;
    std::string rest(typed.substr(colon + 1));
    // bytes that are not valid UTF-8 are read as Windows-1252 and converted.
    rest = IsValidUtf8(rest) ? rest : Windows1252ToUtf8(rest);
    // COMM:descrição:idioma: a language is the three characters after the last ":".
    const std::size_t last = rest.rfind(':');
    // "COMM:nota:por" gives description "nota" and language "por"; in "COMM:a:b" the part after
    // the last ":" has one character, so the description is "a:b" and no language is set.
    // Utf8Length counts characters, not bytes.
    if (id == "COMM" && last != std::string::npos &&
        Utf8Length(std::string_view(rest).substr(last + 1)) == 3) {
      target.language = rest.substr(last + 1);
      rest.resize(last);
    }
    target.description = rest;
  }
  return target;
}

// The picture of --capa, with its MIME type from its first bytes; `error` when it cannot be had.
bool ReadPicture(const std::string& path, std::string& data, std::string& mime, std::string& error) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, which fstat then turns away as not a regular
  // file.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // when the file opened but fstat failed or it is not regular, EINVAL is what picks the "não é
    // um arquivo comum" message.
    const int why = fd < 0 ? errno : EINVAL;
    if (fd >= 0) {
      close(fd);
    }
    error = "--capa: não foi possível ler " + Shown(path) + ": " +
            (why == EINVAL ? std::string("não é um arquivo comum") : IoErrorReason(why));
    return false;
  }
  data.clear();
  char buffer[65536];
  // reads 64 KiB at a time until read reports end of file with 0.
  for (ssize_t got = 0; (got = read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      error = "--capa: não foi possível ler " + Shown(path) + ": " + IoErrorReason(errno);
      close(fd);
      return false;
    }
    data.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  // the kind comes from the leading signature bytes alone; data shorter than a signature does not
  // match, so an empty file gets the "not JPEG nor PNG" error.
  if (data.compare(0, 3, "\xFF\xD8\xFF") == 0) {
    mime = "image/jpeg";
  } else if (data.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) {
    mime = "image/png";
  } else {
    error = "--capa: " + Shown(path) + " não é uma imagem JPEG nem PNG";
    return false;
  }
  return true;
}

// Checks the value of a field or frame that holds a number; empty when it is good.
std::string NumberError(const std::string& typed, const std::string& value, TNumeric kind,
                        unsigned long most) {
  // an empty value is a removal and needs no check.
  if (value.empty() || kind == TNumeric::None) {
    return {};
  }
  const std::string shown = Shown(typed) + ": «" + Shown(value) + "»";
  switch (kind) {
    // Year and FourDigits make the same check and differ only in the message.
    case TNumeric::Year:
      return value.size() == 4 && AllDigits(value) ? std::string()
                                                   : shown + " não é um ano de quatro dígitos";
    case TNumeric::FourDigits:
      return value.size() == 4 && AllDigits(value) ? std::string()
                                                   : shown + " não é um número de quatro dígitos";
    case TNumeric::Digits:
      return AllDigits(value) ? std::string() : shown + " não é um número";
    // "3/12" gives number 3 and total 12; without a slash the total is taken as 0; "3/" or "/5"
    // leave an empty part, which AllDigits rejects.
    case TNumeric::Number: {
      const std::size_t slash = value.find('/');
      const std::string number = value.substr(0, slash);
      const std::string total = slash == std::string::npos ? std::string("0") : value.substr(slash + 1);
      if (!AllDigits(number) || !AllDigits(total)) {
        return shown + " não é um número";
      }
      // `most` bounds only the number; the total is always bounded by 65535.
      if (std::stoul(number) > most || std::stoul(total) > 65535) {
        return shown + " fora do intervalo (0 a " + std::to_string(most) + ")";
      }
      return {};
    }
    case TNumeric::None:
      break;
  }
  return {};
}

// The twelve fields as frames: the field's frame, a comment or a link without a description.
TFrameChange FieldChange(const TTagFieldRow& row, const std::string& value) {
  // comments and links are keyed as described with the description left empty, so the field
  // reaches the frame without a description.
  TFrameChange change;
  change.key.id = std::string(row.frame.id);
  change.text = value;
  switch (row.kind) {
    case TFrameKind::Track:
      change.value = TFrameValue::Number;
      break;
    case TFrameKind::Comment:
      change.key.described = true;
      change.value = TFrameValue::Comment;
      break;
    case TFrameKind::Link:
      change.key.described = true;
      change.value = TFrameValue::UserUrl;
      break;
    default:
      change.value = TFrameValue::Text;
      break;
  }
  // an empty value removes the frame, whatever its kind.
  if (value.empty()) {
    change.value = TFrameValue::Remove;
  }
  return change;
}

// A frame named by its id; `error` for one that cannot be set so.
TFrameChange FrameChange(const TTarget& target, const std::string& typed, const std::string& value,
                         std::string& error) {
  TFrameChange change;
  change.key.id = target.id;
  change.text = value;
  // the three ids whose key carries a description.
  const bool described = target.id == "TXXX" || target.id == "WXXX" || target.id == "COMM";
  // checked first: "TPE2:x=..." is an error even when the value is empty.
  if (target.hasDescription && !described) {
    error = Shown(typed) + ": só TXXX, WXXX e COMM levam descrição (" + target.id + ":descrição)";
    return change;
  }
  change.key.described = target.hasDescription;
  change.key.description = target.description;
  change.key.language = target.language;
  const bool text = std::find(kTextIds.begin(), kTextIds.end(), target.id) != kTextIds.end();
  const bool url = std::find(kUrlIds.begin(), kUrlIds.end(), target.id) != kUrlIds.end();
  // an id in none of the three lists is refused, whether it sets or removes.
  if (!text && !url && std::find(kOtherIds.begin(), kOtherIds.end(), target.id) == kOtherIds.end()) {
    error = "quadro desconhecido: " + Shown(typed);
    return change;
  }
  // removal comes before the description check, so "TXXX=" with no description is accepted as a
  // removal.
  if (value.empty()) {
    change.value = TFrameValue::Remove;  // ID= removes the frame, whatever frame it is
    return change;
  }
  // "TXXX=abc" fails here with a hint of the TXXX:descrição=valor form.
  if (described && !target.hasDescription) {
    error = Shown(typed) + ": informe a descrição: " + target.id +
            (target.id == "COMM" ? ":descrição:idioma=valor" : ":descrição=valor");
    return change;
  }
  if (target.id == "COMM") {
    change.value = TFrameValue::Comment;
  } else if (target.id == "TXXX") {
    change.value = TFrameValue::UserText;
  } else if (target.id == "WXXX") {
    change.value = TFrameValue::UserUrl;
  } else if (url) {
    change.value = TFrameValue::Url;
  } else if (text) {
    // TRCK and TPOS are text frames written as numbers.
    change.value = NumericOf(target.id) == TNumeric::Number ? TFrameValue::Number : TFrameValue::Text;
  } else if (target.id == "APIC") {
    error = Shown(typed) + ": a capa vai com --capa IMAGEM; APIC= remove as imagens";
  } else {
    error = Shown(typed) + ": este quadro só pode ser removido (" + target.id + "=)";
  }
  // the change is returned even when `error` is set; the caller checks `error` first and then
  // drops it.
  return change;
}

}  // namespace

// the text shown for one field of a v1 block, matching what editar-tag assigns.
std::string V1FieldText(const TID3v1& tag, TV1Field field) {
  switch (field) {
    case TV1Field::Title:
      return tag.Title();
    case TV1Field::Artist:
      return tag.Artist();
    case TV1Field::Album:
      return tag.Album();
    case TV1Field::Year:
      return tag.Year();
    case TV1Field::Comment:
      return tag.Comment();
    case TV1Field::Track:
      // track 0 means no track and shows as empty.
      return tag.Track() == 0 ? std::string() : std::to_string(tag.Track());
    case TV1Field::GenreCode:
      // a missing tag shows no genre code rather than the code 0.
      return tag.Present() ? std::to_string(tag.GenreCode()) : std::string();
  }
  return {};
}

// fails on the first problem: `fail` keeps only the first message, the loop stops once one is set,
// and the cover, removal and final checks run only when none is.
TTagEditWords ParseTagEditWords(const TParsedArgs& parsed) {
  TTagEditWords words;
  words.v1 = parsed.Has("--v1");
  words.v2 = parsed.Has("--v2");
  const bool cover = parsed.values.count("--capa") != 0;
  const bool noCover = parsed.Has("--remover-capa");
  auto fail = [&words](const std::string& message) {
    if (words.error.empty()) {
      words.error = message;
    }
  };
  if (!words.v1 && !words.v2) {
    fail("escolha a tag: --v1, --v2 ou as duas.");
  }
  // the picture options act only on the v2 tag.
  if ((cover || noCover) && !words.v2) {
    fail("--capa e --remover-capa são da tag v2: use --v2.");
  }
  if (cover && noCover) {
    fail("--capa e --remover-capa não vão juntas.");
  }
  bool assigned = false;
  for (std::size_t i = 0; i < parsed.positional.size() && words.error.empty(); ++i) {
    const std::string& word = parsed.positional[i];
    const std::size_t eq = word.find('=');
    const std::optional<TTarget> target =
        eq == std::string::npos ? std::nullopt : Resolve(std::string_view(word).substr(0, eq));
    if (!target) {
      // Before the first field, after "--", a name with "=" is a file's; after it, only fields.
      if (eq != std::string::npos && (assigned || i < parsed.positionalBeforeDashes)) {
        fail("campo desconhecido: " + Shown(word.substr(0, eq)));
      } else if (assigned) {
        fail("depois de CAMPO=VALOR vêm só campos: " + Shown(word));
      } else {
        // files are gathered only until the first CAMPO=VALOR word.
        words.files.push_back(word);
      }
      continue;
    }
    assigned = true;
    const std::string typed = word.substr(0, eq);
    const std::string value = TagTextOf(std::string_view(word).substr(eq + 1));
    // the genre code is v1 only; the six InV1 fields go to both tags; the other fields and every
    // frame id go to v2 only.
    const bool forV1 = target->genreCode || (target->row != nullptr && InV1(target->row->field));
    const bool forV2 = !target->genreCode;
    // fails when none of the chosen tags takes the name: "genrecode=17" with only --v2 gives "é da
    // tag v1".
    if (!(forV1 && words.v1) && !(forV2 && words.v2)) {
      fail(Shown(typed) + (forV1 ? " é da tag v1: use --v1." : " é da tag v2: use --v2."));
      continue;
    }
    if (target->genreCode) {
      // AllDigits rejects empty text, so "genrecode=" is an error, not a removal; the code must be
      // 0 to 255.
      if (!AllDigits(value) || std::stoul(value) > 255) {
        fail(Shown(typed) + ": «" + Shown(value) + "» não é um número de 0 a 255");
        continue;
      }
      words.v1Edit.SetGenreCode(static_cast<std::uint8_t>(std::stoul(value)));
      words.v1Fields.push_back({TV1Field::GenreCode, "Gênero", typed, value});
      continue;
    }
    if (target->row != nullptr) {
      const TTagFieldRow& row = *target->row;
      const TNumeric numeric = row.kind == TFrameKind::Track  ? TNumeric::Number
                               : row.kind == TFrameKind::Year ? TNumeric::Year
                                                              : TNumeric::None;
      // the v1 track is one byte, so the bound is 255 when the v1 tag takes the field: "Faixa=300"
      // fails with --v1 and passes with only --v2.
      const bool v1Here = words.v1 && InV1(row.field);
      if (const std::string error = NumberError(typed, value, numeric, v1Here ? 255 : 65535);
          !error.empty()) {
        fail(error);
        continue;
      }
      if (v1Here) {
        const TV1Field field = V1FieldOf(row.field);
        words.v1Fields.push_back({field, std::string(row.label), typed, value});
        switch (field) {
          case TV1Field::Title:
            words.v1Edit.SetTitle(value);
            break;
          case TV1Field::Artist:
            words.v1Edit.SetArtist(value);
            break;
          case TV1Field::Album:
            words.v1Edit.SetAlbum(value);
            break;
          case TV1Field::Year:
            words.v1Edit.SetYear(value);
            break;
          case TV1Field::Comment:
            words.v1Edit.SetComment(value);
            break;
          case TV1Field::Track:
            words.v1Edit.SetTrack(
                static_cast<std::uint8_t>(value.empty() ? 0 : std::stoul(value.substr(0, value.find('/')))));
            break;
          case TV1Field::GenreCode:
            break;
        }
      }
      // with both tags chosen, a v1 field is also a v2 change; each change added to v2Edit gets
      // one label, keeping v2Labels one per change.
      if (words.v2) {
        words.v2Edit.Add(FieldChange(row, value));
        words.v2Labels.emplace_back(row.label);
      }
      continue;
    }
    // FrameChange overwrites `error` with its own message when it finds a problem and otherwise
    // keeps the one from NumberError, so either way the word fails.
    std::string error = NumberError(typed, value, NumericOf(target->id), 65535);
    TFrameChange change = FrameChange(*target, typed, value, error);
    if (!error.empty()) {
      fail(error);
      continue;
    }
    // the label is the id plus what was typed after it, e.g. "COMM:nota:por".
    std::string label = target->id;
    if (target->hasDescription) {
      label += ":" + target->description + (target->language.empty() ? "" : ":" + target->language);
    }
    words.v2Edit.Add(std::move(change));
    words.v2Labels.push_back(std::move(label));
  }
  // the picture is read only after every word checked out, so a bad word never costs a file read.
  if (words.error.empty() && cover) {
    TFrameChange change;
    change.key = TFrameKey{"APIC", false, {}, {}, 3};
    change.value = TFrameValue::Picture;
    std::string error;
    if (ReadPicture(parsed.values.at("--capa"), change.data, change.mime, error)) {
      words.v2Edit.Add(std::move(change));
      words.v2Labels.emplace_back("Capa");
    } else {
      fail(error);
    }
  }
  if (words.error.empty() && noCover) {
    words.v2Edit.Add({TFrameKey{"APIC", false, {}, {}, 3}, TFrameValue::Remove, {}, {}, {}});
    words.v2Labels.emplace_back("Capa");
  }
  // needs at least one file and at least one field or picture option: "editar-tag --v2 a.mp3"
  // fails here.
  if (words.error.empty() && (words.files.empty() || (!assigned && !cover && !noCover))) {
    fail("informe os arquivos e ao menos um CAMPO=VALOR.");
  }
  return words;
}
