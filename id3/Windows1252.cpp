/*
 * Converts between Windows-1252 bytes and UTF-8 text. Each byte maps to one code point through
 * Windows1252Char, and back through Windows1252Byte. NextUtf8Char decodes one strict UTF-8
 * sequence at a time, and the length, validity and conversion loops all advance through it. The
 * only state shared is the constant table of the 0x80 to 0x9F bytes.
 */
#include "id3/Windows1252.h"

#include <array>

namespace {

// Bytes 0x80 to 0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

// Only the 32 bytes 0x80 to 0x9F go through the table; every other byte is its own code point.
char32_t Windows1252Char(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) {
    return kHighControls[byte - 0x80u];
  }
  return byte;
}

// Gives -1 when no byte stands for `ch`. Code points outside the Latin-1 ranges are searched in
// the table, and index i answers byte 0x80 + i.
int Windows1252Byte(char32_t ch) {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
    return static_cast<int>(ch);
  }
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == ch) {
      return static_cast<int>(0x80 + i);
    }
  }
  return -1;
}

// The length comes from the range: 1 to 4 bytes. For example, 0xE9 gives 0xC0|(0xE9>>6) = 0xC3,
// then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

// An invalid sequence counts as one character per byte skipped, since NextUtf8Char then moves on
// by a single byte.
std::size_t Utf8Length(std::string_view text) {
  std::size_t pos = 0;
  std::size_t count = 0;
  char32_t ch = 0;
  while (pos < text.size()) {
    NextUtf8Char(text, pos, ch);
    ++count;
  }
  return count;
}

// Expects pos < text.size(), as every caller's loop keeps. On any failure it moves pos on by
// exactly one byte, so loops always progress.
bool NextUtf8Char(std::string_view text, std::size_t& pos, char32_t& ch) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ch = lead;
    ++pos;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    ch = lead & 0x1Fu;
    min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    ch = lead & 0x0Fu;
    min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    ch = lead & 0x07u;
    min = 0x10000;
  } else {
    ++pos;
    return false;
  }
  // A sequence cut off by the end of the text fails here, before any continuation byte is read.
  if (pos + length > text.size()) {
    ++pos;
    return false;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return false;
    }
    ch = (ch << 6) | (next & 0x3Fu);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values past U+10FFFF and
  // surrogate halves.
  if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
    ++pos;
    return false;
  }
  pos += length;
  return true;
}

bool IsValidUtf8(std::string_view bytes) {
  std::size_t pos = 0;
  char32_t ch = 0;
  while (pos < bytes.size()) {
    if (!NextUtf8Char(bytes, pos, ch)) {
      return false;
    }
  }
  return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  // Bytes below 0x80 stay single, while higher ones take two or three bytes each, so the reserve
  // is only a first guess.
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) {
    AppendUtf8(out, Windows1252Char(static_cast<unsigned char>(c)));
  }
  return out;
}

// Each byte of a bad sequence, and each code point with no Windows-1252 byte, becomes one
// `missing`.
std::string Utf8ToWindows1252(std::string_view utf8, char missing) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  char32_t ch = 0;
  while (pos < utf8.size()) {
    if (!NextUtf8Char(utf8, pos, ch)) {
      out += missing;
      continue;
    }
    const int b = Windows1252Byte(ch);
    out += b < 0 ? missing : static_cast<char>(b);
  }
  return out;
}

bool FitsWindows1252(std::string_view utf8) {
  std::size_t pos = 0;
  char32_t ch = 0;
  while (pos < utf8.size()) {
    if (!NextUtf8Char(utf8, pos, ch) || Windows1252Byte(ch) < 0) {
      return false;
    }
  }
  return true;
}
