// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "codec/AccentRepair.h"

namespace {

struct TRepairCase {
  const char* name;
  std::string bytes;
  std::string repaired;
  std::string rule;
};

TEST(AccentRepair, GarbledTextsAreRepairedByTheRoundTripThatExplainsThem) {
  const std::string once = "UTF-8 lido como Windows-1252";
  const std::string twice = "UTF-8 lido como Windows-1252 duas vezes";
  const TRepairCase cases[] = {
      {"ç and ã", "ConstruÃ§Ã£o", "Construção", once},
      {"a song's name", "CoraÃ§Ã£o de Estudante - MÃºsica.mp3", "Coração de Estudante - Música.mp3", once},
      {"a capital", "Ã‰ o Tchan", "É o Tchan", once},
      {"capitals", "AÃ‡ÃƒO", "AÇÃO", once},
      {"C1 controls of ISO-8859-1", "A\xC3\x83\xC2\x87\xC3\x83\xC2\x83O", "AÇÃO", once},
      {"German", "MÃ¶tley CrÃ¼e", "Mötley Crüe", once},
      {"French", "FranÃ§ois Ã\xC2\xA0 la plage", "François à la plage", once},
      {"Spanish", "EspaÃ±ol Â¿quÃ©?", "Español ¿qué?", once},
      {"twice", "ConstruÃƒÂ§ÃƒÂ£o", "Construção", twice},
      {"Windows-1252 bytes", "Jo\xE3o - Can\xE7\xE3o.mp3", "João - Canção.mp3", "bytes em Windows-1252"},
      {"a DOS rip's bytes", "Constru\x87\xC6o", "Construção", "bytes do DOS (CP850)"},
      {"DOS bytes shown as Windows-1252", "Constru‡Æo", "Construção",
       "bytes do DOS (CP850) lidos como Windows-1252"},
      {"DOS: não", "NÆo Sei", "Não Sei", "bytes do DOS (CP850) lidos como Windows-1252"},
  };
  for (const TRepairCase& row : cases) {
    SCOPED_TRACE(row.name);
    const std::optional<TAccentRepair> repair = RepairAccents(row.bytes);
    ASSERT_TRUE(repair);
    EXPECT_EQ(repair->text, row.repaired);
    EXPECT_EQ(repair->rule, row.rule);
    EXPECT_FALSE(RepairAccents(repair->text)) << "a repaired text is repaired again";
  }
}

// False repairs are worse than none: what only looks odd, what is right, what is not Latin.
TEST(AccentRepair, TextsThatOnlyLookOddStayAsTheyAre) {
  const char* const texts[] = {
      "São Paulo",
      "Ãgua",
      "naïve",
      "Ø",
      "®",
      "Mötley Crüe",
      "AÇÃO",
      "CORAÇÃO",
      "TM",
      "™",
      "Björk",
      "Beyoncé",
      "Sigur Rós",
      "Æon Flux",
      "Jo?o",
      "Straße",
      "Ελληνικά",
      "東京 - 夜",
      "Ça plane",
      "Ç",
      "Â",
      "€ 10",
      "½ lua",
      "Café ☕",
      "Ñandú",
      "Œuvre",
      "Ærøskøbing",
      "Þór",
      "Müller – Öl",
      "Ação.mp3",
      "plain ASCII",
      "Dvořák",
      "Łódź",
      "Ø Bjørn",
      "\xE9",
      "\xFF\xFE",
      "Ma\xC3\xA7\xE3o",  // UTF-8 and Windows-1252 in one name: no one reading reads it all
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::optional<TAccentRepair> repair = RepairAccents(text);
    EXPECT_FALSE(repair) << repair->text << " (" << repair->rule << ")";
  }
}

// A tag's field of one byte per character (ID3v1, ID3v2 encoding 0), by the bytes it holds.
TEST(AccentRepair, SingleByteFieldsAreRepairedFromTheBytesTheyHold) {
  const std::string inField = "UTF-8 no campo";
  const TRepairCase cases[] = {
      {"UTF-8 bytes", "Constru\xC3\xA7\xC3\xA3o", "Construção", inField},
      {"UTF-8 capitals", "CORA\xC3\x87\xC3\x83O", "CORAÇÃO", inField},
      {"UTF-8 beside ASCII", "S\xC3\xA3o Paulo - Ao Vivo", "São Paulo - Ao Vivo", inField},
      // Shown as "ConstruÃƒÂ§ÃƒÂ£o": the UTF-8 of a text garbled once.
      {"UTF-8 of a garbled text", "Constru\xC3\x83\xC2\xA7\xC3\x83\xC2\xA3o", "Construção",
       "UTF-8 lido como Windows-1252 duas vezes"},
      {"a DOS rip's bytes", "Constru\x87\xC6o", "Construção", "bytes do DOS (CP850) lidos como Windows-1252"},
  };
  for (const TRepairCase& row : cases) {
    SCOPED_TRACE(row.name);
    const std::optional<TAccentRepair> repair = RepairSingleByteField(row.bytes, "UTF-8 no campo");
    ASSERT_TRUE(repair);
    EXPECT_EQ(repair->text, row.repaired);
    EXPECT_EQ(repair->rule, row.rule);
  }
}

// A field's Windows-1252 bytes that read well are its text: none of these changes.
TEST(AccentRepair, SingleByteFieldsThatReadWellStay) {
  const char* const fields[] = {
      "S\xE3o Paulo",           // São Paulo
      "\xC3gua",                // Ãgua
      "na\xEFve",               // naïve
      "\xD8",                   // Ø
      "\xAE",                   // ®
      "A\xC7\xC3O",             // AÇÃO
      "TM \x99",                // TM ™
      "M\xFCller \x96 \xD6l",   // Müller – Öl
      "\xC2\xAE",               // "Â®": UTF-8 of "®", a sign no word holds
      "\xC3\x98 Bj\xC3\xB8rn",  // "Ã˜ BjÃ¸rn": UTF-8 of "Ø Bjørn", letters none of the languages write
      "plain ASCII",
  };
  for (const char* field : fields) {
    SCOPED_TRACE(field);
    const std::optional<TAccentRepair> repair = RepairSingleByteField(field, "UTF-8 no campo");
    EXPECT_FALSE(repair) << repair->text << " (" << repair->rule << ")";
  }
}

}  // namespace
