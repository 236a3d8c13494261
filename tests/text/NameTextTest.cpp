// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/Blank.h"
#include "text/NameText.h"

namespace {

// Windows-1252 bytes of a few names that are not valid UTF-8.
const std::string kCp1252Cedilla = "\xE7";      // "ç"
const std::string kCp1252Acao = "A\xE7\xE3o";   // "Ação"
const std::string kCp1252Agua = "\xC1gua.mp3";  // "Água.mp3"

// DecodeName returns valid UTF-8 unchanged and reads any other bytes as Windows-1252, so the byte
// 0x80 is expected to come out as the euro sign and not as a Latin-1 control.
TEST(NameText, DecodesUtf8AsItIsAndOtherBytesAsWindows1252) {
  EXPECT_EQ(DecodeName("Ação.mp3"), "Ação.mp3");
  EXPECT_EQ(DecodeName(kCp1252Cedilla), "ç");
  EXPECT_EQ(DecodeName(kCp1252Acao), "Ação");
  EXPECT_EQ(DecodeName("\x80"), "€");

  // EncodeNameLike looks only at whether `original` is valid UTF-8: "utf8 name" is, so the text
  // comes back as given; kCp1252Acao is not, so the text is re-encoded to Windows-1252, and
  // U+0100, which has no byte there, becomes "?". Plain ASCII such as "Acao" has the same bytes
  // either way.
  EXPECT_EQ(EncodeNameLike("Acao", kCp1252Acao), "Acao");
  EXPECT_EQ(EncodeNameLike("Ação", kCp1252Acao), kCp1252Acao);
  EXPECT_EQ(EncodeNameLike("Ação", "utf8 name"), "Ação");
  EXPECT_EQ(EncodeNameLike("a\u0100b", kCp1252Acao), "a?b");
}

TEST(NameText, ChangesCaseOneCharacterAtATime) {
  struct TRow {
    const char* name;
    std::string input, upper, lower;
  };
  // Each row maps every character to exactly one character, so "ß" keeps its place and its length.
  // In the Windows-1252 rows the result stays Windows-1252, and a character whose other case has
  // no Windows-1252 byte, like the micro sign, is left as it was.
  const TRow rows[] = {
      {"ascii", "Abc.Mp3", "ABC.MP3", "abc.mp3"},
      {"accents", "ação Élan", "AÇÃO ÉLAN", "ação élan"},
      {"sharp s stays", "Straße", "STRAßE", "straße"},
      {"y diaeresis", "ÿŸ", "ŸŸ", "ÿÿ"},
      {"greek", "μπ", "ΜΠ", "μπ"},
      {"windows-1252 name", kCp1252Acao, "A\xC7\xC3O", "a\xE7\xE3o"},
      {"windows-1252 y diaeresis", "\xFF", "\x9F", "\xFF"},
      // Micro sign: its capital (Greek Mu) is not in Windows-1252, so it stays.
      {"windows-1252 keeps what it cannot hold", "\xB5\xE7", "\xB5\xC7", "\xB5\xE7"},
      {"empty", "", "", ""},
  };
  // SCOPED_TRACE puts the row name in any failure message, so a failing row can be found among the
  // others.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ToUpperName(row.input), row.upper);
    EXPECT_EQ(ToLowerName(row.input), row.lower);
  }
}

TEST(NameText, CapitalizesAfterSpacesOnly) {
  struct TRow {
    const char* name;
    std::string input, expected;
  };
  // Only a preceding U+0020 space starts a word. Hyphens, underscores, dots, brackets and digits
  // do not. The first character counts as following a space, which is why "a  b" and " ab"
  // capitalize as shown.
  const TRow rows[] = {
      {"accented capitals", "ZÉ RAMALHO - CHÃO DE GIZ.MP3", "Zé Ramalho - Chão De Giz.mp3"},
      {"hyphen starts no word", "rock-n-roll", "Rock-n-roll"},
      {"other separators start no word", "a_b.c[d]1e (f)", "A_b.c[d]1e (f)"},
      {"two spaces", "a  b", "A  B"},
      {"leading space", " ab", " Ab"},
      {"windows-1252 name", "\xC7\xC3O \xE7\xE3o", "\xC7\xE3o \xC7\xE3o"},
      {"empty", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CapitalizeWords(row.input), row.expected);
  }
}

TEST(NameText, RemovesTheTwentyEightAccents) {
  struct TRow {
    const char* name;
    std::string input, expected;
  };
  // Only the 28 mapped letters change. A Windows-1252 input is written back as Windows-1252, so in
  // "\xE8\xE7" the unmapped first byte stays and the cedilla becomes the single byte 'c' (0x63).
  const TRow rows[] = {
      {"sao joao", "São João", "Sao Joao"},
      {"acao", "Ação", "Acao"},
      {"grave e is not in the map", "Café Crème", "Cafe Crème"},
      {"the whole map", "àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ", "aaeouaoaeioucuAAEOUAOAEIOUCU"},
      {"letters outside the map", "èìòùîäëïöñýÿ", "èìòùîäëïöñýÿ"},
      {"windows-1252 name stays windows-1252", kCp1252Acao, "Acao"},
      {"windows-1252 outside the map", "\xE8\xE7", "\xE8\x63"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RemoveAccents(row.input), row.expected);
  }
}

TEST(NameText, MatchesWildcardsIgnoringCase) {
  struct TRow {
    const char* name;
    std::string pattern, entry;
    bool matches;
  };
  // "?" stands for one decoded character, so the two UTF-8 bytes of "á" count once. For "*.*"
  // against "..", the star first takes nothing, the dot matches the first ".", and the last star
  // takes the rest. The empty pattern fails even though a star-free pattern otherwise needs an
  // exact folded match.
  const TRow rows[] = {
      {"extension in other case", "*.mp3", "B.MP3", true},
      {"pattern in upper case", "*.MP3", "a.mp3", true},
      {"other extension", "*.mp3", "notes.txt", false},
      {"extension must end the name", "*.mp3", "a.mp3.txt", false},
      {"question mark is one character", "?.mp3", "á.mp3", true},
      {"question mark needs a character", "?.mp3", ".mp3", false},
      {"accented letters fold", "ÁGUA*", "água.mp3", true},
      {"several stars", "a*b*c", "aXbYbZc", true},
      {"several stars, no end", "a*b*c", "aXbY", false},
      {"star matches empty run", "a*.mp3", "a.mp3", true},
      {"dot entries", "*.*", "..", true},
      {"star alone matches a dot", "*", ".", true},
      {"hidden file", "*.mp3", ".hidden.mp3", true},
      {"no wildcard, exact", "Live.mp3", "live.MP3", true},
      {"empty pattern matches nothing", "", "a.mp3", false},
      {"windows-1252 name", "\xC7*", kCp1252Cedilla + ".mp3", true},
      {"windows-1252 name, utf-8 pattern", "Ç?", kCp1252Cedilla + "x", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MatchesPattern(row.pattern, row.entry), row.matches);
  }
}

// A rename is told it changes only letter case by the fold mask matching uses, so a mask that
// takes one name for the other and the case-only decision never disagree on a character.
TEST(NameText, CaseOnlyRenameAndMaskAgree) {
  struct TRow {
    const char* name;
    std::string oldName, newName;
    bool caseOnly;
  };
  // Folding maps one character to one character, so "straße" (6 characters) can never equal
  // "STRASSE" (7). The rows hold no "*" or "?", so a name used as a pattern matches only names
  // equal to it after folding.
  const TRow rows[] = {
      {"ascii", "abba - sos.mp3", "ABBA - SOS.MP3", true},
      {"E acute", "Élan.mp3", "élan.mp3", true},
      {"C cedilla", "CANÇÃO.MP3", "canção.mp3", true},
      {"y diaeresis in windows-1252", "\x9F.mp3", "\xFF.mp3", true},
      {"windows-1252 name, utf-8 new name", "\xC9lan.mp3", "ÉLAN.MP3", true},
      {"greek final sigma", "ΟΔΟΣ", "οδος", true},
      {"micro sign and capital mu", "\u00B5", "\u039C", true},
      {"dotted capital I is no i", "İ.mp3", "i.mp3", false},
      {"accent is no case", "é.mp3", "e.mp3", false},
      {"sharp s is no ss", "straße", "STRASSE", false},
  };
  // Each row is checked in both directions and through both functions, because the fold has to
  // make the same call whichever name comes first.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SameNameIgnoringCase(row.oldName, row.newName), row.caseOnly);
    EXPECT_EQ(SameNameIgnoringCase(row.newName, row.oldName), row.caseOnly);
    EXPECT_EQ(MatchesPattern(row.oldName, row.newName), row.caseOnly);
    EXPECT_EQ(MatchesPattern(row.newName, row.oldName), row.caseOnly);
  }
}

TEST(BlankText, OnlyBytesUpToTheSpaceAreBlank) {
  struct TRow {
    const char* name;
    std::string text;
    bool blank;
  };
  // Only bytes 0 to 32 are blank. DEL (0x7F), the Windows-1252 byte 0xA0 and the UTF-8 bytes of
  // U+00A0 are all above 32.
  const TRow rows[] = {
      {"empty", "", true},
      {"spaces and controls", " \t\r\n\x1F ", true},
      {"zero byte", std::string(1, '\0'), true},
      {"letter among spaces", " a ", false},
      {"delete", "\x7F", false},
      {"no-break space, utf-8", "\u00A0", false},
      {"no-break space, windows-1252", "\xA0", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsBlankText(row.text), row.blank);
  }
}

TEST(NameText, SortsAlphabeticallyIgnoringCaseInEveryLocale) {
  const std::vector<std::string> input = {"zebra.mp3", "Água.mp3", "B.MP3",     "a.mp3",     "[Live.mp3]",
                                          "água.mp3",  "A.mp3",    "Ábaco.mp3", kCp1252Agua, "Zé.mp3"};
  // Equal letters in other case tie and fall back to the bytes, so the order is one order.
  const std::vector<std::string> expected = {"[Live.mp3]", "A.mp3",    "a.mp3", "Ábaco.mp3", kCp1252Agua,
                                             "Água.mp3",   "água.mp3", "B.MP3", "Zé.mp3",    "zebra.mp3"};
  // Sorting the reversed result again must give the same list, which shows the order does not
  // depend on the input order. "C" and "POSIX" must also match the real locales.
  for (const char* locale : {"C", "POSIX", "pt_BR", "en_US"}) {
    SCOPED_TRACE(locale);
    std::vector<std::string> names = input;
    SortNamesForLocale(names, locale);
    EXPECT_EQ(names, expected);
    std::reverse(names.begin(), names.end());
    SortNamesForLocale(names, locale);
    EXPECT_EQ(names, expected);
  }
}

TEST(NameText, SortNamesPutsAccentedLettersWithTheirLetter) {
  // The user's locale, whatever the test runs under (often C): "Água" never after "z".
  std::vector<std::string> names = {"zz.mp3", "Água.mp3", "b.mp3", "ab.mp3"};
  // SortNames uses whatever system locale the test runs under, so this checks only orders that any
  // alphabet keeps.
  SortNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"ab.mp3", "Água.mp3", "b.mp3", "zz.mp3"}));
}

}  // namespace
