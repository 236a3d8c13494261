// SPDX-License-Identifier: GPL-3.0-or-later
#include "codec/Utf8.h"

// Picks the shortest form for the character's range: U+00E9 is below 0x800, so it becomes 0xC3
// (0xC0 | 0xE9 >> 6) and 0xA9 (0x80 | 0x29).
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

// Each byte NextUtf8Char rejects counts as one character, since it then moves one byte; an empty
// text gives 0.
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

// The caller must keep pos below text.size(), because the lead byte is read with no bound check.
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
  // min rejects overlong forms: C0 80 decodes to 0, below 0x80. F4 90 80 80 decodes to 0x110000,
  // past the last code point, and ED A0 80 gives the surrogate 0xD800.
  if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
    ++pos;
    return false;
  }
  pos += length;
  return true;
}

std::size_t AsciiRunEnd(std::string_view bytes, std::size_t pos) {
  while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) {
    ++pos;
  }
  return pos;
}

// ASCII runs are skipped in bulk, so only high bytes are decoded; an empty text is valid.
bool IsValidUtf8(std::string_view bytes) {
  std::size_t pos = 0;
  char32_t ch = 0;
  while ((pos = AsciiRunEnd(bytes, pos)) < bytes.size()) {
    if (!NextUtf8Char(bytes, pos, ch)) {
      return false;
    }
  }
  return true;
}
