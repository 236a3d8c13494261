// SPDX-License-Identifier: GPL-3.0-or-later
// The repair of garbled tags, planned from a file's tag bytes: which frames and fields change,
// to what and by which rule; which texts stay; what the edit leaves of the rest of the tag. And
// the names' repair of an entry below the list's folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/AccentNames.h"
#include "core/AccentTags.h"
#include "id3/FrameEdit.h"
#include "id3/ID3v2Frames.h"
#include "tests/core/TagFixtures.h"

using namespace std::string_literals;

namespace {

std::string Utf8Frame(std::string_view id, std::string_view text) {
  return Frame23(id, std::string(1, '\3') + std::string(text));
}

// Encoding 1: a byte-order mark, then UTF-16LE of `latin1` (characters up to U+00FF).
std::string Utf16Frame(std::string_view id, std::string_view latin1) {
  std::string content("\x01\xFF\xFE", 3);
  for (const char c : latin1) {
    content += c;
    content += '\0';
  }
  return Frame23(id, content);
}

std::string Comment(char encoding, std::string_view description, std::string_view text) {
  return Frame23("COMM",
                 std::string(1, encoding) + "por" + std::string(description) + '\0' + std::string(text));
}

struct TTagCase {
  const char* name;
  std::string frames;  // of an ID3v2.3 tag; empty: no tag
  std::string v1;      // an ID3v1 block; empty: none
  TAccentTagChange change;
};

TEST(AccentTags, GarbledFramesAndFieldsAreRepairedByTheirRules) {
  const std::string inFrame = "UTF-8 num quadro ISO-8859-1";
  const std::string once = "UTF-8 lido como Windows-1252";
  const TTagCase cases[] = {
      {"UTF-8 bytes in a frame of encoding 0",
       Text23("TIT2", "Constru\xC3\xA7\xC3\xA3o"),
       "",
       {"Título", "ConstruÃ§Ã£o", "Construção", inFrame}},
      {"the UTF-8 of a text garbled once, in encoding 0",
       Text23("TPE1", "Constru\xC3\x83\xC2\xA7\xC3\x83\xC2\xA3o"),
       "",
       {"Intérprete", "ConstruÃƒÂ§ÃƒÂ£o", "Construção", "UTF-8 lido como Windows-1252 duas vezes"}},
      {"garbled once, in UTF-8",
       Utf8Frame("TALB", "SÃ£o Paulo"),
       "",
       {"Álbum", "SÃ£o Paulo", "São Paulo", once}},
      {"garbled once, in UTF-16",
       Utf16Frame("TCOM", "M\xC3\xBAsica"),
       "",
       {"Compositor", "MÃºsica", "Música", once}},
      {"a TXXX value",
       Frame23("TXXX", "\3Nota\0CoraÃ§Ã£o"s),
       "",
       {"TXXX:Nota", "CoraÃ§Ã£o", "Coração", once}},
      {"the comment",
       Comment('\0', "", "M\xC3\xBAsica boa"),
       "",
       {"Comentário", "MÃºsica boa", "Música boa", inFrame}},
      {"a described comment",
       Comment('\3', "Letra", "AÃ‡ÃƒO"),
       "",
       {"COMM:Letra:por", "AÃ‡ÃƒO", "AÇÃO", once}},
      {"a DOS rip's bytes",
       Text23("TIT2", "Constru\x87\xC6o"),
       "",
       {"Título", "Constru‡Æo", "Construção", "bytes do DOS (CP850) lidos como Windows-1252"}},
      {"an ID3v1 title in UTF-8",
       "",
       V1Block("Constru\xC3\xA7\xC3\xA3o", "", ""),
       {"Título (v1)", "ConstruÃ§Ã£o", "Construção", "UTF-8 na tag v1"}},
      {"an ID3v1 comment beside a track in UTF-8",
       "",
       V1Block("", "", "", "1999", "Cora\xC3\xA7\xC3\xA3o", 5),
       {"Comentário (v1)", "CoraÃ§Ã£o", "Coração", "UTF-8 na tag v1"}},
  };
  for (const TTagCase& row : cases) {
    SCOPED_TRACE(row.name);
    const TAccentTagPlan plan = PlanAccentTags(row.v1, row.frames.empty() ? "" : Tag2(row.frames));
    ASSERT_EQ(plan.changes.size(), 1U);
    const TAccentTagChange& change = plan.changes[0];
    EXPECT_EQ(change.label, row.change.label);
    EXPECT_EQ(change.before, row.change.before);
    EXPECT_EQ(change.after, row.change.after);
    EXPECT_EQ(change.rule, row.change.rule);
    EXPECT_EQ(plan.v2.Empty(), row.frames.empty());
    EXPECT_EQ(plan.v1.Empty(), row.v1.empty());
  }
}

// A tag's bytes up to their proven end may stop short of its declared size (padding the file
// does not hold): its frames are repaired as any others.
TEST(AccentTags, ATagShorterThanItsDeclaredSizeIsRepaired) {
  const std::string frames = Text23("TIT2", "Constru\xC3\xA7\xC3\xA3o");
  const TAccentTagPlan plan = PlanAccentTags("", Tag2(frames, 4096).substr(0, 10 + frames.size()));
  ASSERT_EQ(plan.changes.size(), 1U);
  EXPECT_EQ(plan.changes[0].after, "Construção");
}

// False repairs are worse than none: what only looks odd, what is right, what is not Latin, and
// a frame an edit could not name alone.
TEST(AccentTags, TagsThatOnlyLookOddStayAsTheyAre) {
  const std::string stays[] = {
      Text23("TIT2", "S\xE3o Paulo"),
      Text23("TIT2", "na\xEFve"),
      Text23("TIT2", "\xD8"),
      Text23("TIT2", "\xAE"),
      Text23("TIT2", "A\xC7\xC3O"),
      Text23("TIT2", "TM \x99"),
      Text23("TIT2", "\xC3gua"),
      Utf8Frame("TIT2", "Ãgua"),
      Utf8Frame("TIT2", "São Paulo"),
      Utf8Frame("TIT2", "東京 ConstruÃ§Ã£o"),
      Utf8Frame("TIT2", "Ø Bjørn"),
      Utf16Frame("TIT2", "A\xC7\xC3O"),
      Frame23("TXXX", "\3ConstruÃ§Ã£o\0plain"s),  // the description is no text to repair
      // Two titles: an edit of one would take both.
      Text23("TIT2", "Constru\xC3\xA7\xC3\xA3o") + Text23("TIT2", "Outra"),
      // Neither a text nor a comment.
      Frame23("PRIV", "dono\0Constru\xC3\xA7\xC3\xA3o"s),
      Frame23("WOAR", "http://x/Constru\xC3\xA7\xC3\xA3o"),
  };
  for (const std::string& frames : stays) {
    SCOPED_TRACE(frames);
    const TAccentTagPlan plan = PlanAccentTags("", Tag2(frames));
    EXPECT_TRUE(plan.Empty()) << plan.changes[0].label << " -> " << plan.changes[0].after;
  }
  for (const std::string& block : {V1Block("S\xE3o Paulo", "na\xEFve", "\xC3gua", "1999", "TM \x99"),
                                   V1Block("\xD8", "A\xC7\xC3O", "", "1999", "\xAE")}) {
    EXPECT_TRUE(PlanAccentTags(block, "").Empty());
  }
}

// The edit writes the repaired frames only, in their places, each with the encoding its text
// needs; every other frame keeps its bytes.
TEST(AccentTags, TheEditKeepsEveryOtherFrameAndWritesTheEncodingTheTextNeeds) {
  const std::string picture = Frame23("APIC", "\0image/png\0\3\0\x89PNG\r\n\x1A\n"s);
  const std::string privateFrame = Frame23("PRIV", "dono\0\xC3\xA7\xFF"s);
  const std::string album = Text23("TALB", "S\xE3o Paulo");
  const std::string tag = Tag2(Text23("TIT2", "Constru\xC3\xA7\xC3\xA3o") + picture + album + privateFrame +
                               Text23("TPE1", "\xC5\x92uvre"));
  const TAccentTagPlan plan = PlanAccentTags("", tag);
  ASSERT_EQ(plan.changes.size(), 2U);
  EXPECT_EQ(plan.changes[1].after, "Œuvre");
  const TFrameEditResult edit = EditTag(tag, plan.v2);
  ASSERT_TRUE(edit.changed);
  const std::string expected = Tag2(Text23("TIT2", "Constru\xE7\xE3o") + picture + album + privateFrame +
                                        Frame23("TPE1", "\x01\xFF\xFE\x52\x01u\0v\0r\0e\0"s),
                                    0);
  EXPECT_EQ(LayOutFrames(edit.frames), expected);
  ASSERT_EQ(edit.claim.size(), 2U);
  EXPECT_EQ(edit.claim[0].id, "TIT2");
  EXPECT_EQ(edit.claim[1].id, "TPE1");
}

// Entries may name files below the list's folder: only the last part of such an entry is the
// file's name to repair.
TEST(AccentTags, NamesBelowTheFolderKeepTheirFolders) {
  TToolInput input;
  input.folder = "/tmp";
  input.entries = {"CoraÃ§Ã£o/MÃºsica.mp3", "CoraÃ§Ã£o/plain.mp3", "A/B/Jo\xE3o.mp3"};
  const TAccentNamesPlan plan = PlanAccentNames(input);
  ASSERT_EQ(plan.plan.items.size(), 3U);
  EXPECT_EQ(plan.plan.items[0].newName, "CoraÃ§Ã£o/Música.mp3");
  EXPECT_EQ(plan.plan.items[1].newName, "CoraÃ§Ã£o/plain.mp3");
  EXPECT_EQ(plan.plan.items[2].newName, "A/B/João.mp3");
  EXPECT_EQ(plan.rules.count("CoraÃ§Ã£o/plain.mp3"), 0U);
}

}  // namespace
