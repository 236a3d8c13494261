// SPDX-License-Identifier: GPL-3.0-or-later
#include "codec/AccentRepair.h"

#include <array>
#include <vector>

#include "codec/Utf8.h"
#include "codec/Windows1252.h"

namespace {

using TCodePage = std::array<char32_t, 128>;  // the characters of bytes 0x80-0xFF

constexpr TCodePage kCp850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

constexpr TCodePage kCp437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The letters beyond ASCII that Portuguese, Spanish, French, Italian and German are written with.
constexpr std::u32string_view kLetters = U"àáâãäçèéêëìíîïñòóôõöùúûüýÿœßÀÁÂÃÄÇÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜÝŸŒ";
// Of them, the capitals.
constexpr std::u32string_view kCapitals = U"ÀÁÂÃÄÇÈÉÊËÌÍÎÏÑÒÓÔÕÖÙÚÛÜÝŸŒ";
// The signs beyond ASCII such a text holds: ordinal marks, degree, quotes, dashes, ellipsis.
constexpr std::u32string_view kSigns = U"ªº°‘’“”–—…«»¿¡´·";
// The accented letters of Portuguese: a DOS repair must give at least one.
constexpr std::u32string_view kPortuguese = U"áàâãçéêíóôõúÁÀÂÃÇÉÊÍÓÔÕÚ";
// Letters no word begins with.
constexpr std::u32string_view kNeverFirst = U"ãõÃÕ";

bool IsAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool IsLetter(char32_t c) { return IsAsciiLetter(c) || kLetters.find(c) != std::u32string_view::npos; }
bool IsCapital(char32_t c) {
  return (c >= U'A' && c <= U'Z') || kCapitals.find(c) != std::u32string_view::npos;
}

std::u32string Chars(std::string_view utf8) {
  std::u32string chars;
  std::size_t pos = 0;
  char32_t c = 0;
  while (pos < utf8.size()) {
    if (NextUtf8Char(utf8, pos, c)) {
      chars.push_back(c);
    }
  }
  return chars;
}

// Whether the text reads as those languages are written: every character beyond ASCII one of
// their letters or signs, no word that begins with a letter none begins with, and no accented
// capital inside a word of small letters.
bool Reads(const std::u32string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = text[i];
    if (c >= 0x80 && !IsLetter(c) && kSigns.find(c) == std::u32string_view::npos) {
      return false;
    }
    if (!IsLetter(c)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    bool small = false;
    while (end < text.size() && IsLetter(text[end])) {
      small = small || !IsCapital(text[end]);
      ++end;
    }
    if (kNeverFirst.find(text[i]) != std::u32string_view::npos) {
      return false;
    }
    for (std::size_t k = i + 1; k < end && small; ++k) {
      if (text[k] >= 0x80 && IsCapital(text[k])) {
        return false;
      }
    }
    i = end;
  }
  return true;
}

// Whether every character beyond ASCII stands in a word that has ASCII letters too: the odd
// characters of a DOS rip's name stand inside its words ("Constru‡Æo"), a sign on its own ("€ 10",
// "½") is just a sign.
bool OddCharactersInsideWords(const std::u32string& text) {
  const auto separates = [](char32_t c) {
    return c < 0x80 && !IsAsciiLetter(c) && !(c >= U'0' && c <= U'9');
  };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i;
    bool ascii = false;
    bool odd = false;
    while (end < text.size() && !separates(text[end])) {
      ascii = ascii || IsAsciiLetter(text[end]);
      odd = odd || text[end] >= 0x80;
      ++end;
    }
    if (odd && !ascii) {
      return false;
    }
    i = end == i ? i + 1 : end;
  }
  return true;
}

bool HasPortugueseAccent(const std::u32string& text) {
  for (const char32_t c : text) {
    if (kPortuguese.find(c) != std::u32string_view::npos) {
      return true;
    }
  }
  return false;
}

// The bytes the text's characters were read from, one each: Windows-1252, or ISO-8859-1 for the
// C1 controls Windows-1252 has no byte for. Nothing when a character has neither.
std::optional<std::string> SingleBytes(const std::u32string& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const char32_t c : text) {
    const int byte = c < 0x80 ? static_cast<int>(c) : Windows1252Byte(c);
    if (byte >= 0) {
      bytes.push_back(static_cast<char>(byte));
    } else if (c <= 0xFF) {
      bytes.push_back(static_cast<char>(c));
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

std::u32string Decode(std::string_view bytes, const TCodePage& page) {
  std::u32string text;
  text.reserve(bytes.size());
  for (const char b : bytes) {
    const auto byte = static_cast<unsigned char>(b);
    text.push_back(byte < 0x80 ? char32_t{byte} : page[byte - 0x80]);
  }
  return text;
}

std::u32string DecodeWindows1252(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size());
  for (const char b : bytes) {
    text.push_back(Windows1252Char(static_cast<unsigned char>(b)));
  }
  return text;
}

std::string Utf8Of(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) {
    AppendUtf8(out, c);
  }
  return out;
}

bool HasHighByte(std::string_view bytes) {
  for (const char b : bytes) {
    if (static_cast<unsigned char>(b) >= 0x80) {
      return true;
    }
  }
  return false;
}

// Bytes that are not UTF-8: the one code page of the three whose reading of them reads well.
std::optional<TAccentRepair> FromSingleBytes(std::string_view bytes, const char* shownAs) {
  struct TCandidate {
    std::u32string text;
    const char* rule;
  };
  const TCandidate candidates[] = {
      {DecodeWindows1252(bytes), "bytes em Windows-1252"},
      {Decode(bytes, kCp850), "bytes do DOS (CP850)"},
      {Decode(bytes, kCp437), "bytes do DOS (CP437)"},
  };
  const TCandidate* chosen = nullptr;
  for (const TCandidate& candidate : candidates) {
    // A DOS reading must give Portuguese accents: CP850 and CP437 put other letters where
    // Windows-1252 has its own.
    const bool dos = &candidate != &candidates[0];
    if (!Reads(candidate.text) || (dos && !HasPortugueseAccent(candidate.text))) {
      continue;
    }
    if (chosen != nullptr && chosen->text != candidate.text) {
      return std::nullopt;  // two readings that read well: not sure
    }
    chosen = chosen != nullptr ? chosen : &candidate;
  }
  if (chosen == nullptr) {
    return std::nullopt;
  }
  std::string rule = chosen->rule;
  if (shownAs != nullptr) {
    rule = std::string(chosen->rule + std::string_view("bytes ").size());
    rule = "bytes " + rule + " lidos como " + shownAs;
  }
  return TAccentRepair{Utf8Of(chosen->text), rule};
}

}  // namespace

std::optional<TAccentRepair> RepairAccents(std::string_view bytes) {
  if (!HasHighByte(bytes)) {
    return std::nullopt;
  }
  if (!IsValidUtf8(bytes)) {
    return FromSingleBytes(bytes, nullptr);
  }
  const std::u32string original = Chars(bytes);
  // UTF-8 read as Windows-1252 (or ISO-8859-1) and saved again: the characters' single bytes are
  // UTF-8 themselves. Undone as often as it was done, twice at most.
  std::u32string text = original;
  int rounds = 0;
  for (; rounds < 3; ++rounds) {
    const std::optional<std::string> single = SingleBytes(text);
    if (!single || !HasHighByte(*single) || !IsValidUtf8(*single)) {
      break;
    }
    text = Chars(*single);
  }
  if (rounds > 0) {
    if (rounds > 2 || !Reads(text)) {
      return std::nullopt;
    }
    return TAccentRepair{Utf8Of(text),
                         rounds == 1 ? kUtf8ReadAsWindows1252 : "UTF-8 lido como Windows-1252 duas vezes"};
  }
  // A DOS rip's bytes shown as Windows-1252 and saved as UTF-8: only a text that does not read
  // well as it is.
  if (Reads(original) || !OddCharactersInsideWords(original)) {
    return std::nullopt;
  }
  const std::optional<std::string> single = SingleBytes(original);
  if (!single) {
    return std::nullopt;
  }
  std::optional<TAccentRepair> repair = FromSingleBytes(*single, "Windows-1252");
  if (repair && repair->rule.find("DOS") == std::string::npos) {
    return std::nullopt;  // the Windows-1252 reading is the text itself
  }
  return repair;
}

std::optional<TAccentRepair> RepairSingleByteField(std::string_view bytes, const char* utf8Rule) {
  if (!HasHighByte(bytes)) {
    return std::nullopt;
  }
  std::optional<TAccentRepair> repair = RepairAccents(Utf8Of(DecodeWindows1252(bytes)));
  // Once undone, the text is the field's own bytes.
  if (repair && repair->text == bytes) {
    repair->rule = utf8Rule;
  }
  return repair;
}
