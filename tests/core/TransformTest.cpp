// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "core/NameTransforms.h"

namespace {

// One case of the name table: its name labels failures through SCOPED_TRACE, the transform and
// both words go into TTransformOptions, and expected is what TransformName must return for entry.
struct TTransformRow {
  const char* name;
  TNameTransform transform;
  // Only the Replace rows set this word; every other row leaves it empty.
  const char* oldWord;
  // Replace and Prepend rows set this word; it is empty for the case, accent and capitalize rows.
  const char* newWord;
  const char* entry;
  const char* expected;
};

// "\xE7" is ç in Windows-1252: such names are not UTF-8 and must stay Windows-1252.
const TTransformRow kRows[] = {
    {"upper accented", TNameTransform::Upper, "", "", "Canção.mp3", "CANÇÃO.MP3"},
    {"upper Windows-1252", TNameTransform::Upper, "", "", "\xE7\x61 ok.mp3", "\xC7\x41 OK.MP3"},
    {"lower", TNameTransform::Lower, "", "", "ABBA - SOS.MP3", "abba - sos.mp3"},
    {"lower accented", TNameTransform::Lower, "", "", "AÇÃO É.MP3", "ação é.mp3"},
    {"capitalize", TNameTransform::Capitalize, "", "", "ZÉ RAMALHO - CHÃO DE GIZ.MP3",
     "Zé Ramalho - Chão De Giz.mp3"},
    {"capitalize after hyphen", TNameTransform::Capitalize, "", "", "rock-n-roll.MP3", "Rock-n-roll.mp3"},
    {"capitalize Windows-1252", TNameTransform::Capitalize, "", "", "\xC7\xC3O X.MP3", "\xC7\xE3o X.mp3"},
    {"replace extension", TNameTransform::Replace, "mp3", "MP3", "a.mp3", "a.MP3"},
    {"replace first only", TNameTransform::Replace, "mp3", "MP3", "mp3 mix.mp3", "MP3 mix.mp3"},
    {"replace is case-sensitive", TNameTransform::Replace, "mp3", "MP3", "A.MP3", "A.MP3"},
    {"replace empty word", TNameTransform::Replace, "", "x", "a.mp3", "a.mp3"},
    {"replace by nothing", TNameTransform::Replace, " - ", "", "a - b.mp3", "ab.mp3"},
    {"replace longer", TNameTransform::Replace, "ã", "ão", "Canção.mp3", "Cançãoo.mp3"},
    {"replace in Windows-1252", TNameTransform::Replace, "ça", "Ça", "\xE7\x61 ok.mp3", "\xC7\x61 ok.mp3"},
    {"prepend", TNameTransform::Prepend, "", "01 ", "a.mp3", "01 a.mp3"},
    {"prepend to Windows-1252", TNameTransform::Prepend, "", "Ação ", "\xE7\x61.mp3",
     "A\xE7\xE3o \xE7\x61.mp3"},
    {"remove accents", TNameTransform::RemoveAccents, "", "", "Canção Ártico.mp3", "Cancao Artico.mp3"},
    {"accent outside the map stays", TNameTransform::RemoveAccents, "", "", "Crème.mp3", "Crème.mp3"},
    {"remove accents Windows-1252", TNameTransform::RemoveAccents, "", "", "\xE7\x61.mp3", "ca.mp3"},
};

}  // namespace

TEST(TransformTest, NewNameOfEachTransform) {
  // Every row runs even after one fails, and SCOPED_TRACE names the row in any failure.
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    // Only the transform and the two words are set; any other option keeps its default.
    TTransformOptions options;
    options.transform = row.transform;
    options.oldWord = row.oldWord;
    options.newWord = row.newWord;
    EXPECT_EQ(TransformName(row.entry, options), row.expected);
  }
}

TEST(TransformTest, WordCheckRefusesTheNineCharactersOnly) {
  // Nine strings, each holding one of the refused characters: backslash, slash, colon, asterisk,
  // question mark, double quote, greater-than, less-than and pipe.
  for (const char* refused : {"a\\b", "a/b", "C:", "*", "?", "\"x\"", ">", "<", "a|b"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(IsWordAccepted(refused));
  }
  // The empty word is accepted, and so are spaces, accents, brackets, ampersand, apostrophe,
  // period, tilde, hash and percent.
  for (const char* accepted : {"", "01 ", "Ação - (ao vivo) [2] & 'x'.", "~#%"}) {
    SCOPED_TRACE(accepted);
    EXPECT_TRUE(IsWordAccepted(accepted));
  }
  // "Substituir" checks both words; the other transforms none.
  EXPECT_FALSE(AreWordsAccepted({TNameTransform::Replace, "ok", "a/b"}));
  // A refused old word alone fails Replace, so its old word is checked as well as its new one.
  EXPECT_FALSE(AreWordsAccepted({TNameTransform::Replace, "a?", "ok"}));
  // Prepend is refused here for a colon in its new word.
  EXPECT_FALSE(AreWordsAccepted({TNameTransform::Prepend, "", "x:"}));
  // For Upper the words are not checked, so even refused characters pass.
  EXPECT_TRUE(AreWordsAccepted({TNameTransform::Upper, "a/b", "a/b"}));
}
