// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "codec/Windows1252.h"

// Each of the 256 bytes must convert to valid UTF-8 and back to itself, so no byte is lost, not
// even the ones Windows-1252 leaves undefined.
TEST(Windows1252, EveryByteSurvivesTheRoundTrip) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string utf8 = Windows1252ToUtf8(one);
    EXPECT_TRUE(IsValidUtf8(utf8)) << b;
    EXPECT_EQ(Utf8ToWindows1252(utf8), one) << b;
  }
}

// Each row is checked in both directions. Undefined 0x81 maps to U+0081 (UTF-8 C2 81), which is
// why it still round-trips.
TEST(Windows1252, KnownCharacters) {
  struct {
    const char* name;
    std::string bytes;
    std::string utf8;
  } const rows[] = {
      {"ascii", "Abc", "Abc"},      {"c cedilla", "\xE7", "ç"},
      {"euro", "\x80", "€"},        {"undefined 81 is U+0081", "\x81", "\xC2\x81"},
      {"curly quote", "\x93", "“"}, {"y diaeresis capital", "\x9F", "Ÿ"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Windows1252ToUtf8(row.bytes), row.utf8);
    EXPECT_EQ(Utf8ToWindows1252(row.utf8), row.bytes);
  }
}

// The literals are split so that "b" is not read as part of the hex escape before it. The euro
// sign becomes 0x80. A character with no byte, a lone E7 that is not UTF-8, and a four-byte emoji
// each become a single "?".
TEST(Windows1252, MissingCharactersAndBadUtf8BecomeTheReplacement) {
  EXPECT_EQ(Utf8ToWindows1252("a\xE2\x82\xAC"
                              "b"),
            "a\x80"
            "b");
  EXPECT_EQ(Utf8ToWindows1252("日本"), "??");
  EXPECT_EQ(Utf8ToWindows1252("\xE7"), "?");
  EXPECT_EQ(Utf8ToWindows1252("😀"), "?");
  EXPECT_FALSE(FitsWindows1252("ação 😀"));
  EXPECT_TRUE(FitsWindows1252("ação €"));
}

TEST(Utf8, ValidityRules) {
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("Canção 😀"));
  EXPECT_FALSE(IsValidUtf8("\xE7"));
  // Rejected cases are an overlong form, a UTF-16 surrogate, a code point past U+10FFFF and a
  // truncated sequence.
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong "/"
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(IsValidUtf8("\xE2\x82"));          // cut short
}

// Runs of ASCII bytes are copied whole: the texts come out as converting byte by byte (and
// character by character) gives them, wherever the runs begin and end.
TEST(Windows1252, AsciiRunsConvertAsEachByte) {
  // The cases cover an empty text, ASCII only, 40 ASCII bytes before a high byte, broken UTF-8,
  // and a NUL kept by giving the length 10 explicitly.
  const std::string texts[] = {"",
                               "abc",
                               "\xE7",
                               "a\xE7"
                               "b",
                               "\x80\x81"
                               "abc\xFF",
                               std::string(40, 'x') + "\x9F",
                               "Can\xC3\xA7\xC3\xA3o - \xE2\x82\xAC 5",
                               "bad \xC3 utf-8 \xF0\x9F\x8E\xB5 end",
                               std::string("nul\0inside", 10)};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::string utf8;
    for (const char c : text) {
      // The expected result converts one byte at a time, with no run handling.
      AppendUtf8(utf8, Windows1252Char(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(Windows1252ToUtf8(text), utf8);
    std::string bytes;
    bool valid = true;
    for (std::size_t pos = 0; pos < text.size();) {
      char32_t ch = 0;
      // A sequence NextUtf8Char rejects adds one "?" and marks the whole text as not valid UTF-8.
      if (!NextUtf8Char(text, pos, ch)) {
        valid = false;
        bytes += '?';
        continue;
      }
      const int b = Windows1252Byte(ch);
      // A negative Windows1252Byte means the character has no byte, so it becomes "?".
      bytes += b < 0 ? '?' : static_cast<char>(b);
    }
    EXPECT_EQ(Utf8ToWindows1252(text), bytes);
    EXPECT_EQ(IsValidUtf8(text), valid);
    std::string latin;
    bool fitsLatin = true;
    bool fitsWindows = true;
    // Latin-1 and Windows-1252 fit are tracked separately because they differ, e.g. "€" has byte
    // 0x80 in Windows-1252 but is not Latin-1.
    for (std::size_t pos = 0; pos < text.size();) {
      char32_t ch = 0;
      const bool character = NextUtf8Char(text, pos, ch);
      fitsLatin = fitsLatin && character && IsLatin1Char(ch);
      fitsWindows = fitsWindows && character && Windows1252Byte(ch) >= 0;
      latin += character && IsLatin1Char(ch) ? static_cast<char>(ch) : '?';
    }
    EXPECT_EQ(Utf8ToLatin1(text), latin);
    EXPECT_EQ(FitsLatin1(text), fitsLatin);
    EXPECT_EQ(FitsWindows1252(text), fitsWindows);
  }
}
