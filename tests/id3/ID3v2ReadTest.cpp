// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <map>

#include "id3/ID3v2.h"
#include "support/TempDir.h"
#include "tests/id3/TagBytes.h"

namespace {

using TFields = std::map<std::string, std::string>;

// One case for CheckRows: the name shown when a check fails, the raw file bytes, and the fields to
// compare. Fields left out of expected are not checked, so each row only pins down what it names.
struct TReadRow {
  const char* name;
  std::string bytes;
  TFields expected;
};

// Parses each row's bytes as a whole file, with the length equal to the byte count, then compares
// each expected field through FieldOf. Parse must return true for every row, including rows where
// no tag is found or the tag is cut short.
void CheckRows(const std::vector<TReadRow>& rows) {
  for (const auto& row : rows) {
    // All rows share one test, so the trace is what tells which row failed.
    SCOPED_TRACE(row.name);
    // A new TID3v2 for each row, so no field carries over from an earlier row.
    TID3v2 tag;
    EXPECT_TRUE(tag.Parse(row.bytes, static_cast<std::int64_t>(row.bytes.size())));
    for (const auto& [field, value] : row.expected) {
      // Streaming the field name makes a mismatch name the field as well as the row.
      EXPECT_EQ(FieldOf(tag, field), value) << field;
    }
  }
}

// Both pass 64 as Tag's third argument, and those bytes count in TagSize. The "version 3" row
// expects 89: a 10-byte header, a 15-byte TIT2 "Song" frame and the 64 bytes.
std::string V3(std::string_view frames) { return Tag(3, frames, 64); }
std::string V4(std::string_view frames) { return Tag(4, frames, 64); }

// Writes the optional FF FE mark, then each code unit low byte first; u"A" gives 41 00. Each
// surrogate unit is written on its own, so one emoji gives four bytes.
std::string Utf16Le(std::u16string_view text, bool mark = true) {
  std::string out = mark ? "\xFF\xFE" : "";
  for (const char16_t unit : text) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

// Writes the FE FF mark, then each unit high byte first. It has no default for mark, so every
// caller chooses.
std::string Utf16Be(std::u16string_view text, bool mark) {
  std::string out = mark ? "\xFE\xFF" : "";
  for (const char16_t unit : text) {
    out += static_cast<char>(unit >> 8);
    out += static_cast<char>(unit & 0xFF);
  }
  return out;
}

// Each wraps one TRCK or TCON frame in a version 3 tag, for the rows that check only how that text
// is turned into a field.
std::string Track(std::string_view text) { return V3(Frame("TRCK", Latin(text))); }
std::string Genre(std::string_view text) { return V3(Frame("TCON", Latin(text))); }

}  // namespace

TEST(ID3v2Read, HeaderAndFileCases) {
  // Bytes after the tag let a row show that the tag's extent stops before them.
  const std::string kAfter(40, 'a');  // bytes after the tag: audio
  const std::string song = Frame("TIT2", Latin("Song"));
  // Flag 0x10 with "3DI" and seven more bytes appends a ten-byte footer. TagSize is expected to
  // equal the whole string, footer included.
  const std::string withFooter =
      Tag(4, Frame4("TIT2", Latin("Song")), 0, 0x10) + "3DI" + std::string(7, '\0');
  // Tag(3, "", 128) is 10 + 128 = 138 bytes. Bytes 6 to 9 of the header hold the size.
  std::string bigSize = Tag(3, "", 128);
  // Makes the size bytes 00 00 00 80. 0x80 has its high bit set, yet the row expects 138, so the
  // byte is read as 128 whole.
  bigSize[8] = 0;
  bigSize[9] = '\x80';
  std::string topBit = Tag(3, "", 128);
  // 00 00 01 00 is 128 in seven-bit groups, which also gives a TagSize of 138.
  topBit[8] = 1;
  topBit[9] = 0;
  // In these rows, a lower-case "id3" is not a tag. Version 5 is present but yields no title. A
  // tag cut to 40 bytes is present with TagSize 0. With the footer flag but no footer, the size is
  // 10 + 15 + 20 = 45, and kAfter is left out.
  CheckRows({
      {"no marker", "id3" + V3(song).substr(3), {{"Present", "0"}, {"VersionCode", "0"}, {"TagSize", "0"}}},
      {"version 3", V3(song), {{"Present", "1"}, {"VersionCode", "3"}, {"TagSize", "89"}, {"Title", "Song"}}},
      {"unknown version", Tag(5, song), {{"Present", "1"}, {"VersionCode", "5"}, {"Title", ""}}},
      {"footer counts 20", withFooter, {{"TagSize", std::to_string(withFooter.size())}, {"Title", "Song"}}},
      {"longer than the file", V3(song).substr(0, 40), {{"Present", "1"}, {"TagSize", "0"}, {"Title", ""}}},
      {"size byte 0x80 counts whole", bigSize, {{"TagSize", "138"}}},
      {"size bytes 00 00 01 00", topBit, {{"TagSize", "138"}}},
      // Only a version 4 tag has a footer, and only where "3DI" begins it.
      {"v2.3 footer bit", Tag(3, song, 20, 0x10) + kAfter, {{"TagSize", "45"}, {"Title", "Song"}}},
      {"v2.4 footer bit, no 3DI",
       Tag(4, Frame4("TIT2", Latin("Song")), 20, 0x10) + kAfter,
       {{"TagSize", "45"}, {"Title", "Song"}}},
      // The extended-header bit with frames right after the header.
      {"v2.3 extended bit, no extended header",
       Tag(3, song + Frame("TPE1", Latin("Band")), 0, 0x40),
       {{"Title", "Song"}, {"Artist", "Band"}}},
      {"v2.4 extended bit, no extended header",
       Tag(4, Frame4("TIT2", Latin("Song")) + Frame4("TYER", Latin("1999")), 0, 0x40),
       {{"Title", "Song"}, {"Year", "1999"}}},
      {"v2.4 real extended header",
       Tag(4, Bytes({"\x00\x00\x00\x06\x01\x00", 6}) + Frame4("TIT2", Latin("Song")), 0, 0x40),
       {{"Title", "Song"}}},
      {"v2.3 real extended header",
       Tag(3, BigEndian32(6) + std::string(6, '\0') + song, 0, 0x40),
       {{"Title", "Song"}}},
      // A text that is only a byte-order mark holds nothing.
      {"year of a lone UTF-16 mark",
       V3(song + Frame("TYER", Bytes({"\x00\xFE\xFF", 3}))),
       {{"Title", "Song"}, {"Year", ""}}},
      {"year of a lone mark and a zero", V3(Frame("TYER", Bytes({"\x00\xFF\xFE\x00", 4}))), {{"Year", ""}}},
      {"title of a lone UTF-8 mark", V3(Frame("TIT2", Bytes({"\x00\xEF\xBB\xBF", 4}))), {{"Title", ""}}},
  });
  // A file length of 9, below the ten-byte header, makes Parse fail and leaves no tag present.
  TID3v2 tag;
  EXPECT_FALSE(tag.Parse("ID3\x03\0\0\0\0", 9));
  EXPECT_FALSE(tag.Present());
}

TEST(ID3v2Read, FramesOfEachVersion) {
  // The COMM body is encoding 0, language "eng", an empty description with its zero terminator,
  // then "Nice". The length is given as 9 because of the embedded zero bytes.
  const std::string comm = Frame("COMM", Bytes(std::string_view("\0eng\0Nice", 9)));
  // "Tit2" is expected to be passed over while the frames after it still fill their fields. Single
  // bytes such as E9 and E7 are expected to come back as UTF-8 "é" and "ç".
  const std::string v3 = Frame("TIT2", Latin("Song")) + Frame("TRCK", Latin("3/12")) +
                         Frame("TCON", Latin("(17)Rock")) + comm + Frame("Tit2", Latin("skip")) +
                         Frame("TPE1", Latin("Int\xE9rprete")) + Frame("TCOM", Latin("C")) +
                         Frame("TENC", Latin("E")) + Frame("TCOP", Latin("R")) + Frame("TLAN", Latin("por")) +
                         Frame("TALB", Latin("Alb\xE7m"));
  // Version 2 uses three-letter ids through OldFrame, for the same four fields.
  const std::string v2 = OldFrame("TT2", Latin("Song")) + OldFrame("TRK", Latin("3/12")) +
                         OldFrame("TCO", Latin("(17)Rock")) +
                         OldFrame("COM", Bytes(std::string_view("\0eng\0Nice", 9)));
  // Fields both versions must agree on: "3/12" gives track 3 and "(17)Rock" gives genre "Rock".
  const TFields common = {{"Title", "Song"}, {"Track", "3"}, {"Genre", "Rock"}, {"Comment", "Nice"}};
  TFields v3Fields = common;
  v3Fields.insert({{"VersionCode", "3"},
                   {"Composer", "C"},
                   {"Encoder", "E"},
                   {"Rights", "R"},
                   {"Language", "por"},
                   {"Album", "Albçm"},
                   {"Artist", "Intérprete"}});
  TFields v2Fields = common;
  v2Fields["VersionCode"] = "2";
  // The last two rows show that an all-lower-case or digit-led id stops reading, so TPE1 after it
  // leaves Artist empty.
  CheckRows({
      {"version 3", V3(v3), v3Fields},
      {"version 2", Tag(2, v2, 32), v2Fields},
      {"lower-case id ends the walk",
       V3(Frame("TIT2", Latin("A")) + Frame("tit2", Latin("B")) + Frame("TPE1", Latin("C"))),
       {{"Title", "A"}, {"Artist", ""}}},
      {"digit ends the walk",
       V3(Frame("TIT2", Latin("A")) + Frame("1PE1", Latin("B")) + Frame("TPE1", Latin("C"))),
       {{"Artist", ""}}},
  });
}

// Track expectations: a leading number is taken and "/total" dropped. "7 /12" and "/12" give 0.
// "x12" gives 18 and "0x10" gives 16, as hexadecimal. 65537 wraps to 1, "-1" to 65535, and more
// than 32 bits gives 0.
TEST(ID3v2Read, TrackGenreYearRules) {
  // Genre drops a leading "(n)" but keeps the text after it with its space. "Rock (live)" gives an
  // empty genre. TDRC is cut to four characters, while TYER is kept whole and wins over a later
  // TDRC.
  CheckRows({
      {"7", Track("7"), {{"Track", "7"}}},
      {"07/10", Track("07/10"), {{"Track", "7"}}},
      {"/12", Track("/12"), {{"Track", "0"}}},
      {"7 /12", Track("7 /12"), {{"Track", "0"}}},
      {"x12", Track("x12"), {{"Track", "18"}}},
      {"0x10", Track("0x10"), {{"Track", "16"}}},
      {"modulo 65536", Track("65537"), {{"Track", "1"}}},
      {"minus one", Track("-1"), {{"Track", "65535"}}},
      {"over 32 bits", Track("99999999999"), {{"Track", "0"}}},
      {"empty", Track(""), {{"Track", "0"}}},
      {"(17)", Genre("(17)"), {{"Genre", ""}}},
      {"(17) Rock", Genre("(17) Rock"), {{"Genre", " Rock"}}},
      {"Rock (live)", Genre("Rock (live)"), {{"Genre", ""}}},
      {"Rock", Genre("Rock"), {{"Genre", "Rock"}}},
      {"TDRC cut to 4", V3(Frame("TDRC", Latin("2004-05-12"))), {{"Year", "2004"}}},
      {"TYER uncut",
       V3(Frame("TYER", Latin("2004-05")) + Frame("TDRC", Latin("1999"))),
       {{"Year", "2004-05"}}},
  });
}

TEST(ID3v2Read, SlotsAndEncodings) {
  // TIT1 stands in for the title whenever TIT2 leaves the title empty, as the first and fourth
  // rows show.
  const std::string tit1 = Frame("TIT1", Latin("Group"));
  // A later TIT2 replaces an earlier one, but one in version 3 with encoding 2 does not. UTF-16
  // without a mark is read little-endian. A lone surrogate becomes U+FFFD. Single bytes 80, 93 and
  // 94 map to €, “ and ” as in Windows-1252.
  CheckRows({
      {"v3 encoding 3 is not read", V3(Frame("TIT2", "\x03Song") + tit1), {{"Title", "Group"}}},
      {"later frame wins", V3(Frame("TIT2", Latin("A")) + Frame("TIT2", Latin("B"))), {{"Title", "B"}}},
      {"later encoding 2 in v3 changes nothing",
       V3(Frame("TIT2", Latin("A")) + Frame("TIT2", "\x02\0B")),
       {{"Title", "A"}}},
      {"later empty frame empties the slot",
       V3(Frame("TIT2", Latin("A")) + Frame("TIT2", "") + tit1),
       {{"Title", "Group"}}},
      {"UTF-16 LE by mark",
       V3(Frame("TIT2", "\x01" + Utf16Le(u"AB") + Bytes({"\0\0", 2}))),
       {{"Title", "AB"}}},
      {"UTF-16 BE by mark", V3(Frame("TIT2", "\x01" + Utf16Be(u"Canção", true))), {{"Title", "Canção"}}},
      {"UTF-16 without mark is LE", V3(Frame("TIT2", "\x01" + Utf16Le(u"ÿes", false))), {{"Title", "ÿes"}}},
      {"characters with a low byte FF stay", V3(Frame("TIT2", "\x01" + Utf16Le(u"ÿĿ"))), {{"Title", "ÿĿ"}}},
      {"surrogate pair", V3(Frame("TIT2", "\x01" + Utf16Le(u"a😀b"))), {{"Title", "a😀b"}}},
      {"lone surrogate", V3(Frame("TIT2", "\x01" + Utf16Le(u"a\xD800"))), {{"Title", "a\uFFFD"}}},
      {"v4 UTF-8",
       V4(Frame4("TIT2",
                 "\x03"
                 "Canção 日本")),
       {{"Title", "Canção 日本"}}},
      {"v4 UTF-16BE", V4(Frame4("TIT2", "\x02" + Utf16Be(u"日本", false))), {{"Title", "日本"}}},
      {"v4 bad UTF-8",
       V4(Frame4("TIT2",
                 "\x03"
                 "a\xFF")),
       {{"Title", "a\uFFFD"}}},
      {"Windows-1252 bytes", V3(Frame("TIT2", Latin("\x80 \x93x\x94"))), {{"Title", "€ “x”"}}},
  });
}

TEST(ID3v2Read, ContentLimits) {
  // Encoding byte 1, the FF FE mark and 300 units of é: 603 bytes.
  std::string utf16 = "\x01" + Utf16Le(std::u16string(300, u'é'));
  // 600 single bytes keep 499. In UTF-16 the mark counts among the 249 units kept, leaving 248
  // characters. The last row cuts TIT2 after "S", and the "ong" following the tag completes it.
  CheckRows({
      {"600 single bytes keep 499",
       V3(Frame("TIT2", Latin(std::string(600, 'a')))),
       {{"Title", std::string(499, 'a')}}},
      {"UTF-16 keeps 249 units with the mark",
       V3(Frame("TIT2", utf16)),
       {{"Title",
         [] {
           // Builds the expected 248 copies of "é" in UTF-8.
           std::string s;
           for (int i = 0; i < 248; ++i) {
             s += "é";
           }
           return s;
         }()}}},
      {"frame past the tag's end still read",
       Tag(3, Frame("TIT2", Latin("Song")).substr(0, 12)) + "ong",
       {{"Title", "Song"}}},
  });
}

TEST(ID3v2Read, CommentAndLink) {
  // Encoding 0, "eng", description "iTunNORM", terminator, then " 00000A". The "described only"
  // row expects the text without its leading space.
  const std::string norm = Frame("COMM", Bytes({"\0engiTunNORM\0 00000A", 20}));
  // Empty description, text "Nice"; plain2 is the same shape with "Later".
  const std::string plain = Frame("COMM", Bytes({"\0eng\0Nice", 9}));
  const std::string plain2 = Frame("COMM", Bytes({"\0eng\0Later", 10}));
  // "A" in UTF-16LE is 41 00; its 00 and the terminator's first 00 must not be taken for the end.
  const std::string wide = Frame("COMM",
                                 "\x01"
                                 "eng" +
                                     Utf16Le(u"A") + Bytes({"\0\0", 2}) + Utf16Le(u"Olá"));
  // UTF-16 with an empty description: the 00 00 terminator comes right after the language.
  const std::string wideBare = Frame("COMM",
                                     "\x01"
                                     "eng" +
                                         Bytes({"\0\0", 2}) + Utf16Le(u"Olá"));
  // An empty description is preferred over "iTunNORM" in either order. Between equal candidates
  // the later frame wins. A description that reaches the frame's end still counts as one and
  // leaves no text.
  CheckRows({
      {"empty description wins over iTunNORM (after)", V3(plain + norm), {{"Comment", "Nice"}}},
      {"empty description wins over iTunNORM (before)", V3(norm + plain), {{"Comment", "Nice"}}},
      {"among equals the later wins", V3(plain + norm + plain2), {{"Comment", "Later"}}},
      {"described only", V3(norm), {{"Comment", "00000A"}}},
      {"UTF-16 terminator at even offsets", V3(wide), {{"Comment", "Olá"}}},
      {"UTF-16 empty description", V3(wideBare), {{"Comment", "Olá"}}},
      // A description that runs to the frame's end without its terminator leaves no text, and it
      // is still a description.
      {"description without its terminator",
       V3(Frame("COMM", Bytes({"\0engiTunNORM", 12}))),
       {{"Comment", ""}}},
      {"UTF-16 description without its terminator",
       V3(Frame("COMM",
                "\x01"
                "eng" +
                    Utf16Le(u"iTunNORM"))),
       {{"Comment", ""}}},
      {"unterminated description loses to the empty one",
       V3(plain + Frame("COMM", Bytes({"\0engiTunNORM", 12}))),
       {{"Comment", "Nice"}}},
      {"WXXX without the description's terminator", V3(Frame("WXXX", Bytes({"\0Site", 5}))), {{"Link", ""}}},
      {"WXXX single-byte", V3(Frame("WXXX", Bytes({"\0\0http://x/\xE7", 13}))), {{"Link", "http://x/ç"}}},
      {"WXXX UTF-16 description, single-byte URL",
       V3(Frame("WXXX", "\x01" + Utf16Le(u"Desc") + Bytes({"\0\0", 2}) + "http://a.b")),
       {{"Link", "http://a.b"}}},
  });
}

TEST(ID3v2Read, StandardStructures) {
  const std::string song = Frame("TIT2", Latin("Song"));
  const std::string long3 = Frame("TALB", Latin(std::string(200, 'a')));
  const std::string long4 = Frame4("TALB", Latin(std::string(200, 'a')));
  const std::string plainIn4 = Frame("TALB", Latin(std::string(200, 'a')));    // size 00 00 00 C9
  const std::string plainSmall = Frame("TALB", Latin(std::string(130, 'a')));  // 00 00 00 83: syncsafe 259
  // The version 3 extended header is a big-endian size of 6 followed by six zero bytes.
  const std::string ext3 = BigEndian32(6) + std::string(6, '\0');
  // The version 4 extended header is a syncsafe size of 6, one flag byte count and a zero flag
  // byte, six bytes in all.
  const std::string ext4 = Syncsafe32(6) + Bytes({"\x01\0", 2});
  // The FF FE mark and ÿ's FF 00 are byte pairs that ID3 unsynchronisation changes, so these rows
  // check that the change is undone.
  const std::string unsyncTitle = Frame("TIT2", "\x01" + Utf16Le(u"ÿa"));
  // Tag flags: 0x40 marks an extended header and 0x80 unsynchronisation. Frame flags in version 3:
  // 0x80 compression, 0x40 encryption, 0x20 grouping. In version 4: 0x02 unsynchronisation, 0x08
  // compression, 0x04 encryption, 0x01 a data length, 0x40 grouping. 0x0009 thus carries a
  // four-byte length before its body.
  CheckRows({
      {"v3 extended header skipped", Tag(3, ext3 + song, 16, 0x40), {{"Title", "Song"}}},
      {"v4 extended header skipped",
       Tag(4, ext4 + Frame4("TIT2", Latin("Song")), 16, 0x40),
       {{"Title", "Song"}}},
      {"v4 syncsafe sizes",
       V4(long4 + Frame4("TIT2", Latin("Song"))),
       {{"Album", std::string(200, 'a')}, {"Title", "Song"}}},
      {"v4 with plain sizes", V4(plainIn4 + Frame("TIT2", Latin("Song"))), {{"Title", "Song"}}},
      {"v4 plain sizes without a high bit",
       V4(plainSmall + Frame("TIT2", Latin("Song"))),
       {{"Title", "Song"}}},
      {"v4 plain sizes ending at the tag's end",
       Tag(4, plainSmall + Frame("TIT2", Latin("Song"))),
       {{"Title", "Song"}}},
      {"v3 plain sizes", V3(long3 + song), {{"Title", "Song"}}},
      {"v3 unsynchronised tag", Tag(3, Unsync(unsyncTitle + song), 8, 0x80), {{"Title", "Song"}}},
      {"v3 unsynchronised UTF-16", Tag(3, Unsync(unsyncTitle), 8, 0x80), {{"Title", "ÿa"}}},
      {"v4 unsynchronised frame",
       V4(Frame4("TIT2", Unsync("\x01" + Utf16Le(u"ÿa")), 0x0002) + Frame4("TPE1", Latin("B"))),
       {{"Title", "ÿa"}, {"Artist", "B"}}},
      {"v4 unsynchronised tag",
       Tag(4, Frame4("TIT2", Unsync("\x01" + Utf16Le(u"ÿa"))), 8, 0x80),
       {{"Title", "ÿa"}}},
      {"v3 compressed frame skipped",
       V3(Frame("TIT2", Latin("A")) + Frame("TIT2", Latin("zzzzB"), 0x0080)),
       {{"Title", "A"}}},
      {"v3 encrypted frame skipped",
       V3(Frame("TIT2",
                "\x01"
                "BBB",
                0x0040)),
       {{"Title", ""}}},
      {"v4 compressed and encrypted skipped",
       V4(Frame4("TIT2", Latin("A")) +
          Frame4("TIT2",
                 "\0\0\0\x05"
                 "xxxxx",
                 0x0009) +
          Frame4("TIT2",
                 "\x80"
                 "xx",
                 0x0004)),
       {{"Title", "A"}}},
      {"v3 grouping byte", V3(Frame("TIT2", "\x07" + Latin("Song"), 0x0020)), {{"Title", "Song"}}},
      {"v4 grouping byte and data length",
       V4(Frame4("TIT2", "\x07" + Syncsafe32(5) + Latin("Song"), 0x0041)),
       {{"Title", "Song"}}},
  });
}

TEST(ID3v2Read, LoadTagFromFiles) {
  TTempDir dir;
  // The non-ASCII file name checks that LoadTag opens such paths.
  const std::string path = dir / "Canção.mp3";
  const std::string audio(1000, '\x11');
  WriteBytes(path, V3(Frame("TIT2", Latin("Song"))) + audio);
  TID3v2 tag;
  // Same bytes as the "version 3" row, so TagSize is again 89.
  ASSERT_TRUE(tag.LoadTag(path));
  EXPECT_EQ(tag.Title(), "Song");
  EXPECT_EQ(tag.TagSize(), 89);

  // A frame reaching past the tag's end is read from the bytes that follow.
  WriteBytes(path, Tag(3, Frame("TIT2", Latin("Song")).substr(0, 12)) + "ong" + audio);
  ASSERT_TRUE(tag.LoadTag(path));
  EXPECT_EQ(tag.Title(), "Song");

  WriteBytes(dir / "nine", "ID3\x03\0\0\0\0\0");
  // A named pipe, a nine-byte file, a missing path and the directory itself must all fail.
  mkfifo((dir / "fifo").c_str(), 0644);
  // The same object was loaded with "Song" before, so these checks also show that a failed load
  // clears Present and Title.
  for (const std::string& bad : {dir / "nine", dir / "missing", dir / "fifo", dir.Str()}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(tag.LoadTag(bad));
    EXPECT_FALSE(tag.Present());
    EXPECT_EQ(tag.Title(), "");
  }
  // A readable file with no tag loads with success, but no tag is present.
  WriteBytes(dir / "plain", std::string(20, 'x'));
  EXPECT_TRUE(tag.LoadTag(dir / "plain"));
  EXPECT_FALSE(tag.Present());
}

// Whether a version 4 tag's footer is there decides its extent, so the footer is looked at even
// when the first read ends before it: a footer cut by the end of the file makes the tag overrun
// the file, read as from the whole file's bytes.
TEST(ID3v2Read, FooterPastTheFirstReadIsLookedAt) {
  // The footer flag is set, but no footer bytes are appended here.
  const std::string tag = Tag(4, Frame4("TIT2", Latin("Song")), 0, 0x10);
  // The footer repeats bytes 3 to 9 of the header after "3DI", making ten bytes.
  const std::string footer = "3DI" + tag.substr(3, 7);
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"footer and audio", tag + footer + std::string(40, '\x11')},
      {"footer cut by the end of the file", tag + footer.substr(0, 6)},
      {"flag without a footer", tag + std::string(40, '\x11')},
      {"empty tag, footer cut", std::string("ID3\x04\x00\x52\0\0\0\0\x33\x44\x49\xfc\xdb\0", 16)},
  };
  for (const auto& [name, file] : rows) {
    SCOPED_TRACE(name);
    const auto length = static_cast<std::int64_t>(file.size());
    TID3v2 whole;
    // whole sees every byte of the file and is the reference.
    whole.Parse(file, length);
    TID3v2 first;
    // first sees only the prefix BytesToRead asks for, but is told the whole file's length.
    first.Parse(std::string_view(file).substr(0, static_cast<std::size_t>(TID3v2::BytesToRead(file, length))),
                length);
    // std::string::copy stops at the string's end, so a read past the end fills fewer bytes than
    // asked and still reports success.
    const auto readAt = [&file](std::int64_t offset, char* into, std::size_t count) {
      file.copy(into, count, static_cast<std::size_t>(offset));
      return true;
    };
    // A 10-byte head holds only the header, so GatherTag must fetch every other byte through
    // readAt. 16 bytes also reaches into the frame.
    for (const std::size_t head : {std::size_t{10}, std::size_t{16}}) {
      std::string gathered;
      ASSERT_TRUE(TID3v2::GatherTag(std::string_view(file).substr(0, head), length, readAt, gathered, 1));
      TID3v2 sparse;
      sparse.Parse(gathered, length);
      // Both the prefix parse and the gathered parse must agree with whole on presence, size and
      // title.
      for (const TID3v2* read : {&first, &sparse}) {
        EXPECT_EQ(read->Present(), whole.Present()) << head;
        EXPECT_EQ(read->TagSize(), whole.TagSize()) << head;
        EXPECT_EQ(read->Title(), whole.Title()) << head;
      }
    }
  }
}

// A tag larger than the first read (a cover picture, say) is gathered: only the headers and the
// first bytes of each frame are read, and the fields are those of the whole tag's bytes.
TEST(ID3v2Read, LargeTagsReadOnlyWhatIsParsed) {
  // One MiB of picture data, much more than the 8 KiB first read.
  std::string picture(1 << 20, '\0');
  for (std::size_t i = 0; i < picture.size(); ++i) {
    picture[i] = static_cast<char>((i * 131) ^ (i >> 7));  // 0xFF bytes and letters among them
  }
  // APIC body: encoding 0, MIME type with its terminator, picture type 3, an empty description
  // terminator, then the data; 14 bytes precede the picture.
  const std::string apic = std::string("\0image/jpeg\0\x03\0", 14) + picture;
  const std::string comment = std::string("\0eng\0", 5) + "Nota";
  const std::string audio(3000, '\x11');
  struct TRow {
    const char* name;
    std::string tag;
    std::size_t mostRead;  // bytes read beyond the first 8 KiB
  };
  // Gathering may fetch at most 16384 more bytes. npos lifts that bound for the unsynchronised
  // tag, which the row names as read whole.
  const std::vector<TRow> rows = {
      {"version 3, picture between texts",
       Tag(3,
           Frame("TIT2", Latin("Song")) + Frame("APIC", apic) + Frame("TPE1", Latin("Band")) +
               Frame("COMM", comment),
           100),
       16384},
      {"version 4, syncsafe sizes",
       Tag(4, Frame4("TIT2", Latin("Song")) + Frame4("APIC", apic) + Frame4("TALB", Latin("Disc"))), 16384},
      {"version 4, plain sizes",
       Tag(4, Frame("TIT2", Latin("Song")) + Frame("APIC", apic) + Frame("TALB", Latin("Disc"))), 16384},
      {"version 3, extended header",
       Tag(3,
           Bytes(std::string_view("\0\0\0\x06\0\0\0\0\0\0", 10)) + Frame("APIC", apic) +
               Frame("TIT2", Latin("Song")),
           0, 0x40),
       16384},
      {"version 3, last frame runs into the audio",
       Tag(3, Frame("APIC", apic) + Frame("TIT2", Latin("Song")).substr(0, 12)), 16384},
      {"version 3, unsynchronised: read whole",
       Tag(3, Unsync(Frame("APIC", apic) + Frame("TIT2", Latin("Song"))), 0, 0x80), std::string::npos},
  };
  TTempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // "ong" after each tag completes the cut TIT2 in the fifth row; in the others it is just more
    // bytes before the audio.
    const std::string file = row.tag + "ong" + audio;
    const auto length = static_cast<std::int64_t>(file.size());
    TID3v2 whole;
    // The reference parse uses the prefix BytesToRead gives, on the whole in-memory file.
    ASSERT_TRUE(whole.Parse(
        std::string_view(file).substr(0, static_cast<std::size_t>(TID3v2::BytesToRead(file, length))),
        length));

    // Counts only bytes fetched through readAt, which mostRead bounds.
    std::size_t read = 0;
    const auto readAt = [&](std::int64_t offset, char* into, std::size_t count) {
      read += count;
      file.copy(into, count, static_cast<std::size_t>(offset));
      return true;
    };
    std::string gathered;
    // The first 8192 bytes are handed over as already read; the rest comes through readAt.
    ASSERT_TRUE(TID3v2::GatherTag(std::string_view(file).substr(0, 8192), length, readAt, gathered));
    TID3v2 sparse;
    ASSERT_TRUE(sparse.Parse(gathered, length));
    if (row.mostRead != std::string::npos) {
      EXPECT_LE(read, row.mostRead);
    }

    // Loading the same bytes from disk must give the same fields as the gathered parse.
    WriteBytes(dir / "a.mp3", file);
    TID3v2 loaded;
    ASSERT_TRUE(loaded.LoadTag(dir / "a.mp3"));
    for (const std::string& field : AllFieldNames()) {
      EXPECT_EQ(FieldOf(sparse, field), FieldOf(whole, field)) << field;
      EXPECT_EQ(FieldOf(loaded, field), FieldOf(whole, field)) << field;
    }
    // A non-empty title keeps the comparisons from passing just because all three reads came back
    // empty.
    EXPECT_NE(whole.Title(), "");
  }
}
