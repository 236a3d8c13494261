// SPDX-License-Identifier: GPL-3.0-or-later
#include "codec/Windows1252.h"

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

// Only bytes 0x80-0x9F go through the table: 0x80 gives U+20AC, while 0xE9 gives U+00E9 as it
// stands.
char32_t Windows1252Char(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) {
    return kHighControls[byte - 0x80u];
  }
  return byte;
}

// Searches the 32 table entries for characters outside that range. U+0081 gives 0x81, since the
// table holds the undefined bytes as themselves, while U+0080 is absent and gives -1.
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

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  // Each high byte grows to two or three bytes in UTF-8; the extra quarter is only reserved room.
  out.reserve(bytes.size() + bytes.size() / 4);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t ascii = AsciiRunEnd(bytes, pos);
    out.append(bytes.substr(pos, ascii - pos));
    if (ascii < bytes.size()) {
      AppendUtf8(out, Windows1252Char(static_cast<unsigned char>(bytes[ascii])));
    }
    // When the run reaches the end, pos becomes size + 1, which ends the loop.
    pos = ascii + 1;
  }
  return out;
}

std::string Utf8ToWindows1252(std::string_view utf8, char missing) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  char32_t ch = 0;
  while (pos < utf8.size()) {
    const std::size_t ascii = AsciiRunEnd(utf8, pos);
    out.append(utf8.substr(pos, ascii - pos));
    pos = ascii;
    // Stops here because NextUtf8Char reads the lead byte at pos unchecked.
    if (pos == utf8.size()) {
      break;
    }
    // Each byte NextUtf8Char rejects becomes one `missing`: a lone 0xE9 between ASCII letters
    // gives '?'.
    if (!NextUtf8Char(utf8, pos, ch)) {
      out += missing;
      continue;
    }
    const int b = Windows1252Byte(ch);
    out += b < 0 ? missing : static_cast<char>(b);
  }
  return out;
}

// Invalid UTF-8 fails too; an empty or all-ASCII text fits.
bool FitsWindows1252(std::string_view utf8) {
  std::size_t pos = 0;
  char32_t ch = 0;
  while ((pos = AsciiRunEnd(utf8, pos)) < utf8.size()) {
    if (!NextUtf8Char(utf8, pos, ch) || Windows1252Byte(ch) < 0) {
      return false;
    }
  }
  return true;
}

// Unlike Windows1252Byte, this rejects U+0080-U+009F and everything above U+00FF: U+20AC fits
// Windows-1252 but not Latin-1.
bool IsLatin1Char(char32_t ch) { return ch <= 0x7F || (ch >= 0xA0 && ch <= 0xFF); }

bool FitsLatin1(std::string_view utf8) {
  std::size_t pos = 0;
  char32_t ch = 0;
  while ((pos = AsciiRunEnd(utf8, pos)) < utf8.size()) {
    if (!NextUtf8Char(utf8, pos, ch) || !IsLatin1Char(ch)) {
      return false;
    }
  }
  return true;
}

std::string Utf8ToLatin1(std::string_view utf8, char missing) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  char32_t ch = 0;
  while (pos < utf8.size()) {
    const std::size_t ascii = AsciiRunEnd(utf8, pos);
    out.append(utf8.substr(pos, ascii - pos));
    pos = ascii;
    if (pos == utf8.size()) {
      break;
    }
    const bool valid = NextUtf8Char(utf8, pos, ch);
    // Latin-1 characters are written as their own value, so U+0081, which Utf8ToWindows1252 keeps
    // as 0x81, becomes `missing` here.
    out += valid && IsLatin1Char(ch) ? static_cast<char>(ch) : missing;
  }
  return out;
}
