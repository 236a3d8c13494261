// SPDX-License-Identifier: GPL-3.0-or-later
// An edit of frames changes the frames it names and leaves every other one's bytes; an ID3v1 edit
// changes the bytes of the fields it names; what the history keeps of an edit gives the old bytes
// back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "id3/FrameEdit.h"
#include "id3/ID3v1.h"
#include "id3/OwnedFrames.h"
#include "id3/TagImage.h"
#include "tests/id3/TagBytes.h"

namespace {

using namespace std::string_literals;

// A key that names a frame by its id alone: not described, with empty description and language,
// and -1 in the last member, where Cover puts the picture type 3. The claim test compares the keys
// an edit reports against keys built this way.
TFrameKey Key(std::string id) { return TFrameKey{std::move(id), false, {}, {}, -1}; }

// Names the frame by id only, leaving every other key member as TFrameChange default-constructs
// it; value says how text is taken: as plain text, a track number, an address or a removal.
TFrameChange Set(TFrameValue value, std::string id, std::string text) {
  TFrameChange change;
  change.key.id = std::move(id);
  change.value = value;
  change.text = std::move(text);
  return change;
}

// A described change matches only frames with the same description; the comment rows show that an
// empty language keeps the matched frame's language, while a language no frame has gives a new
// frame after the others.
TFrameChange Described(TFrameValue value, std::string id, std::string description, std::string text,
                       std::string language = {}) {
  TFrameChange change = Set(value, std::move(id), std::move(text));
  change.key.described = true;
  change.key.description = std::move(description);
  change.key.language = std::move(language);
  return change;
}

// Keyed on APIC with picture type 3, so it replaces only the picture of that type; mime and data
// become the new frame's contents, as in "\0image/png\0\x03\0PNG!" with encoding 0 and an empty
// description.
TFrameChange Cover(std::string data) {
  TFrameChange change;
  change.key = TFrameKey{"APIC", false, {}, {}, 3};
  change.value = TFrameValue::Picture;
  change.mime = "image/png";
  change.data = std::move(data);
  return change;
}

// The APIC layout: encoding byte 0, the MIME type and its zero, the picture type byte, the
// description and its zero, then the data; types 3 and 4 tell the front and back pictures apart in
// the rows.
std::string Apic(int type, const std::string& data, const std::string& description = {}) {
  return Frame("APIC", "\0image/jpeg\0"s + static_cast<char>(type) + description + '\0' + data);
}

// UTF-16 little-endian after the byte-order mark, only for ASCII input: "Ab" gives FF FE 41 00 62
// 00. No encoding byte is added; callers put \x01 before it.
std::string Utf16(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (const char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// The frames after an edit, as a tag lays them out.
std::string Edited(const std::string& frames, const std::vector<TFrameChange>& changes,
                   TFrameEditResult* out = nullptr) {
  TFrameEdit edit;
  for (const TFrameChange& change : changes) {
    edit.Add(change);
  }
  // An empty row gives an empty string, a file with no tag, so the edit builds its frames from
  // nothing; otherwise the frames sit in a version 2.3 tag with 20 bytes of padding.
  TFrameEditResult result = EditTag(frames.empty() ? std::string() : Tag(3, frames, 20), edit);
  // Dropping the 10-byte header leaves the frames; the expected rows hold no padding, so the
  // layout adds none after the frames.
  const std::string laid = LayOutFrames(result.frames).substr(10);
  if (out != nullptr) {
    *out = std::move(result);
  }
  return laid;
}

TEST(FrameEdit, AChangeReplacesTheFramesItNamesAndNothingElse) {
  // The back picture in the cover row carries these 3000 bytes, and it must come through byte for
  // byte beside the 4-byte front one that replaces its neighbour.
  const std::string picture = std::string(3000, '\x89');
  // before and after are frame bytes with no tag header; an empty before stands for a file with no
  // tag at all.
  struct TCase {
    const char* name;
    std::string before;
    std::vector<TFrameChange> changes;
    std::string after;
  };
  // Worked rows: a Number change "5" on TRCK "3/11" keeps the total, giving "5/11"; repeated TPE1
  // frames collapse into one where the first stood; the UTF-8 bytes CE A9 become encoding 1, mark
  // FF FE and code unit 0x03A9 written A9 03; a UTF-16 TIT2 already saying "Velho" stays UTF-16; a
  // new TYER drops TDAT and TIME while the same year keeps them; a Remove on APIC keyed by id
  // alone takes every picture; the iTunNORM comment, being described, is not the undescribed one
  // the change names.
  const std::vector<TCase> cases = {
      {"a title among other frames",
       Frame("TRCK", Latin("3/11")) + Frame("TIT2", Latin("Velho")) + Frame("TCON", Latin("(80)")),
       {Set(TFrameValue::Text, "TIT2", "Novo")},
       Frame("TRCK", Latin("3/11")) + Frame("TIT2", Latin("Novo")) + Frame("TCON", Latin("(80)"))},
      {"a track keeps its total",
       Frame("TRCK", Latin("3/11")),
       {Set(TFrameValue::Number, "TRCK", "5")},
       Frame("TRCK", Latin("5/11"))},
      {"a track with a total sets both",
       Frame("TRCK", Latin("3/11")),
       {Set(TFrameValue::Number, "TRCK", "5/12")},
       Frame("TRCK", Latin("5/12"))},
      {"several performers become the one given",
       Frame("TPE1", Latin("piman")) + Frame("TALB", Latin("Disco")) + Frame("TPE1", Latin("jzig")),
       {Set(TFrameValue::Text, "TPE1", "Outro")},
       Frame("TPE1", Latin("Outro")) + Frame("TALB", Latin("Disco"))},
      {"a comment keeps its language",
       Frame("COMM", "\0XXX\0velho"s),
       {Described(TFrameValue::Comment, "COMM", "", "novo")},
       Frame("COMM", "\0XXX\0novo"s)},
      {"a comment in a language of its own goes after the others",
       Frame("COMM", "\0XXX\0velho"s),
       {Described(TFrameValue::Comment, "COMM", "", "novo", "por")},
       Frame("COMM", "\0XXX\0velho"s) + Frame("COMM", "\0por\0novo"s)},
      {"a described comment is another frame",
       Frame("COMM", "\0engiTunNORM\0 0000A"s) + Frame("COMM", "\0   \0velho"s),
       {Described(TFrameValue::Comment, "COMM", "", "novo")},
       Frame("COMM", "\0engiTunNORM\0 0000A"s) + Frame("COMM", "\0   \0novo"s)},
      {"a new frame goes after the others",
       Frame("TIT2", Latin("T")),
       {Set(TFrameValue::Text, "TPE2", "Banda")},
       Frame("TIT2", Latin("T")) + Frame("TPE2", Latin("Banda"))},
      {"a text outside ISO-8859-1 in UTF-16",
       "",
       {Set(TFrameValue::Text, "TIT2", "\xCE\xA9")},
       Frame("TIT2", "\x01\xFF\xFE\xA9\x03"s)},
      {"a removal of one user text",
       Frame("TXXX",
             "\0a\0"
             "1"s) +
           Frame("TXXX",
                 "\0b\0"
                 "2"s),
       {Described(TFrameValue::Remove, "TXXX", "a", "")},
       Frame("TXXX",
             "\0b\0"
             "2"s)},
      {"a frame that already says it keeps its bytes",
       Frame("TIT2", "\x01"s + Utf16("Velho")),
       {Set(TFrameValue::Text, "TIT2", "Velho")},
       Frame("TIT2", "\x01"s + Utf16("Velho"))},
      {"a new year takes the date along",
       Frame("TYER", Latin("2001")) + Frame("TDAT", Latin("0605")) + Frame("TIME", Latin("1020")),
       {Set(TFrameValue::Text, "TYER", "1999")},
       Frame("TYER", Latin("1999"))},
      {"the same year keeps it",
       Frame("TYER", Latin("2001")) + Frame("TDAT", Latin("0605")),
       {Set(TFrameValue::Text, "TYER", "2001"), Set(TFrameValue::Text, "TIT2", "T")},
       Frame("TYER", Latin("2001")) + Frame("TDAT", Latin("0605")) + Frame("TIT2", Latin("T"))},
      {"a front cover in place of the front one, the back one stays",
       Apic(3, picture) + Apic(4, picture),
       {Cover("PNG!")},
       Frame("APIC", "\0image/png\0\x03\0PNG!"s) + Apic(4, picture)},
      {"a user link by its description",
       Frame("WXXX", "\0\0http://a"s) + Frame("WXXX", "\0site\0http://b"s),
       {Described(TFrameValue::UserUrl, "WXXX", "site", "http://c")},
       Frame("WXXX", "\0\0http://a"s) + Frame("WXXX", "\0site\0http://c"s)},
      {"an address frame", "", {Set(TFrameValue::Url, "WOAR", "http://d")}, Frame("WOAR", "http://d")},
      {"every picture by its id",
       Apic(3, "a") + Frame("TIT2", Latin("T")) + Apic(4, "b"),
       {Set(TFrameValue::Remove, "APIC", "")},
       Frame("TIT2", Latin("T"))},
  };
  // SCOPED_TRACE puts the row's name into any failure; each row edits its own before bytes, so
  // rows cannot affect one another.
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Edited(row.before, row.changes), row.after);
  }
}

// What a change did: whether it changed the tag, the values before and after, and the frames the
// history counts as the edit's own.
TEST(FrameEdit, TheResultTellsWhatChanged) {
  // Filled through Edited's out pointer; the second call below overwrites it with a fresh result.
  TFrameEditResult result;
  // Three changes: TRCK becomes 5/11, TIT2 is given the value it holds, and a new TYER takes TIME
  // along; the tag has no TDAT, so only TIME goes with it.
  Edited(Frame("TRCK", Latin("3/11")) + Frame("TYER", Latin("2001")) + Frame("TIME", Latin("1020")) +
             Frame("TIT2", Latin("Igual")),
         {Set(TFrameValue::Number, "TRCK", "5"), Set(TFrameValue::Text, "TIT2", "Igual"),
          Set(TFrameValue::Text, "TYER", "1999")},
         &result);
  EXPECT_TRUE(result.changed);
  // One shown entry per change, in the order they were added: TRCK, TIT2, TYER.
  ASSERT_EQ(result.shown.size(), 3U);
  EXPECT_TRUE(result.shown[0].changed);
  EXPECT_EQ(result.shown[0].before, "3/11");
  // after is the value the frame ends with, the total kept, not the bare "5" the change gave.
  EXPECT_EQ(result.shown[0].after, "5/11");
  EXPECT_FALSE(result.shown[1].changed);
  // The claim names TRCK, TYER and the TIME the new year removed; TIT2 is absent because its value
  // did not change.
  const std::vector<TFrameKey> claim = {Key("TRCK"), Key("TYER"), Key("TIME")};
  EXPECT_EQ(result.claim, claim);

  // An edit that writes only the value a frame already holds leaves changed false and claims
  // nothing.
  Edited(Frame("TIT2", Latin("Igual")), {Set(TFrameValue::Text, "TIT2", "Igual")}, &result);
  EXPECT_FALSE(result.changed);
  EXPECT_TRUE(result.claim.empty());
}

// Tags of versions 2.2 and 2.4 come frame by frame as version 2.3 holds them; a recording time
// gives the year, day and time frames, each unless the tag has it.
TEST(TagFrames, OlderAndNewerTagsComeAsVersion23HoldsThem) {
  const auto ids = [](const std::string& tag) {
    // 1 << 20, one MiB, is passed as the size bound, far above any tag here.
    const TKeptFrames frames = TagFrames(tag, 1 << 20);
    std::string out;
    for (const TID3v2Frame& frame : frames.frames) {
      // Each frame prints as id=text and a space, so the expected strings check order as well as
      // content.
      out += frame.id + "=" + FrameParts(frames, frame).text + " ";
    }
    return out;
  };
  struct TCase {
    const char* name;
    std::string tag;
    std::string frames;
  };
  // First row: TDRC "2001-05-06T10:20" becomes TYER 2001, TDAT 0605 (day then month) and TIME 1020
  // (hours then minutes) where TDRC stood, and the values a and b join as a/b. Second row: the
  // tag's own TYER and TDAT stand and TDRC gives nothing, with no TIME since it holds no time.
  // Version 2.2 ids take their version 2.3 names: TT2, TRK, TCO.
  const std::vector<TCase> cases = {
      {"v2.4 with a recording time",
       Tag(4, Frame4("TIT2", "\x03T") +
                  Frame4("TDRC",
                         "\x03"
                         "2001-05-06T10:20") +
                  Frame4("TPE1",
                         "\x03"
                         "a\0b"s)),
       "TIT2=T TYER=2001 TDAT=0605 TIME=1020 TPE1=a/b "},
      {"v2.4 with its own year and day",
       Tag(4, Frame4("TDRC",
                     "\x03"
                     "2001-05-06") +
                  Frame4("TYER",
                         "\x03"
                         "1999") +
                  Frame4("TDAT",
                         "\x03"
                         "0101")),
       "TYER=1999 TDAT=0101 "},
      {"v2.2",
       Tag(2,
           OldFrame("TT2", Latin("T")) + OldFrame("TRK", Latin("03")) + OldFrame("TCO", Latin("(17)Rock"))),
       "TIT2=T TRCK=03 TCON=(17)Rock "},
      {"v2.3 keeps repeated frames", Tag(3, Frame("TPE1", Latin("a")) + Frame("TPE1", Latin("b"))),
       "TPE1=a TPE1=b "},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ids(row.tag), row.frames);
  }
}

// Each key, among them a description with a colon and a space and the "*" key, must come back
// equal after Serialized then Parse.
TEST(FrameKey, SerializedKeysReadBackAndOthersAreRefused) {
  for (const TFrameKey& key : {Key("TPE2"), TFrameKey{"COMM", true, "nota: 1", "XXX", -1},
                               TFrameKey{"APIC", false, {}, {}, 3}, Key("*")}) {
    TFrameKey back;
    ASSERT_TRUE(TFrameKey::Parse(key.Serialized(), back)) << key.id;
    EXPECT_EQ(back, key);
  }
  // One key object is reused; only Parse's return value is checked.
  TFrameKey key;
  // The refused texts: a bare id with no other fields; five zero-separated fields in the order of
  // TFrameKey's members with one out of range (a lower-case id, a flag of 2, a type of 300, an
  // eight-character id); and the empty text.
  for (const std::string& text : {"TPE2"s,
                                  "tpe2\0"
                                  "0\0\0\0-1"s,
                                  "TPE2\0"
                                  "2\0\0\0-1"s,
                                  "TPE2\0"
                                  "0\0\0\0"
                                  "300"s,
                                  "TOO LONG\0"
                                  "0\0\0\0-1"s,
                                  ""s}) {
    EXPECT_FALSE(TFrameKey::Parse(text, key)) << text;
  }
}

// The twelve fields' frames or an edit's own: what the undo of an edit checks and gives back.
TEST(OwnedFrames, AnEditsOwnFramesAreTheOnesItsKeysName) {
  const std::string tpe2 = Frame("TPE2", Latin("Banda"));
  // Encoding 0, language XXX, description nota, text texto: the comment the claim names.
  const std::string note = Frame("COMM", "\0XXXnota\0texto"s);
  // The same text in language eng with no description, so the claim on nota and XXX leaves it.
  const std::string other = Frame("COMM", "\0eng\0texto"s);
  const std::string tag = Tag(3, Frame("TIT2", Latin("T")) + tpe2 + other + note, 10);
  const TFieldFrames split =
      SplitClaimedFrames(tag, {Key("TPE2"), TFrameKey{"COMM", true, "nota", "XXX", -1}});
  // owned holds the claimed frames in tag order, TPE2 then the nota comment, although the other
  // comment stands between them.
  EXPECT_EQ(split.owned, tpe2 + note);
  EXPECT_EQ(split.others, Frame("TIT2", Latin("T")) + other);
  // The "*" key claims every frame: cutting off the 10-byte header and the 10 bytes of padding
  // leaves exactly the frames.
  EXPECT_EQ(SplitClaimedFrames(tag, {Key("*")}).owned, tag.substr(10, tag.size() - 20));
}

// The image of the bytes an edit replaces names a picture the new tag keeps (it is not held twice)
// and holds one the edit replaced; either way the old bytes come back from the new tag.
TEST(TagImage, AnEditsImageHoldsOnlyWhatTheNewTagLacks) {
  const std::string big(100000, '\x77');
  // Two pictures of about 100000 bytes each, front (type 3) and back (type 4), with 500 bytes of
  // padding.
  const std::string old = Tag(3, Frame("TIT2", Latin("Velho")) + Apic(3, big) + Apic(4, big + "x"), 500);
  struct TCase {
    const char* name;
    std::vector<TFrameChange> changes;
    std::size_t most;  // bytes of image at most
    std::size_t least;
  };
  // A title change leaves both pictures in the new tag, so the image stays under 1000 bytes; a new
  // front cover must hold the old front picture, 100000 bytes and a little more; removing the tag
  // must hold both, over 200000.
  const std::vector<TCase> cases = {
      {"the title", {Set(TFrameValue::Text, "TIT2", "Novo")}, 1000, 0},
      {"the front cover", {Cover("PNG")}, 101000, 100000},
      {"the tag removed", {Set(TFrameValue::Remove, "*", "")}, 202000, 200000},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    TFrameEdit edit;
    for (const TFrameChange& change : row.changes) {
      edit.Add(change);
    }
    const TFrameEditResult result = EditTag(old, edit);
    const std::string next = LayOutFrames(result.frames);
    // The image is made from the old tag against the new one, and PutBackTagImage needs that same
    // new tag to rebuild the old bytes.
    const std::string image = KeepTagImageAgainst(old, next);
    EXPECT_LE(image.size(), row.most);
    EXPECT_GE(image.size(), row.least);
    std::string back;
    ASSERT_TRUE(PutBackTagImage(image, next, back));
    // EXPECT_TRUE keeps a failure from printing two strings of over 200 KB each.
    EXPECT_TRUE(back == old);
  }
}

// An ID3v1 edit writes the named fields' bytes over the block the file holds: blanks that pad
// the others, bytes past a zero and the genre stay.
TEST(ID3v1Edit, OnlyTheNamedFieldsBytesChange) {
  // Pads text with spaces to width; callers keep text within width, since width - text.size() is
  // unsigned.
  const auto blanks = [](std::string_view text, std::size_t width) {
    return std::string(text) + std::string(width - text.size(), ' ');
  };
  const auto zeros = [](std::string_view text, std::size_t width) {
    return std::string(text) + std::string(width - text.size(), '\0');
  };
  // Block offsets: TAG at 0, title at 3, artist at 33, album at 63, year at 93, a 30-byte comment
  // at 97, genre at 127; every field here is padded with spaces and the genre byte is 0x50.
  const std::string padded = "TAG" + blanks("Velho", 30) + blanks("Banda", 30) + blanks("Disco", 30) +
                             "1999" + blanks("nota", 30) + "\x50";
  // A version 1.1 block: a 28-byte comment, a zero at 125, track 7 at 126, genre 0xFF, zero-padded
  // fields and a year of four spaces.
  const std::string withTrack = "TAG" + zeros("Velho", 30) + zeros("", 30) + zeros("", 30) + "    " +
                                zeros("nota", 28) + '\0' + '\x07' + '\xFF';
  struct TCase {
    const char* name;
    std::string before;
    TID3v1Edit edit;
    std::string after;
  };
  std::vector<TCase> cases;
  // Each row starts with after equal to before; the lines that follow set the edit and patch only
  // the bytes it should change.
  cases.push_back({"the artist of a padded block", padded, {}, padded});
  cases.back().edit.SetArtist("Outra");
  // The new artist is zero-padded over bytes 33 to 62, while the blanks padding the title, album
  // and comment stay.
  cases.back().after.replace(33, 30, zeros("Outra", 30));
  cases.push_back({"the same title keeps its blanks", padded, {}, padded});
  // A title equal to the one held leaves the whole block unchanged, blanks included.
  cases.back().edit.SetTitle("Velho");
  cases.push_back({"a track beside a 30-byte comment", padded, {}, padded});
  cases.back().edit.SetTrack(5);
  // Track 5 takes the comment's last two bytes, 125 and 126, which were blanks after "nota".
  cases.back().after.replace(125, 2, "\0\x05"s);
  cases.push_back({"a comment beside a track takes 28 bytes", withTrack, {}, withTrack});
  cases.back().edit.SetComment(std::string(30, 'c'));
  // A 30-byte comment beside a track writes only bytes 97 to 124; the zero and track 7 stay.
  cases.back().after.replace(97, 28, std::string(28, 'c'));
  cases.push_back({"no track gives the comment its 30 bytes", withTrack, {}, withTrack});
  cases.back().edit.SetTrack(0);
  // Track 0 zeroes bytes 125 and 126, and the comment bytes before them stay.
  cases.back().after.replace(125, 2, "\0\0"s);
  cases.push_back({"a genre", withTrack, {}, withTrack});
  cases.back().edit.SetGenreCode(17);
  // Genre 17 is 0x11 in byte 127.
  cases.back().after[127] = '\x11';
  // 128 bytes with no TAG marker give a fresh default block with only the year written, at 93.
  cases.push_back({"a block made anew", std::string(128, 'x'), {}, TID3v1().Render()});
  cases.back().edit.SetYear("2024");
  cases.back().after.replace(93, 4, "2024");
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    // Apply returns the edited block built from before; it is called on a const row, so the edit
    // itself is left as it was.
    EXPECT_EQ(row.edit.Apply(row.before), row.after);
  }
}

}  // namespace
