// SPDX-License-Identifier: GPL-3.0-or-later
#include "id3/ID3v2.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "codec/Windows1252.h"
#include "id3/FrameWalk.h"

namespace {

constexpr std::int64_t kContentLimit = 500;  // bytes of a frame's content that are read

struct TagInfo {
  std::string_view header;  // the 10 header bytes: Marker, Version, Revision, Flags, SizeBytes
  std::int64_t fileLength = 0;
  // Content of the frame kept per field, from its own frame and from its stand-in.
  std::array<std::string, kTagFieldCount> frameText;
  std::array<std::string, kTagFieldCount> standInText;
  bool commentDescribed = false;  // the kept COMM frame has a description
  bool footer = false;            // a footer follows the padding (version 4 only)

  bool MarkerIsId3() const { return header.substr(0, 3) == "ID3"; }
  std::uint8_t Version() const { return static_cast<std::uint8_t>(header[3]); }
  std::uint8_t Flags() const { return static_cast<std::uint8_t>(header[5]); }
};

std::uint8_t Byte(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }

// The tag's size from its header without a footer, each size byte taken whole.
std::int64_t SizeWithoutFooter(std::string_view header) {
  return (std::int64_t{Byte(header, 6)} << 21) + (std::int64_t{Byte(header, 7)} << 14) +
         (std::int64_t{Byte(header, 8)} << 7) + Byte(header, 9) + 10;
}

// ID3v2.4 3.4: only a version 4 tag has a footer, and only where its 10 bytes begin with "3DI";
// whatever else lies there (a version 3 tag with the bit set, a stray flag) is audio.
bool FooterClaimed(std::string_view header) {
  return header.size() >= 10 && Byte(header, 3) == 4 && (Byte(header, 5) & 0x10) != 0;
}

// Whether `bytes` (the file's first bytes) show the footer the header claims.
bool FooterIn(std::string_view header, std::string_view bytes) {
  if (!FooterClaimed(header)) {
    return false;
  }
  const auto at = static_cast<std::size_t>(SizeWithoutFooter(header));
  return bytes.size() >= at + 3 && bytes.substr(at, 3) == "3DI";
}

// The tag's size from its header, with the footer when there is one; 0 when it overruns the file.
std::int64_t TagExtent(const TagInfo& info) {
  const std::int64_t size = SizeWithoutFooter(info.header) + (info.footer ? 10 : 0);
  return size > info.fileLength ? 0 : size;
}

// ID3v2.3 5 / ID3v2.4 6.1: every 0xFF 0x00 stands for 0xFF.
std::string Deunsync(std::string_view bytes) {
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

bool IsBlank(char c) { return static_cast<std::uint8_t>(c) <= 0x20; }

std::string Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

// UTF-16 by its byte-order mark (none: little-endian); only the mark is dropped, a zero unit
// ends the text, surrogate pairs are joined and a lone surrogate becomes U+FFFD.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian, bool markDecides) {
  const std::size_t units = bytes.size() / 2;
  auto unitAt = [&](std::size_t k, bool big) -> char32_t {
    const std::uint8_t first = Byte(bytes, 2 * k);
    const std::uint8_t second = Byte(bytes, 2 * k + 1);
    return big ? char32_t{first} << 8 | second : char32_t{second} << 8 | first;
  };
  std::size_t k = 0;
  if (units > 0 && markDecides && (unitAt(0, false) == 0xFEFF || unitAt(0, true) == 0xFEFF)) {
    bigEndian = unitAt(0, true) == 0xFEFF;
    k = 1;
  } else if (units > 0 && unitAt(0, bigEndian) == 0xFEFF) {
    k = 1;
  }
  std::string out;
  for (; k < units; ++k) {
    char32_t unit = unitAt(k, bigEndian);
    if (unit == 0) {
      break;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < units) {
      const char32_t low = unitAt(k + 1, bigEndian);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++k;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      unit = 0xFFFD;
    }
    AppendUtf8(out, unit);
  }
  return out;
}

std::string DecodeUtf8(std::string_view bytes) {
  std::string out;
  std::size_t pos = 0;
  char32_t ch = 0;
  while (pos < bytes.size()) {
    AppendUtf8(out, NextUtf8Char(bytes, pos, ch) ? ch : char32_t{0xFFFD});
  }
  return out;
}

// A text that is nothing but a byte-order mark, whatever the encoding byte says (writers have
// put a lone UTF-16 mark under encoding 0), holds no text.
bool OnlyByteOrderMark(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == '\0') {
    bytes.remove_suffix(1);
  }
  return bytes == "\xFE\xFF" || bytes == "\xFF\xFE" || bytes == "\xEF\xBB\xBF";
}

// The text of `bytes` under encoding byte `encoding`, as UTF-8, untrimmed.
std::string DecodeAs(std::uint8_t encoding, std::string_view bytes) {
  if (OnlyByteOrderMark(bytes)) {
    return {};
  }
  switch (encoding) {
    case 1:
      return DecodeUtf16(bytes, false, true);
    case 2:
      return DecodeUtf16(bytes, true, false);
    case 3:
      return DecodeUtf8(bytes);
    default:
      return Windows1252ToUtf8(bytes);
  }
}

bool IsWide(std::uint8_t encoding) { return encoding == 1 || encoding == 2; }

// DecodeAs, trimmed. Trailing zero bytes of a single-byte text would decode to characters the
// trim drops: they are cut first (a described frame's text is padded to 500 bytes with them).
std::string DecodeTrimmed(std::uint8_t encoding, std::string_view bytes) {
  if (!IsWide(encoding)) {
    while (!bytes.empty() && bytes.back() == '\0') {
      bytes.remove_suffix(1);
    }
  }
  return Trim(DecodeAs(encoding, bytes));
}

std::string DecodeText(std::string_view content) {
  if (content.empty()) {
    return {};
  }
  return DecodeTrimmed(Byte(content, 0), content.substr(1));
}

// Splits encoding byte, [language,] description, terminator, text. The content is taken as the
// walk keeps it, 500 bytes long: a shorter content is followed by zero bytes, so a description
// that runs to the frame's end without its terminator ends there and leaves no text (as other
// readers take it). A UTF-16 terminator is two zero bytes at an even offset. Without any
// terminator (a content cut at 500 bytes) all that follows counts as the text.
struct TDescribed {
  std::uint8_t encoding = 0;
  std::string content;  // padded to 500 bytes
  std::string_view description;
  std::string_view text;
};

void SplitDescribed(std::string_view content, bool hasLanguage, TDescribed& parts) {
  if (content.empty()) {
    return;
  }
  parts.encoding = Byte(content, 0);
  parts.content = std::string(content);
  if (parts.content.size() < static_cast<std::size_t>(kContentLimit)) {
    parts.content.resize(static_cast<std::size_t>(kContentLimit), '\0');
  }
  const std::string_view padded = parts.content;
  std::string_view rest = padded.substr(std::size_t{hasLanguage ? 4u : 1u});
  parts.text = rest;
  if (IsWide(parts.encoding)) {
    for (std::size_t k = 0; k + 1 < rest.size(); k += 2) {
      if (rest[k] == '\0' && rest[k + 1] == '\0') {
        parts.description = rest.substr(0, k);
        parts.text = rest.substr(k + 2);
        break;
      }
    }
  } else if (const auto zero = rest.find('\0'); zero != std::string_view::npos) {
    parts.description = rest.substr(0, zero);
    parts.text = rest.substr(zero + 1);
  }
}

// `urlText`: WXXX's address is single-byte whatever the encoding byte says.
std::string GetDescribedText(std::string_view content, bool hasLanguage, bool urlText) {
  TDescribed parts;
  SplitDescribed(content, hasLanguage, parts);
  if (parts.content.empty()) {
    return {};
  }
  const std::uint8_t encoding = urlText ? 0 : parts.encoding;
  std::string_view text = parts.text;
  if (!IsWide(encoding)) {
    // Past the content's end the text is the padding's zeros, which decode to what the trim drops.
    const auto at = static_cast<std::size_t>(text.data() - parts.content.data());
    text = at >= content.size() ? std::string_view() : text.substr(0, content.size() - at);
  }
  return DecodeTrimmed(encoding, text);
}

bool HasDescription(std::string_view content) {
  TDescribed parts;
  SplitDescribed(content, true, parts);
  return !DecodeAs(parts.encoding, parts.description).empty();
}

// An optional sign, then decimal digits (within 32 bits signed) or hexadecimal digits after
// "$", "x", "X", "0x" or "0X"; the number must take up the whole text.
bool ParseInteger(std::string_view text, std::int64_t& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  unsigned base = 10;
  if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X')) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) {
    return false;
  }
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    magnitude = magnitude * base + digit;
    if (magnitude > 0xFFFFFFFFu) {
      return false;
    }
  }
  if (base == 10 && magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu)) {
    return false;
  }
  // A hexadecimal number fills 32 bits as they stand (so $FFFFFFFF is -1).
  const auto bits = static_cast<std::int64_t>(base == 16 ? static_cast<std::int32_t>(magnitude)
                                                         : static_cast<std::int64_t>(magnitude));
  value = negative ? -bits : bits;
  return true;
}

std::uint16_t TrackRule(std::string_view content) {
  const std::string text = DecodeText(content);
  std::int64_t value = 0;
  if (!ParseInteger(std::string_view(text).substr(0, text.find('/')), value)) {
    return 0;
  }
  return static_cast<std::uint16_t>(static_cast<std::uint64_t>(value) & 0xFFFFu);
}

std::string GenreRule(std::string_view content) {
  std::string text = DecodeText(content);
  const auto close = text.rfind(')');
  return close == std::string::npos ? text : text.substr(close + 1);
}

std::string FirstChars(const std::string& text, std::size_t count) {
  std::size_t pos = 0;
  char32_t ch = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
    NextUtf8Char(text, pos, ch);
  }
  return text.substr(0, pos);
}

// A text field from its frame's kept content (empty when none was kept).
std::string FieldFromFrame(TFrameKind kind, std::string_view content) {
  switch (kind) {
    case TFrameKind::Genre:
      return GenreRule(content);
    case TFrameKind::Comment:
      return GetDescribedText(content, true, false);
    case TFrameKind::Link:
      return GetDescribedText(content, false, true);
    default:
      return DecodeText(content);
  }
}

// The slot a frame id fills (its field's own frame or stand-in), and the field's row; a null
// slot for ids TagFields does not name.
struct TSlot {
  std::string* text = nullptr;
  const TTagFieldRow* row = nullptr;
  bool standIn = false;
};

TSlot SlotOf(std::string_view id, TagInfo& info) {
  for (const TTagFieldRow& row : TagFields) {
    if (id == row.frame.For(info.Version())) {
      return {&info.frameText[Index(row.field)], &row, false};
    }
    if (!row.standIn.id.empty() && id == row.standIn.For(info.Version())) {
      return {&info.standInText[Index(row.field)], &row, true};
    }
  }
  return {};
}

// Keeps a frame's content in its slot. `flags` are the frame header's flag bytes (versions 3
// and 4). Frames TagFields does not name, compressed or encrypted frames, and encodings the
// version does not know leave the slots as they are.
void StoreFrame(std::string_view id, std::string_view content, std::uint16_t flags, TagInfo& info) {
  const TSlot slot = SlotOf(id, info);
  if (slot.text == nullptr) {
    return;
  }
  std::string text(content);
  std::size_t extra = 0;
  if (info.Version() == 3) {
    if ((flags & 0x00C0) != 0) {
      return;
    }
    extra = (flags & 0x0020) != 0 ? 1 : 0;  // grouping byte
  } else if (info.Version() == 4) {
    if ((flags & 0x000C) != 0) {
      return;
    }
    if ((flags & 0x0002) != 0 || (info.Flags() & 0x80) != 0) {
      text = Deunsync(text);
    }
    extra = ((flags & 0x0040) != 0 ? 1 : 0) + ((flags & 0x0001) != 0 ? 4 : 0);
  }
  if (extra > text.size()) {
    return;
  }
  text.erase(0, extra);
  const std::uint8_t encoding = text.empty() ? 0 : static_cast<std::uint8_t>(text[0]);
  if (encoding > (info.Version() == 4 ? 3 : 1)) {
    return;
  }
  if (slot.row->kind == TFrameKind::Comment && !slot.standIn) {
    // A comment without a description wins over described ones ("iTunNORM" and the like).
    const bool described = HasDescription(text);
    if (described && !slot.text->empty() && !info.commentDescribed) {
      return;
    }
    info.commentDescribed = described;
  }
  *slot.text = std::move(text);
}

// Reads the blocks of a tag being gathered from a file as they are first asked for; `out` is
// the tag's first bytes, zero where nothing was read.
class TBlockReader {
 public:
  TBlockReader(std::string& out, std::size_t have, std::size_t block, const TID3v2::TReadAt& readAt)
      : m_out(out),
        m_block(std::max<std::size_t>(block, 1)),
        m_readAt(readAt),
        m_loaded((out.size() + m_block - 1) / m_block, false) {
    std::fill_n(m_loaded.begin(), std::min(m_loaded.size(), have / m_block), true);
  }

  // Makes `length` bytes from `at` (clipped to the tag's bytes) hold the file's bytes.
  void Load(std::size_t at, std::size_t length) {
    const std::size_t end = std::min(m_out.size(), at + std::min(length, m_out.size()));
    if (at >= end) {
      return;
    }
    std::size_t block = at / m_block;
    const std::size_t lastBlock = (end - 1) / m_block;
    while (block <= lastBlock) {
      if (m_loaded[block]) {
        ++block;
        continue;
      }
      std::size_t runEnd = block;
      while (runEnd <= lastBlock && !m_loaded[runEnd]) {
        m_loaded[runEnd++] = true;
      }
      const std::size_t from = block * m_block;
      const std::size_t to = std::min(m_out.size(), runEnd * m_block);
      m_failed = m_failed || !m_readAt(static_cast<std::int64_t>(from), m_out.data() + from, to - from);
      block = runEnd;
    }
  }
  bool Failed() const { return m_failed; }

 private:
  std::string& m_out;
  std::size_t m_block;
  const TID3v2::TReadAt& m_readAt;
  std::vector<bool> m_loaded;
  bool m_failed = false;
};

// The bytes from `offset` of a tag being gathered, answering as a std::string_view of them
// would: whatever is looked at is read first.
class TGatheredBytes {
 public:
  TGatheredBytes(const std::string& out, std::size_t offset, std::size_t size, TBlockReader& reader)
      : m_out(&out), m_offset(offset), m_size(size), m_reader(&reader) {}

  std::size_t size() const { return m_size; }
  std::string_view substr(std::size_t pos, std::size_t length) const {
    pos = std::min(pos, m_size);
    length = std::min(length, m_size - pos);
    m_reader->Load(m_offset + pos, length);
    return std::string_view(*m_out).substr(m_offset + pos, length);
  }
  char operator[](std::size_t at) const { return substr(at, 1)[0]; }
  TGatheredBytes Head(std::size_t length) const {
    return TGatheredBytes(*m_out, m_offset, std::min(length, m_size), *m_reader);
  }

 private:
  const std::string* m_out;
  std::size_t m_offset;
  std::size_t m_size;
  TBlockReader* m_reader;
};

std::uint8_t Byte(const TGatheredBytes& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}
std::string_view Head(std::string_view bytes, std::size_t length) { return bytes.substr(0, length); }
TGatheredBytes Head(const TGatheredBytes& bytes, std::size_t length) { return bytes.Head(length); }

// True when the frames from `pos` chain up to the end of `frames` (or to zero padding) with
// sizes read as syncsafe or as plain numbers.
template <class TBytes>
bool FramesChain(const TBytes& frames, std::size_t pos, bool syncsafe) {
  while (pos < frames.size()) {
    if (frames[pos] == '\0') {
      return true;
    }
    if (frames.size() - pos < 10) {
      return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = frames[pos + i];
      if (!((c >= 'A' && c <= 'Z') || (i > 0 && c >= '0' && c <= '9'))) {
        return false;
      }
    }
    const std::string_view sizeBytes = frames.substr(pos + 4, 4);
    if (syncsafe && (BigEndian(sizeBytes) & 0x80808080u) != 0) {
      return false;
    }
    pos += 10 + std::size_t{syncsafe ? Syncsafe(sizeBytes) : BigEndian(sizeBytes)};
  }
  return pos == frames.size();
}

// Where the frames start after an extended header (ID3v2.3 3.2, ID3v2.4 3.2). A writer that set
// the flag without writing the header leaves a frame at the start: a size that cannot be, or an
// upper-case frame id where the size should be, means the frames start right away.
template <class TBytes>
std::size_t FirstFrame(const TBytes& body, std::size_t tagEnd, const TagInfo& info) {
  if (info.Version() < 3 || (info.Flags() & 0x40) == 0) {
    return 0;
  }
  if (body.size() < 4) {
    return body.size();
  }
  const std::string_view sizeBytes = body.substr(0, 4);
  const bool looksLikeId =
      std::all_of(sizeBytes.begin(), sizeBytes.end(),
                  [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }) &&
      sizeBytes[0] >= 'A';
  const std::size_t start =
      info.Version() == 3 ? std::size_t{4} + BigEndian(sizeBytes) : std::size_t{Syncsafe(sizeBytes)};
  return looksLikeId || start > tagEnd ? 0 : start;
}

// Walks the frames of `body` (the bytes after the tag header; `tagEnd` of them belong to the
// tag) and keeps their contents in the slots.
// `onFrame(id, content, flags)` gets each frame's first `limit` bytes of content.
template <class TBytes, class TOnFrame>
void WalkFrames(const TBytes& body, std::size_t tagEnd, const TagInfo& info, const TOnFrame& onFrame,
                std::size_t limit = std::size_t{kContentLimit}, std::size_t* reached = nullptr) {
  const bool old = info.Version() == 2;
  const std::size_t headerLength = old ? 6 : 10;
  const std::size_t idLength = old ? 3 : 4;
  std::size_t pos = FirstFrame(body, tagEnd, info);
  bool syncsafe = false;
  if (info.Version() == 4) {
    // ID3v2.4 4.1: sizes are syncsafe; tags whose writers used plain sizes are read as such.
    const std::size_t framesEnd = tagEnd - (info.footer ? std::min<std::size_t>(tagEnd, 10) : 0);
    const auto frames = Head(body, std::min(framesEnd, body.size()));
    syncsafe = FramesChain(frames, pos, true) || !FramesChain(frames, pos, false);
  }
  // How far the walk looks: a frame header or content past `tagEnd` is read from what follows.
  const auto reach = [reached](std::size_t end) {
    if (reached != nullptr) {
      *reached = std::max(*reached, end);
    }
  };
  while (pos < tagEnd && body.size() - std::min(pos, body.size()) >= headerLength) {
    reach(pos + headerLength);
    const std::string_view id = body.substr(pos, idLength);
    if (id[0] < 'A' || id[0] > 'Z') {
      return;
    }
    const std::string_view sizeBytes = body.substr(pos + idLength, old ? 3 : 4);
    const std::uint32_t size = syncsafe ? Syncsafe(sizeBytes) : BigEndian(sizeBytes);
    if (size >= 0x80000000u) {
      return;
    }
    const std::size_t contentStart = pos + headerLength;
    const std::size_t wanted = std::min<std::size_t>(size, limit);
    if (body.size() - contentStart < wanted) {
      return;
    }
    const std::uint16_t flags =
        old ? 0 : static_cast<std::uint16_t>(Byte(body, pos + 8) << 8 | Byte(body, pos + 9));
    reach(contentStart + wanted);
    onFrame(id, body.substr(contentStart, wanted), flags);
    pos = contentStart + size;
  }
}

// The frame content for a text: encoding 0 (ISO-8859-1, as every other reader takes it) when
// every character fits there, else encoding 1 with a byte-order mark and UTF-16LE (NeedsUtf16).
std::string TextContent(std::string_view utf8) {
  std::string content(1, NeedsUtf16(utf8) ? '\x01' : '\0');
  content += NeedsUtf16(utf8) ? Utf16LeWithBom(utf8) : Utf8ToLatin1(utf8);
  return content;
}

std::string CommentContent(std::string_view utf8) {
  if (NeedsUtf16(utf8)) {
    return std::string(
               "\x01"
               "eng\0\0",
               6) +
           Utf16LeWithBom(utf8);
  }
  return std::string("\0eng\0", 5) + Utf8ToLatin1(utf8);
}

// ID3v2.3 4.3.2: the address is ISO-8859-1 whatever the encoding byte says.
std::string LinkContent(std::string_view utf8) { return std::string(2, '\0') + Utf8ToLatin1(utf8); }

// Whether a text written as a frame of `kind` reads back as it stands: short text written in
// encoding 0 (which decodes to the same characters), without blanks at its ends, control
// characters (a zero byte among them) or a genre number.
bool ReadsBackWhole(TFrameKind kind, std::string_view utf8) {
  constexpr std::size_t kMostBytes = 400;  // fewer characters: well inside kContentLimit with any prefix
  const auto control = [](char c) {
    const auto byte = static_cast<std::uint8_t>(c);
    return byte < 0x20 || byte == 0x7F;
  };
  return utf8.size() <= kMostBytes && !IsBlank(utf8.front()) && !IsBlank(utf8.back()) &&
         !(kind == TFrameKind::Genre && utf8.find(')') != std::string_view::npos) &&
         std::none_of(utf8.begin(), utf8.end(), control) && !NeedsUtf16(utf8);
}

std::string FrameContent(TFrameKind kind, std::string_view utf8) {
  return kind == TFrameKind::Comment ? CommentContent(utf8)
         : kind == TFrameKind::Link  ? LinkContent(utf8)
                                     : TextContent(utf8);
}

void AppendFrame(std::string& out, std::string_view id, const std::string& content) {
  const auto size = static_cast<std::uint32_t>(content.size());
  out += id;
  for (const int shift : {24, 16, 8, 0}) {
    out += static_cast<char>((size >> shift) & 0xFF);
  }
  out.append(2, '\0');
  out += content;
}

// Setters take UTF-8; bytes that are not valid UTF-8 are taken as Windows-1252.
std::string SetterText(std::string_view text) { return TagTextOf(text); }

// Walks the frames of a tag's `body` (the bytes after its header), the tag-level
// unsynchronisation of versions 2 and 3 undone first.
// With `pastEnd`, tells whether the walk read frame bytes past the tag's end.
template <class TOnFrame>
void WalkTag(std::string_view body, std::size_t tagEnd, const TagInfo& info, const TOnFrame& onFrame,
             std::size_t limit, bool* pastEnd = nullptr) {
  std::size_t reached = 0;
  if (info.Version() < 4 && (info.Flags() & 0x80) != 0) {
    // ID3v2.3 5: the whole tag is unsynchronised; its frames' sizes count the restored bytes.
    const std::size_t inTag = std::min(tagEnd, body.size());
    const std::string restoredTag = Deunsync(body.substr(0, inTag));
    const std::size_t removed = inTag - restoredTag.size();
    const std::string restored = restoredTag + std::string(body.substr(inTag));
    tagEnd -= removed;
    WalkFrames(std::string_view(restored), tagEnd, info, onFrame, limit, &reached);
  } else {
    WalkFrames(body, tagEnd, info, onFrame, limit, &reached);
  }
  if (pastEnd != nullptr) {
    *pastEnd = reached > tagEnd;
  }
}

}  // namespace

TID3v2::TID3v2() { Clear(); }

void TID3v2::Clear() {
  m_present = false;
  m_readPastEnd = false;
  m_versionCode = 0;
  m_tagSize = 0;
  m_track = 0;
  for (std::string& text : m_texts) {
    text.clear();
  }
}

bool TID3v2::Present() const { return m_present; }
std::uint8_t TID3v2::VersionCode() const { return m_versionCode; }
std::int32_t TID3v2::TagSize() const { return m_tagSize; }
bool TID3v2::ReadPastTagEnd() const { return m_readPastEnd; }
const std::string& TID3v2::Title() const { return m_texts[Index(TTagField::Title)]; }
const std::string& TID3v2::Artist() const { return m_texts[Index(TTagField::Artist)]; }
const std::string& TID3v2::Album() const { return m_texts[Index(TTagField::Album)]; }
std::uint16_t TID3v2::Track() const { return m_track; }
const std::string& TID3v2::Year() const { return m_texts[Index(TTagField::Year)]; }
const std::string& TID3v2::Genre() const { return m_texts[Index(TTagField::Genre)]; }
const std::string& TID3v2::Comment() const { return m_texts[Index(TTagField::Comment)]; }
const std::string& TID3v2::Composer() const { return m_texts[Index(TTagField::Composer)]; }
const std::string& TID3v2::Encoder() const { return m_texts[Index(TTagField::Encoder)]; }
const std::string& TID3v2::Rights() const { return m_texts[Index(TTagField::Rights)]; }
const std::string& TID3v2::Language() const { return m_texts[Index(TTagField::Language)]; }
const std::string& TID3v2::Link() const { return m_texts[Index(TTagField::Link)]; }

void TID3v2::SetTitle(std::string_view utf8) { SetFieldText(TTagField::Title, utf8); }
void TID3v2::SetArtist(std::string_view utf8) { SetFieldText(TTagField::Artist, utf8); }
void TID3v2::SetAlbum(std::string_view utf8) { SetFieldText(TTagField::Album, utf8); }
void TID3v2::SetTrack(std::uint16_t track) { m_track = track; }
void TID3v2::SetYear(std::string_view utf8) { SetFieldText(TTagField::Year, utf8); }
void TID3v2::SetGenre(std::string_view utf8) { SetFieldText(TTagField::Genre, utf8); }
void TID3v2::SetComment(std::string_view utf8) { SetFieldText(TTagField::Comment, utf8); }
void TID3v2::SetComposer(std::string_view utf8) { SetFieldText(TTagField::Composer, utf8); }
void TID3v2::SetEncoder(std::string_view utf8) { SetFieldText(TTagField::Encoder, utf8); }
void TID3v2::SetRights(std::string_view utf8) { SetFieldText(TTagField::Rights, utf8); }
void TID3v2::SetLanguage(std::string_view utf8) { SetFieldText(TTagField::Language, utf8); }
void TID3v2::SetLink(std::string_view utf8) { SetFieldText(TTagField::Link, utf8); }

std::string TID3v2::FieldText(TTagField field) const {
  return field == TTagField::Track ? std::to_string(m_track) : m_texts[Index(field)];
}

void TID3v2::SetFieldText(TTagField field, std::string_view utf8) {
  if (field != TTagField::Track) {
    m_texts[Index(field)] = SetterText(utf8);
  }
}

bool TID3v2::Parse(std::string_view headerAndTag, std::int64_t fileLength) {
  return ParseFields(headerAndTag, fileLength, nullptr);
}

std::string TID3v2::ReadYear(std::string_view headerAndTag, std::int64_t fileLength) {
  const TTagField year = TTagField::Year;
  TID3v2 tag;
  tag.ParseFields(headerAndTag, fileLength, &year);
  return tag.Year();
}

bool TID3v2::ParseFields(std::string_view headerAndTag, std::int64_t fileLength, const TTagField* only) {
  Clear();
  if (headerAndTag.size() < 10) {
    return false;
  }
  TagInfo info;
  info.header = headerAndTag.substr(0, 10);
  info.fileLength = fileLength;
  if (!info.MarkerIsId3()) {
    return true;
  }
  info.footer = FooterIn(info.header, headerAndTag);
  m_present = true;
  m_versionCode = info.Version();
  const std::int64_t extent = TagExtent(info);
  m_tagSize = static_cast<std::int32_t>(extent);
  if (m_versionCode < 2 || m_versionCode > 4 || extent == 0) {
    return true;
  }
  const auto store = [&info](std::string_view id, std::string_view content, std::uint16_t flags) {
    StoreFrame(id, content, flags, info);
  };
  WalkTag(headerAndTag.substr(10), static_cast<std::size_t>(extent - 10), info, store,
          std::size_t{kContentLimit}, &m_readPastEnd);
  for (const TTagFieldRow& row : TagFields) {
    const std::size_t i = Index(row.field);
    if (only != nullptr && row.field != *only) {
      continue;
    }
    if (row.kind == TFrameKind::Track) {
      m_track = TrackRule(info.frameText[i]);
      continue;
    }
    m_texts[i] = FieldFromFrame(row.kind, info.frameText[i]);
    if (m_texts[i].empty() && !row.standIn.id.empty()) {
      const std::string standIn = FieldFromFrame(row.kind, info.standInText[i]);
      m_texts[i] = row.kind == TFrameKind::Year ? FirstChars(standIn, 4) : standIn;
    }
  }
  return true;
}

std::string TID3v2::Render(std::int64_t tagSize, const TKeptFrames* kept) const {
  std::string frames("ID3\x03\x00\x00\x00\x00\x00\x00", 10);  // the header, sized below
  for (const TTagFieldRow& row : TagFields) {
    if (row.kind == TFrameKind::Track) {
      if (m_track > 0) {
        AppendFrame(frames, row.frame.id, std::string(1, '\0') + std::to_string(m_track));
      }
      continue;
    }
    const std::string& value = m_texts[Index(row.field)];
    if (value.empty()) {
      continue;
    }
    AppendFrame(frames, row.frame.id, FrameContent(row.kind, value));
  }
  if (kept != nullptr) {
    AppendKeptFrames(frames, *kept, m_texts[Index(TTagField::Year)]);
  }
  PadTo(frames, tagSize);
  return frames;
}

std::string TID3v2::WrittenFieldText(TTagField field) const {
  if (field == TTagField::Track) {
    return std::to_string(m_track);  // a track of 0 is not written, and reads as 0
  }
  const std::string& value = m_texts[Index(field)];
  if (value.empty()) {
    return {};
  }
  const TFrameKind kind = TagFields[Index(field)].kind;
  if (ReadsBackWhole(kind, value)) {
    return value;
  }
  // As Parse takes the frame Render writes: its first kContentLimit bytes, read as its kind.
  const std::string content = FrameContent(kind, value);
  return FieldFromFrame(kind, std::string_view(content).substr(0, static_cast<std::size_t>(kContentLimit)));
}

void TID3v2::PadTo(std::string& tag, std::int64_t tagSize) {
  // Frames that need more than the size asked for get a tag of their true size.
  if (tagSize > static_cast<std::int64_t>(tag.size())) {
    tag.resize(static_cast<std::size_t>(tagSize), '\0');
  }
  SetTagSize(tag, static_cast<std::int64_t>(tag.size()));
}

void TID3v2::SetTagSize(std::string& tag, std::int64_t tagSize) {
  const auto declared = static_cast<std::uint32_t>(std::clamp<std::int64_t>(tagSize - 10, 0, 0x0FFFFFFF));
  for (std::size_t i = 0; i < 4; ++i) {
    tag[6 + i] = static_cast<char>((declared >> (21 - 7 * i)) & 0x7F);
  }
}

std::int64_t TID3v2::HeaderExtent(std::string_view firstBytes, std::int64_t fileLength) {
  if (firstBytes.size() < 10) {
    return 0;
  }
  TagInfo tag;
  tag.header = firstBytes.substr(0, 10);
  tag.fileLength = fileLength;
  tag.footer = FooterIn(tag.header, firstBytes);
  return tag.MarkerIsId3() ? TagExtent(tag) : 0;
}

std::int64_t TID3v2::FooterOffset(std::string_view header) {
  return header.substr(0, 3) == "ID3" && FooterClaimed(header) ? SizeWithoutFooter(header) : -1;
}

std::int64_t TID3v2::DeclaredExtent(std::string_view header, std::string_view atFooter) {
  if (header.size() < 10 || header.substr(0, 3) != "ID3") {
    return 0;
  }
  const bool footer = FooterClaimed(header) && atFooter.substr(0, 3) == "3DI";
  return SizeWithoutFooter(header) + (footer ? 10 : 0);
}

namespace {

bool SizeIsSyncsafe(std::string_view header) { return (BigEndian(header.substr(6, 4)) & 0x80808080u) == 0; }

bool IsFrameIdChar(char c, bool first) { return (c >= 'A' && c <= 'Z') || (!first && c >= '0' && c <= '9'); }

// The raw offset (from the body's start) of the `k`th byte Deunsync gives of `raw`.
std::size_t RawOffsetOf(std::string_view raw, std::size_t k) {
  std::size_t out = 0;
  std::size_t i = 0;
  for (; i < raw.size() && out < k; ++i, ++out) {
    if (Byte(raw, i) == 0xFF && i + 1 < raw.size() && raw[i + 1] == '\0') {
      ++i;
    }
  }
  return i;
}

}  // namespace

std::int64_t TID3v2::BytesToProve(std::string_view header, std::int64_t audioEnd) {
  if (header.size() < 10 || header.substr(0, 3) != "ID3") {
    return std::min<std::int64_t>(audioEnd, 10);
  }
  const std::int64_t declared = SizeWithoutFooter(header) + (FooterClaimed(header) ? 10 : 0);
  if (!SizeIsSyncsafe(header) || declared > audioEnd) {
    return audioEnd;
  }
  return declared;
}

TTagEnd TID3v2::ProveTagEnd(std::string_view bytes, std::int64_t audioEnd) {
  TTagEnd result;
  if (bytes.size() < 10 || bytes.substr(0, 3) != "ID3" || audioEnd < 10) {
    return result;
  }
  TagInfo info;
  info.header = bytes.substr(0, 10);
  const std::uint8_t version = info.Version();
  if (version < 2 || version > 4) {
    return result;  // nothing says how its bytes are laid out: they all stay
  }
  const std::int64_t framesDeclared = SizeWithoutFooter(info.header);  // header included
  const bool footer = FooterIn(info.header, bytes);
  const std::int64_t declared = framesDeclared + (footer ? 10 : 0);
  result.sound = SizeIsSyncsafe(info.header) && declared <= audioEnd;
  // How far the tag's bytes may reach: its declared frames when the size can be believed, else
  // the whole audio; what the file has of that.
  const std::int64_t limit = std::min<std::int64_t>(result.sound ? framesDeclared : audioEnd,
                                                    static_cast<std::int64_t>(bytes.size()));
  const std::string_view raw = bytes.substr(10, static_cast<std::size_t>(limit - 10));
  const bool unsynced = version < 4 && (info.Flags() & 0x80) != 0;
  std::string restored;
  if (unsynced) {
    restored = Deunsync(raw);
  }
  const std::string_view body = unsynced ? std::string_view(restored) : raw;
  const bool old = version == 2;
  const std::size_t headerLength = old ? 6 : 10;
  const std::size_t idLength = old ? 3 : 4;

  std::size_t pos = 0;
  if (version >= 3 && (info.Flags() & 0x40) != 0) {
    pos = FirstFrame(body, body.size(), info);
    if (!result.sound && pos == 0 && body.size() >= 4 && !IsFrameIdChar(body[0], true)) {
      result.undecided = TTagDamage::ExtendedHeaderOverruns;
      return result;
    }
  }
  bool syncsafe = false;
  if (version == 4) {
    syncsafe = FramesChain(body, pos, true) || !FramesChain(body, pos, false);
  }
  while (pos < body.size()) {
    if (body[pos] == '\0' || body.size() - pos < headerLength) {
      break;
    }
    bool isId = true;
    for (std::size_t i = 0; i < idLength; ++i) {
      isId = isId && IsFrameIdChar(body[pos + i], i == 0);
    }
    if (!isId) {
      break;  // not a frame: the chain ends here and what follows is kept
    }
    const std::string_view sizeBytes = body.substr(pos + idLength, old ? 3 : 4);
    const std::uint64_t size = syncsafe ? Syncsafe(sizeBytes) : BigEndian(sizeBytes);
    const std::uint64_t frameEnd = pos + headerLength + size;
    if (frameEnd > body.size()) {
      if (!result.sound && raw.size() + 10 >= static_cast<std::size_t>(audioEnd)) {
        // A damaged size, and a frame that runs past the audio: no end can be told.
        result.undecided = TTagDamage::FrameOverrunsFile;
        return result;
      }
      break;  // a frame that overruns its tag is not whole: it stays, with what follows
    }
    pos = static_cast<std::size_t>(frameEnd);
  }
  while (pos < body.size() && body[pos] == '\0') {
    ++pos;
  }
  const std::size_t rawEnd = unsynced ? RawOffsetOf(raw, pos) : pos;
  result.end = 10 + static_cast<std::int64_t>(rawEnd);
  if (result.sound && result.end == framesDeclared) {
    result.end = declared;
  } else {
    result.sound = false;
  }
  return result;
}

std::int64_t TID3v2::BytesToRead(std::string_view firstBytes, std::int64_t fileLength) {
  const std::int64_t extent = HeaderExtent(firstBytes, fileLength);
  // The tag, and what a frame that reaches past its end may still give (500 bytes).
  std::int64_t wanted = extent > 0 ? std::min<std::int64_t>(fileLength, extent + 10 + kContentLimit) : 10;
  // Whether a claimed footer is there decides the tag's extent: its first bytes are always read,
  // also when the footer makes the tag overrun the file.
  if (const std::int64_t footerAt =
          FooterOffset(firstBytes.substr(0, std::min<std::size_t>(firstBytes.size(), 10)));
      footerAt >= 0 && footerAt + 3 <= fileLength) {
    wanted = std::max(wanted, footerAt + 3);
  }
  return wanted;
}

bool TID3v2::GatherTag(std::string_view head, std::int64_t fileLength, const TReadAt& readAt,
                       std::string& out, std::size_t block) {
  const auto wanted = static_cast<std::size_t>(BytesToRead(head, fileLength));
  out.assign(head.substr(0, wanted));
  if (out.size() == wanted || head.size() < 10) {
    return true;  // all there, or a file too short for a tag
  }
  out.resize(wanted, '\0');
  TagInfo info;
  info.header = std::string_view(out).substr(0, 10);
  const bool wholeTag = info.Version() < 3 || (info.Flags() & 0x80) != 0 || info.Version() > 4;
  TBlockReader reader(out, head.size(), wholeTag ? wanted : block, readAt);
  if (wholeTag) {
    // Version 2 tags are small; an unsynchronised version 3 tag must be restored as a whole.
    reader.Load(0, wanted);
  } else {
    // Only what the walk looks at: the extended header, each frame's header and first bytes.
    const TGatheredBytes body(out, 10, wanted - 10, reader);
    if (const std::int64_t footerAt = FooterOffset(info.header); footerAt >= 0) {
      reader.Load(static_cast<std::size_t>(footerAt), 3);
    }
    info.footer = FooterIn(info.header, out);
    // A footer that makes the tag overrun the file leaves no frames to read.
    if (const std::int64_t extent = HeaderExtent(out, fileLength); extent >= 10) {
      WalkFrames(body, static_cast<std::size_t>(extent - 10), info,
                 [](std::string_view, std::string_view, std::uint16_t) {});
    }
  }
  return !reader.Failed();
}

void TID3v2::ForEachFrame(std::string_view tag, std::int64_t fileLength, const TFrameVisitor& visit) {
  if (tag.size() < 10) {
    return;
  }
  TagInfo info;
  info.header = tag.substr(0, 10);
  info.fileLength = fileLength;
  info.footer = FooterIn(info.header, tag);
  const std::int64_t extent = info.MarkerIsId3() ? TagExtent(info) : 0;
  if (info.Version() < 2 || info.Version() > 4 || extent == 0) {
    return;
  }
  const auto tagEnd = static_cast<std::size_t>(extent - 10);
  // Only the tag's own bytes: a frame that runs past its end is not whole.
  const std::string_view body = tag.substr(10, std::min(tagEnd, tag.size() - 10));
  WalkTag(body, tagEnd, info, visit, std::string::npos);
}

std::string TID3v2::DecodeFrameText(std::uint8_t encoding, std::string_view bytes) {
  return DecodeAs(encoding, bytes);
}
