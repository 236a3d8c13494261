// SPDX-License-Identifier: GPL-3.0-or-later
#include "id3/ID3v2Frames.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "codec/Windows1252.h"
#include "id3/ID3v2.h"
#include "id3/TagFields.h"

namespace {

std::uint8_t Byte(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }

std::string BigEndian32(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

bool IsIdChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsWide(std::uint8_t encoding) { return encoding == 1 || encoding == 2; }

// ID3v2.2 4 to ID3v2.3 4: the version 2 ids with a version 3 counterpart (iTunes' sort orders
// and compilation flag among them). CRM, EQU and LNK have none.
constexpr std::array<std::array<std::string_view, 2>, 67> kOldIds = {{
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"}, {"GEO", "GEOB"},
    {"IPL", "IPLS"}, {"MCI", "MCDI"}, {"MLL", "MLLT"}, {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"},
    {"RVA", "RVAD"}, {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"},
    {"TCO", "TCON"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"},
    {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"},
    {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"},
    {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"},
    {"TRK", "TRCK"}, {"TSI", "TSIZ"}, {"TSS", "TSSE"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"},
    {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"}, {"WAF", "WOAF"},
    {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WPB", "WPUB"}, {"WXX", "WXXX"},
    {"TCP", "TCMP"}, {"TST", "TSOT"}, {"TSP", "TSOP"}, {"TSA", "TSOA"}, {"TS2", "TSO2"}, {"TSC", "TSOC"},
    {"WPY", "WPAY"},
}};

// ID3v2.4 frames version 2.3 has no place for (CHAP and CTOC hold version 2.4 sub-frames).
constexpr std::array<std::string_view, 12> kDroppedV4 = {"ASPI", "EQU2", "RVA2", "SEEK", "SIGN", "TDEN",
                                                         "TDRL", "TDTG", "TPRO", "TSST", "CHAP", "CTOC"};

// How a frame's content is laid out, one letter per part: E encoding byte, L language (3 bytes),
// B one byte, D eight bytes, Z an ISO-8859-1 string and its zero byte, S a string in the frame's
// encoding and its terminator, T the rest as text (values between terminators, joined by "/"),
// Y the rest as pairs of S and a 4-byte time stamp, U or R the rest as it stands. A lower-case
// letter is part of the frame's identity; a leading '#' makes the id alone its identity.
struct TLayout {
  std::string_view id;
  std::string_view parts;
};

constexpr std::array<TLayout, 14> kLayouts = {{
    {"TXXX", "EsT"},
    {"WXXX", "EsU"},
    {"COMM", "ElsT"},
    {"USLT", "ElsT"},
    {"SYLT", "ElBBsY"},
    {"USER", "ELT"},
    {"APIC", "EZbsR"},
    {"GEOB", "EZSsR"},
    {"OWNE", "EZDT"},
    {"COMR", "EZDZBSSZR"},
    {"UFID", "zR"},
    {"POPM", "zR"},
    {"PRIV", "zr"},
    {"IPLS", "#R"},
}};

std::string_view LayoutOf(std::string_view id) {
  for (const TLayout& layout : kLayouts) {
    if (layout.id == id) {
      return layout.parts;
    }
  }
  return id.front() == 'T' ? "#ET" : "";
}

// One part of a content: as it stands (`raw`), or a text in the frame's encoding (`text`).
struct TPart {
  char letter = 'R';
  std::string_view raw;  // the bytes, without a string's terminator
  bool isText = false;
  bool terminated = false;               // written with a terminator
  std::vector<std::string_view> values;  // T: the values between terminators
};

struct TParsed {
  std::uint8_t encoding = 0;
  bool hasEncoding = false;
  std::vector<TPart> parts;
};

// The length of a string in `encoding` at the start of `rest`, and that of its terminator.
std::size_t StringEnd(std::string_view rest, std::uint8_t encoding, std::size_t& terminator) {
  if (IsWide(encoding)) {
    for (std::size_t k = 0; k + 1 < rest.size(); k += 2) {
      if (rest[k] == '\0' && rest[k + 1] == '\0') {
        terminator = 2;
        return k;
      }
    }
  } else if (const auto zero = rest.find('\0'); zero != std::string_view::npos) {
    terminator = 1;
    return zero;
  }
  terminator = 0;
  return rest.size();
}

// Splits a content by its layout; nothing when the content is shorter than the layout needs. The
// parts point into `body`.
std::optional<TParsed> Parse(std::string_view layout, std::string_view body) {
  TParsed parsed;
  if (!layout.empty() && layout.front() == '#') {
    layout.remove_prefix(1);
  }
  std::size_t pos = 0;
  auto fixed = [&](char letter, std::size_t length) {
    if (body.size() - pos < length) {
      return false;
    }
    parsed.parts.push_back({letter, body.substr(pos, length), false, false, {}});
    pos += length;
    return true;
  };
  auto string = [&](char letter, std::uint8_t encoding, bool isText) {
    std::size_t terminator = 0;
    const std::string_view rest = body.substr(pos);
    const std::size_t end = StringEnd(rest, encoding, terminator);
    parsed.parts.push_back({letter, rest.substr(0, end), isText, terminator != 0, {}});
    pos += end + terminator;
  };
  for (const char letter : layout) {
    switch (letter) {
      case 'E':
        if (body.empty()) {
          return std::nullopt;
        }
        parsed.encoding = Byte(body, 0);
        parsed.hasEncoding = true;
        pos = 1;
        break;
      case 'L':
      case 'l':
        if (!fixed(letter, 3)) {
          return std::nullopt;
        }
        break;
      case 'B':
      case 'b':
        if (!fixed(letter, 1)) {
          return std::nullopt;
        }
        break;
      case 'D':
        if (!fixed(letter, 8)) {
          return std::nullopt;
        }
        break;
      case 'Z':
      case 'z':
        string(letter, 0, false);
        break;
      case 'S':
      case 's':
        string(letter, parsed.encoding, true);
        break;
      case 'T': {
        TPart part{letter, "", true, false, {}};
        while (pos < body.size()) {
          std::size_t terminator = 0;
          const std::string_view rest = body.substr(pos);
          const std::size_t end = StringEnd(rest, parsed.encoding, terminator);
          part.values.emplace_back(rest.substr(0, end));
          pos += end + terminator;
        }
        parsed.parts.push_back(std::move(part));
        break;
      }
      case 'Y':
        while (pos < body.size()) {
          string('S', parsed.encoding, true);
          if (!fixed('R', std::min<std::size_t>(4, body.size() - pos))) {
            return std::nullopt;
          }
        }
        break;
      default:  // U, R, r: the rest
        parsed.parts.push_back({letter, body.substr(pos), false, false, {}});
        pos = body.size();
        break;
    }
  }
  return parsed;
}

std::string Decode(std::uint8_t encoding, std::string_view bytes) {
  return TID3v2::DecodeFrameText(encoding, bytes);
}

// The text of a T part, as UTF-8: its values joined by "/".
std::string JoinedText(std::uint8_t encoding, const TPart& part) {
  std::string text;
  for (std::size_t i = 0; i < part.values.size(); ++i) {
    const std::string value = Decode(encoding, part.values[i]);
    if (i + 1 == part.values.size() && value.empty() && i > 0) {
      break;  // a terminator after the last value
    }
    text += (i == 0 ? "" : "/") + value;
  }
  return text;
}

std::string Encode(std::uint8_t encoding, std::string_view utf8) {
  return encoding == 0 ? Utf8ToLatin1(utf8) : Utf16LeWithBom(utf8);
}

std::string Terminator(std::uint8_t encoding) { return std::string(encoding == 0 ? 1 : 2, '\0'); }

// ID3v2.4 4.2 to ID3v2.3 4.2: encodings 2 and 3 become 0 where every text fits ISO-8859-1, else
// 1; values between terminators are joined by "/". Encoding 0 text keeps its bytes.
std::string ToVersion3Text(const TParsed& parsed) {
  const std::uint8_t from = parsed.encoding;
  std::vector<std::string> texts;  // UTF-8, by part; for encoding 0 the bytes as they stand
  bool latin1 = true;
  for (const TPart& part : parsed.parts) {
    std::string text;
    if (part.letter == 'T') {
      if (from == 0) {
        for (std::size_t i = 0; i < part.values.size(); ++i) {
          if (i + 1 == part.values.size() && part.values[i].empty() && i > 0) {
            break;
          }
          text += i == 0 ? "" : "/";
          text += part.values[i];
        }
      } else {
        text = JoinedText(from, part);
      }
    } else if (part.isText && from != 0) {
      text = Decode(from, part.raw);
    } else {
      text = std::string(part.raw);
    }
    if (part.isText && from != 0 && !FitsLatin1(text)) {
      latin1 = false;
    }
    texts.push_back(std::move(text));
  }
  const std::uint8_t to = from == 0 || (from != 1 && latin1) ? 0 : 1;
  std::string out(1, static_cast<char>(to));
  for (std::size_t i = 0; i < parsed.parts.size(); ++i) {
    const TPart& part = parsed.parts[i];
    if (!part.isText) {
      out += texts[i];
      if (part.terminated) {
        out += '\0';
      }
      continue;
    }
    out += from == 0 ? texts[i] : Encode(to, texts[i]);
    if (part.terminated) {
      out += Terminator(to);
    }
  }
  return out;
}

// The text of a text frame's content (encoding byte, then the text), values joined by "/".
std::string FrameText(std::string_view body) {
  const auto parsed = Parse("ET", body);
  return parsed ? JoinedText(parsed->encoding, parsed->parts.front()) : std::string();
}

std::string TextBody(std::string_view utf8) {
  const std::uint8_t encoding = FitsLatin1(utf8) ? 0 : 1;
  return std::string(1, static_cast<char>(encoding)) + Encode(encoding, utf8);
}

// A kept frame with what the rules below look at.
struct TCandidate {
  TID3v2Frame frame;
  bool opaque = false;      // compressed or encrypted: its content cannot be looked at
  bool derived = false;     // TDAT or TIME made from a version 2.4 TDRC
  std::string_view source;  // the old tag, for a frame `inSource`
};

std::string_view BodyOf(const TCandidate& candidate) {
  return candidate.frame.inSource ? candidate.source.substr(candidate.frame.at + 10, candidate.frame.length)
                                  : std::string_view(candidate.frame.body);
}

// The content after a version 2.3 frame's grouping byte; nothing for compressed or encrypted ones.
std::string_view Content(const TCandidate& candidate) {
  if (candidate.opaque) {
    return {};
  }
  const std::string_view body = BodyOf(candidate);
  return (candidate.frame.flags & 0x0020) != 0 ? body.substr(std::min<std::size_t>(1, body.size())) : body;
}

// ID3v2.3 3.3 says which frames may appear once only: those that share an identity. Empty for a
// frame that may repeat.
std::string Identity(const TCandidate& candidate) {
  const std::string_view layout = LayoutOf(candidate.frame.id);
  const bool byId = !layout.empty() && layout.front() == '#';
  bool any = byId;
  std::string key = candidate.frame.id;
  if (candidate.opaque) {
    return byId ? key : std::string();
  }
  const auto parsed = Parse(layout, Content(candidate));
  if (!parsed) {
    return byId ? key : std::string();
  }
  for (const TPart& part : parsed->parts) {
    if (part.letter >= 'a' && part.letter <= 'z') {
      any = true;
      key += '\0';
      key += part.isText ? Decode(parsed->encoding, part.raw) : std::string(part.raw);
    }
  }
  return any ? key : std::string();
}

// The description of a COMM or WXXX frame, as the reader decodes it.
std::string Description(const TCandidate& candidate) {
  const auto parsed = Parse(LayoutOf(candidate.frame.id), Content(candidate));
  for (const TPart& part : parsed ? parsed->parts : std::vector<TPart>{}) {
    if (part.letter == 's') {
      return Decode(parsed->encoding, part.raw);
    }
  }
  return {};
}

// The twelve fields' own frames: a COMM or WXXX only with an empty description.
bool IsOwned(const TCandidate& candidate) {
  for (const TTagFieldRow& row : TagFields) {
    if (candidate.frame.id != row.frame.id) {
      continue;
    }
    if (row.kind == TFrameKind::Comment || row.kind == TFrameKind::Link) {
      return !candidate.opaque && Description(candidate).empty();
    }
    return true;
  }
  return false;
}

bool IsDatePart(std::string_view id) { return id == "TDAT" || id == "TIME"; }

bool Digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ID3v2.4 4.2.5 to ID3v2.3 4.2.1: a recording time "yyyy-MM-ddTHH:mm" gives TDAT "ddMM" and TIME
// "HHmm" (the year is the Year field's TYER).
void DateParts(std::string_view body, std::vector<TCandidate>& out) {
  const std::string text = FrameText(body);
  const std::string_view time = std::string_view(text).substr(0, text.find('/'));
  if (time.size() < 10 || time[4] != '-' || time[7] != '-' || !Digits(time.substr(5, 2)) ||
      !Digits(time.substr(8, 2))) {
    return;
  }
  const std::string date = std::string(time.substr(8, 2)) + std::string(time.substr(5, 2));
  out.push_back({{"TDAT", 0, TextBody(date), true}, false, true, {}});
  if (time.size() >= 13 && time[10] == 'T' && Digits(time.substr(11, 2))) {
    const std::string_view minutes = time.size() >= 16 && time[13] == ':' ? time.substr(14, 2) : "00";
    if (Digits(minutes)) {
      out.push_back({{"TIME", 0, TextBody(std::string(time.substr(11, 2)) + std::string(minutes)), true},
                     false,
                     true,
                     {}});
    }
  }
}

// The tag as it is read, frame by frame, converted to version 2.3.
class TKeeper {
 public:
  // `unsyncTag`: ID3v2.4 3.1, every frame of the tag is unsynchronised. `source`: the old tag.
  // `forChange`: frames marked to discard when the tag changes are left out.
  TKeeper(std::uint8_t version, bool unsyncTag, std::string_view source, bool forChange = true)
      : m_version(version), m_unsyncTag(unsyncTag), m_forChange(forChange), m_source(source) {}

  void Take(std::string_view id, std::string_view content, std::uint16_t flags) {
    const std::size_t idLength = m_version == 2 ? 3 : 4;
    if (m_ended || id.size() != idLength || !std::all_of(id.begin(), id.end(), IsIdChar)) {
      m_ended = true;  // not a frame: what follows is damage or padding
      return;
    }
    if (m_version == 2) {
      TakeOld(id, content);
    } else if (m_version == 3) {
      if ((flags & 0x8000) != 0 && m_forChange) {
        return;  // ID3v2.3 3.3.1: discarded when the tag is altered
      }
      TCandidate candidate{{std::string(id), flags, "", false}, (flags & 0x00C0) != 0, false, m_source};
      const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(m_source.data());
      const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(content.data());
      if (here >= from + 10 && here + content.size() <= from + m_source.size()) {
        // As it stands in the old tag, header and all (no unsynchronisation was undone).
        candidate.frame.inSource = true;
        candidate.frame.at = here - from - 10;
        candidate.frame.length = content.size();
      } else {
        candidate.frame.body = std::string(content);
      }
      Add(std::move(candidate));
    } else {
      TakeV4(id, content, flags);
    }
  }

  std::vector<TCandidate>& Candidates() {
    if (m_people != std::string::npos) {
      std::string body(1, static_cast<char>(m_peopleEncoding));
      for (const std::string& value : m_peopleValues) {
        body += Encode(m_peopleEncoding, value) + Terminator(m_peopleEncoding);
      }
      m_out[m_people].frame.body = std::move(body);
      m_people = std::string::npos;
    }
    return m_out;
  }

 private:
  void Add(TCandidate candidate) { m_out.push_back(std::move(candidate)); }

  // ID3v2.2 4: the 3-letter id becomes its 4-letter one; PIC's image format a MIME type.
  void TakeOld(std::string_view id, std::string_view content) {
    const auto found =
        std::find_if(kOldIds.begin(), kOldIds.end(), [id](const auto& pair) { return pair[0] == id; });
    if (found == kOldIds.end()) {
      return;
    }
    std::string body(content);
    if (id == "PIC") {
      if (content.size() < 5) {
        return;
      }
      std::string format(content.substr(1, 3));
      std::transform(format.begin(), format.end(), format.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
      const std::string mime = format == "jpg" ? "image/jpeg" : "image/" + format;
      body = content.substr(0, 1);
      body += mime;
      body += '\0';
      body += content.substr(4);
    }
    Add({{std::string((*found)[1]), 0, std::move(body), false}, false, false, {}});
  }

  // ID3v2.4 4.1 to ID3v2.3 3.3.1.
  void TakeV4(std::string_view id, std::string_view content, std::uint16_t flags) {
    if (((flags & 0x4000) != 0 && m_forChange) || (flags & 0x0044) != 0 ||
        std::find(kDroppedV4.begin(), kDroppedV4.end(), id) != kDroppedV4.end()) {
      return;  // discarded on alteration, encrypted or grouped, or with no version 2.3 place
    }
    std::uint32_t dataLength = 0;
    if ((flags & 0x0001) != 0) {
      if (content.size() < 4) {
        return;
      }
      for (std::size_t i = 0; i < 4; ++i) {
        dataLength = (dataLength << 7) | (Byte(content, i) & 0x7Fu);
      }
      content.remove_prefix(4);
    }
    std::string body((flags & 0x0002) != 0 || m_unsyncTag ? Deunsync(content) : std::string(content));
    const bool compressed = (flags & 0x0008) != 0;
    if (compressed && (flags & 0x0001) == 0) {
      return;  // no decompressed size to give the version 2.3 frame
    }
    std::uint16_t flags3 = static_cast<std::uint16_t>(((flags & 0x2000) << 1) | ((flags & 0x1000) << 1));
    if (compressed) {
      flags3 |= 0x0080;
      body = BigEndian32(dataLength) + body;
      Add({{std::string(id), flags3, std::move(body), false}, true, false, {}});
      return;
    }
    std::string newId(id);
    if (id == "TIPL" || id == "TMCL") {
      TakePeople(body, flags3);
      return;
    }
    if (id == "TDOR") {
      newId = "TORY";
      std::string year = FrameText(body);
      std::size_t pos = 0;
      char32_t ch = 0;
      for (int n = 0; n < 4 && pos < year.size(); ++n) {
        NextUtf8Char(year, pos, ch);
      }
      body = TextBody(year.substr(0, pos));
    } else if (id == "TMOO") {
      newId = "TXXX";
      const std::string mood = FrameText(body);
      const std::uint8_t encoding = FitsLatin1(mood) ? 0 : 1;
      body = std::string(1, static_cast<char>(encoding)) + Encode(encoding, "MOOD") + Terminator(encoding) +
             Encode(encoding, mood);
    } else if (const std::string_view layout = LayoutOf(id); !layout.empty()) {
      if (const auto parsed = Parse(layout, body); parsed && parsed->hasEncoding && parsed->encoding <= 3) {
        body = ToVersion3Text(*parsed);
      }
    }
    Add({{std::move(newId), flags3, std::move(body), false}, false, false, {}});
  }

  // ID3v2.4 4.2.2: TIPL and TMCL, lists of (role, name) pairs, become one IPLS.
  void TakePeople(std::string_view body, std::uint16_t flags) {
    const auto parsed = Parse("ET", body);
    if (!parsed || parsed->encoding > 3) {
      return;
    }
    const TPart& part = parsed->parts.front();
    for (std::size_t i = 0; i < part.values.size(); ++i) {
      if (i + 1 == part.values.size() && part.values[i].empty() && i % 2 == 0) {
        break;
      }
      std::string value = Decode(parsed->encoding, part.values[i]);
      if (!FitsLatin1(value)) {
        m_peopleEncoding = 1;
      }
      m_peopleValues.push_back(std::move(value));
    }
    if (m_people == std::string::npos) {
      m_people = m_out.size();
      Add({{"IPLS", flags, "", false}, false, false, {}});
    }
  }

  static std::string Deunsync(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      out += bytes[i];
      if (Byte(bytes, i) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == '\0') {
        ++i;
      }
    }
    return out;
  }

 private:
  std::uint8_t m_version;
  bool m_unsyncTag;
  bool m_forChange;
  std::string_view m_source;
  bool m_ended = false;
  std::vector<TCandidate> m_out;
  std::size_t m_people = std::string::npos;  // the IPLS made of TIPL and TMCL
  std::vector<std::string> m_peopleValues;
  std::uint8_t m_peopleEncoding = 0;
};

}  // namespace

std::string Utf16LeWithBom(std::string_view utf8) {
  std::string out = "\xFF\xFE";
  out.reserve(2 + 2 * utf8.size());
  std::size_t pos = 0;
  char32_t ch = 0;
  auto put = [&out](char32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  while (pos < utf8.size()) {
    if (!NextUtf8Char(utf8, pos, ch)) {
      ch = 0xFFFD;
    }
    if (ch >= 0x10000) {
      put(0xD800 + ((ch - 0x10000) >> 10));
      put(0xDC00 + ((ch - 0x10000) & 0x3FF));
    } else {
      put(ch);
    }
  }
  return out;
}

bool NeedsUtf16(std::string_view utf8) {
  return !FitsLatin1(utf8) || utf8 == "\xC3\xBF\xC3\xBE" || utf8 == "\xC3\xBE\xC3\xBF" ||
         utf8 == "\xC3\xAF\xC2\xBB\xC2\xBF";
}

std::string TagTextOf(std::string_view text) {
  std::string utf8 = IsValidUtf8(text) ? std::string(text) : Windows1252ToUtf8(text);
  const auto blank = [](char c) { return static_cast<std::uint8_t>(c) <= 0x20; };
  const auto first = std::find_if_not(utf8.begin(), utf8.end(), blank);
  const auto last = std::find_if_not(utf8.rbegin(), utf8.rend(), blank).base();
  return first < last ? std::string(first, last) : std::string();
}

std::string_view Version3Id(std::string_view oldId) {
  const auto found =
      std::find_if(kOldIds.begin(), kOldIds.end(), [oldId](const auto& pair) { return pair[0] == oldId; });
  return found == kOldIds.end() ? std::string_view() : (*found)[1];
}

bool OwnedByFields(std::string_view id, std::string_view content, std::uint16_t flags) {
  const bool fieldId = std::any_of(TagFields.begin(), TagFields.end(),
                                   [id](const TTagFieldRow& row) { return row.frame.id == id; });
  if (!fieldId) {
    return false;
  }
  const TCandidate candidate{
      {std::string(id), flags, std::string(content), false}, (flags & 0x00C0) != 0, false, {}};
  return IsOwned(candidate);
}

TKeptFrames KeepFrames(std::string tagBytes, std::int64_t fileLength, const std::string* oldYear) {
  TKeptFrames kept;
  kept.source = std::move(tagBytes);
  const std::string_view tag = kept.source;
  if (tag.size() < 10 || tag.substr(0, 3) != "ID3") {
    return kept;
  }
  const std::uint8_t version = Byte(tag, 3);
  const std::uint8_t tagFlags = Byte(tag, 5);
  kept.oldYear = oldYear != nullptr ? *oldYear : TID3v2::ReadYear(tag, fileLength);
  if (version == 2 && (tagFlags & 0x40) != 0) {
    return kept;  // ID3v2.2 3.1: a compressed tag, with no scheme to undo it
  }
  TKeeper keeper(version, version == 4 && (tagFlags & 0x80) != 0, tag);
  TID3v2::ForEachFrame(tag, fileLength,
                       [&keeper](std::string_view id, std::string_view content, std::uint16_t flags) {
                         keeper.Take(id, content, flags);
                       });
  std::vector<TCandidate>& candidates = keeper.Candidates();

  // The year's own frames (rule of TYER, TDAT, TIME), the twelve fields' frames, and repeats.
  const std::string_view recordingTime = RowOf(TTagField::Year).standIn.id;
  std::vector<TCandidate> frames;
  frames.reserve(candidates.size());
  std::set<std::string> seen;
  for (TCandidate& candidate : candidates) {
    if (candidate.frame.id == recordingTime) {
      if (!candidate.opaque) {
        DateParts(Content(candidate), frames);
      }
      continue;
    }
    if (IsOwned(candidate)) {
      continue;
    }
    candidate.frame.datePart = IsDatePart(candidate.frame.id);
    const std::string identity = Identity(candidate);
    if (!identity.empty() && !seen.insert(identity).second) {
      continue;
    }
    frames.push_back(std::move(candidate));
  }
  for (TCandidate& candidate : frames) {
    if (candidate.derived && !seen.insert(candidate.frame.id).second) {
      continue;  // an old TDAT or TIME stays
    }
    kept.frames.push_back(std::move(candidate.frame));
  }
  return kept;
}

TKeptFrames TagFrames(std::string tagBytes, std::int64_t fileLength, bool forChange) {
  TKeptFrames kept;
  kept.source = std::move(tagBytes);
  const std::string_view tag = kept.source;
  if (tag.size() < 10 || tag.substr(0, 3) != "ID3") {
    return kept;
  }
  const std::uint8_t version = Byte(tag, 3);
  const std::uint8_t tagFlags = Byte(tag, 5);
  if (version == 2 && (tagFlags & 0x40) != 0) {
    return kept;  // ID3v2.2 3.1: a compressed tag, with no scheme to undo it
  }
  TKeeper keeper(version, version == 4 && (tagFlags & 0x80) != 0, tag, forChange);
  TID3v2::ForEachFrame(tag, fileLength,
                       [&keeper](std::string_view id, std::string_view content, std::uint16_t flags) {
                         keeper.Take(id, content, flags);
                       });
  std::vector<TCandidate>& candidates = keeper.Candidates();
  const auto holds = [&candidates](std::string_view id) {
    return std::any_of(candidates.begin(), candidates.end(),
                       [id](const TCandidate& candidate) { return candidate.frame.id == id; });
  };
  const std::string_view recordingTime = RowOf(TTagField::Year).standIn.id;
  const std::string_view yearId = RowOf(TTagField::Year).frame.id;
  std::vector<TCandidate> frames;
  frames.reserve(candidates.size() + 2);
  for (TCandidate& candidate : candidates) {
    if (version != 4 || candidate.frame.id != recordingTime) {
      frames.push_back(std::move(candidate));
      continue;
    }
    if (candidate.opaque) {
      continue;  // its time cannot be read: version 2.3 has no place for it
    }
    // ID3v2.4 4.2.5: the year of the recording time is the year's frame of version 2.3.
    const std::string time = TagTextOf(FrameText(Content(candidate)));
    std::size_t pos = 0;
    char32_t ch = 0;
    for (int n = 0; n < 4 && pos < time.size(); ++n) {
      NextUtf8Char(time, pos, ch);
    }
    if (pos > 0 && !holds(yearId)) {
      frames.push_back({{std::string(yearId), 0, TextBody(time.substr(0, pos)), false}, false, true, {}});
    }
    std::vector<TCandidate> parts;
    DateParts(Content(candidate), parts);
    for (TCandidate& part : parts) {
      if (!holds(part.frame.id)) {
        frames.push_back(std::move(part));
      }
    }
  }
  for (TCandidate& candidate : frames) {
    candidate.frame.datePart = false;
    kept.frames.push_back(std::move(candidate.frame));
  }
  return kept;
}

std::size_t KeptFramesSize(const TKeptFrames& kept, std::string_view year) {
  std::size_t size = 0;
  for (const TID3v2Frame& frame : kept.frames) {
    if (!frame.datePart || year == kept.oldYear) {
      size += 10 + kept.Body(frame).size();
    }
  }
  return size;
}

void AppendKeptFrames(std::string& out, const TKeptFrames& kept, std::string_view year) {
  const bool sameYear = year == kept.oldYear;
  // Room for the padding too, which the caller appends.
  out.reserve(out.size() + KeptFramesSize(kept, year) + 8192);
  for (const TID3v2Frame& frame : kept.frames) {
    if (frame.datePart && !sameYear) {
      continue;
    }
    const std::string_view body = kept.Body(frame);
    out += frame.id;
    out += BigEndian32(static_cast<std::uint32_t>(body.size()));
    out += static_cast<char>(frame.flags >> 8);
    out += static_cast<char>(frame.flags & 0xFF);
    out += body;
  }
}

bool WriteKeptFrames(const TKeptFrames& kept, std::string_view year, std::size_t at, std::size_t& end,
                     const std::function<bool(std::size_t offset, std::string_view bytes)>& write) {
  const std::string_view old = kept.source;
  const bool sameYear = year == kept.oldYear;
  std::string run;  // frames not yet written, from `runStart`
  std::size_t runStart = at;
  auto flush = [&]() {
    const bool same = runStart + run.size() <= old.size() && old.substr(runStart, run.size()) == run;
    const bool written = run.empty() || same || write(runStart, run);
    runStart += run.size();
    run.clear();
    return written;
  };
  for (const TID3v2Frame& frame : kept.frames) {
    if (frame.datePart && !sameYear) {
      continue;
    }
    if (frame.inSource) {
      if (!flush()) {
        return false;
      }
      const std::string_view whole = old.substr(frame.at, 10 + frame.length);
      if (frame.at != runStart && !write(runStart, whole)) {
        return false;
      }
      runStart += whole.size();
      continue;
    }
    const std::string_view body = kept.Body(frame);
    run += frame.id;
    run += BigEndian32(static_cast<std::uint32_t>(body.size()));
    run += static_cast<char>(frame.flags >> 8);
    run += static_cast<char>(frame.flags & 0xFF);
    run += body;
  }
  if (!flush()) {
    return false;
  }
  end = runStart;
  return true;
}

TFrameSummary Summarize(const TKeptFrames& kept, const TID3v2Frame& frame) {
  TFrameSummary summary;
  summary.id = frame.id;
  summary.size = kept.Body(frame).size();
  TCandidate candidate{frame, (frame.flags & 0x00C0) != 0, false, kept.source};
  const std::string_view layout = LayoutOf(frame.id);
  const auto parsed = candidate.opaque ? std::nullopt : Parse(layout, Content(candidate));
  if (!parsed) {
    return summary;
  }
  for (const TPart& part : parsed->parts) {
    if ((part.letter == 's' || part.letter == 'z') && summary.description.empty()) {
      summary.description = part.isText ? Decode(parsed->encoding, part.raw) : Windows1252ToUtf8(part.raw);
    }
    if (part.letter == 'T' && frame.id.front() == 'T') {
      summary.isText = true;
      summary.text = JoinedText(parsed->encoding, part);
    }
  }
  return summary;
}

TFrameParts FrameParts(std::string_view id, std::uint16_t flags, std::string_view body) {
  TFrameParts parts;
  if ((flags & 0x00C0) != 0 || id.empty()) {
    return parts;  // compressed or encrypted
  }
  // ID3v2.3 3.3.1: a grouping byte comes first.
  const std::string_view content =
      (flags & 0x0020) != 0 ? body.substr(std::min<std::size_t>(1, body.size())) : body;
  if (id.front() == 'W' && id != "WXXX") {
    // ID3v2.3 4.3.1: the address alone, single-byte, up to a zero byte where one ends it.
    parts.readable = true;
    parts.isText = true;
    parts.text = Decode(0, content.substr(0, content.find('\0')));
    return parts;
  }
  const std::string_view layout = LayoutOf(id);
  const auto parsed = Parse(layout, content);
  if (!parsed) {
    return parts;
  }
  parts.readable = true;
  const bool picture = id == "APIC";
  for (const TPart& part : parsed->parts) {
    switch (part.letter) {
      case 'L':
      case 'l':
        parts.language = Decode(0, part.raw);
        break;
      case 'b':
        if (picture) {
          parts.pictureType = static_cast<std::uint8_t>(part.raw.front());
        }
        break;
      case 'Z':
        if (parts.mime.empty() && (picture || id == "GEOB")) {
          parts.mime = Decode(0, part.raw);
        }
        break;
      case 'z':
        parts.description = Decode(0, part.raw);  // the owner
        break;
      case 's':
        parts.description = Decode(parsed->encoding, part.raw);
        break;
      case 'T':
        parts.isText = true;
        parts.text = JoinedText(parsed->encoding, part);
        break;
      case 'U':
        parts.text = Decode(0, part.raw.substr(0, part.raw.find('\0')));
        parts.isText = true;
        break;
      case 'R':
        if (picture) {
          parts.data = part.raw;
        }
        break;
      default:
        break;
    }
  }
  return parts;
}

TFrameParts FrameParts(const TKeptFrames& kept, const TID3v2Frame& frame) {
  return FrameParts(frame.id, frame.flags, kept.Body(frame));
}
