// SPDX-License-Identifier: GPL-3.0-or-later
// A version 2 write keeps every frame of the old tag the twelve fields do not own, converted to
// version 2.3; the old tags are built byte by byte here.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "id3/ID3v2.h"
#include "id3/ID3v2Frames.h"
#include "support/NoShifts.h"
#include "support/TempDir.h"
#include "tests/id3/TagBytes.h"

namespace {

using namespace std::string_literals;

// 3000 bytes of i * 11 + 5 wrapped into a char, a pattern that shifts with position, so audio
// moved or cut would not compare equal.
const std::string kAudio = [] {
  std::string audio;
  for (int i = 0; i < 3000; ++i) {
    audio += static_cast<char>(i * 11 + 5);
  }
  return audio;
}();

// Joins the parts in order.
std::string Cat(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& part : parts) {
    out += part;
  }
  return out;
}

// Contents built in code: an encoding byte, then its parts.
std::string Utf8Text(std::string_view text) { return "\x03" + std::string(text); }
// Encoding byte 1 and the little-endian mark FF FE, then the caller's bytes as given, already
// little-endian.
std::string Utf16(std::string_view le) { return "\x01\xFF\xFE" + std::string(le); }
// One zero ends an ISO-8859-1 string; two, kZZ, end a UTF-16 one.
const std::string kZ(1, '\0');
const std::string kZZ(2, '\0');

// The frames a write of `year` keeps of `tag`, as their bytes.
std::string KeptBytes(const std::string& tag, std::string_view year) {
  // The bound given is 100 bytes past the tag, so a tag header that claims more, as in the damaged
  // rows, reaches beyond it.
  const TKeptFrames kept = KeepFrames(tag, static_cast<std::int64_t>(tag.size()) + 100);
  std::string out;
  // The year decides whether the old tag's date and time frames are kept, as the year rows show.
  AppendKeptFrames(out, kept, year);
  return out;
}

struct TKeepRow {
  const char* name;
  std::string tag;
  std::string year;  // the year written
  std::string kept;  // the version 2.3 frames expected
};

// Each row's kept bytes are compared with the ones it expects, with the row's name in any failure.
void CheckRows(const std::vector<TKeepRow>& rows) {
  for (const TKeepRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(KeptBytes(row.tag, row.year), row.kept);
  }
}

// The picture holds FF 00 and FF E0, byte pairs that unsynchronisation changes, so the
// unsynchronised rows do alter it.
const std::string kPicture = "\x89PNG\xFF\x00\xFF\xE0 picture bytes"s;

}  // namespace

// Rule 1, and the twelve fields' own frames: a version 2.3 frame is copied with its flags.
TEST(ID3v2Keep, Version3FramesAsTheyStand) {
  // A described picture kept beside the owned frames; none of the owned ones reach the kept bytes.
  const std::string apic = Frame("APIC", Cat({Latin("image/png"), "\x03", "Capa", kZ, kPicture}));
  const std::string txxx = Frame("TXXX", Latin("replaygain_track_gain\0-6.2 dB"s));
  const std::string norm = Frame("COMM", Latin("engiTunNORM\0 0000A 0000B"s));
  const std::string link = Frame("WXXX", Latin("Loja\0http://loja"s));
  const std::string unknown = Frame("XQ9Z", "anything \x01\x02", 0x4000);  // file alter: kept
  // Twelve frames, one per field; this COMM and this WXXX have no description, unlike norm and
  // link, which are kept.
  const std::string owned = Frame("TIT2", Latin("Old")) + Frame("TPE1", Latin("A")) +
                            Frame("TRCK", Latin("3")) + Frame("TYER", Latin("1999")) +
                            Frame("COMM", Latin("por\0texto"s)) + Frame("WXXX", Latin("\0http://x"s)) +
                            Frame("TCON", Latin("Rock")) + Frame("TCOM", Latin("c")) +
                            Frame("TENC", Latin("e")) + Frame("TCOP", Latin("r")) +
                            Frame("TLAN", Latin("por")) + Frame("TALB", Latin("Al"));
  // Not among the twelve fields' frames, so all three are kept.
  const std::string standIns =
      Frame("TIT1", Latin("grupo")) + Frame("TOPE", Latin("o")) + Frame("TOAL", Latin("a"));
  // 0x8000 is the version 2.3 tag-alter-preservation flag: the frame asks to be dropped when the
  // tag changes.
  const std::string discarded = Frame("TLEN", Latin("1000"), 0x8000);
  // The bytes as they read once the tag-level unsynchronisation, header flag 0x80, is undone.
  const std::string unsyncPicture = Frame("APIC", Cat({Latin("image/png"), "\x03", kZ, kPicture}));
  // Grouped (0x0020) and compressed (0x0080) frames keep their flags and their extra bytes, the
  // group byte 0x07 and the four-byte size, copied and not decompressed; the compressed COMM stays
  // because its description cannot be read to tell whether a field owns it.
  CheckRows({
      {"kept beside owned ones", Tag(3, owned + apic + txxx + norm + link + unknown + standIns, 50), "1999",
       apic + txxx + norm + link + unknown + standIns},
      {"discarded on alteration", Tag(3, discarded + txxx, 10), "", txxx},
      {"tag-level unsynchronisation undone", Tag(3, Unsync(unsyncPicture), 10, 0x80), "", unsyncPicture},
      {"grouped and compressed frames as they stand",
       Tag(3, Frame("TXXX", "\x07" + Latin("a"), 0x0020) + Frame("PRIV", "\0\0\0\x09zlibdata"s, 0x0080), 4),
       "", Frame("TXXX", "\x07" + Latin("a"), 0x0020) + Frame("PRIV", "\0\0\0\x09zlibdata"s, 0x0080)},
      {"compressed COMM kept: its description cannot be looked at",
       Tag(3, Frame("COMM", "\0\0\0\x05zz"s, 0x0080), 4), "", Frame("COMM", "\0\0\0\x05zz"s, 0x0080)},
  });
}

// Rules 2 and 3: version 2.4 frames in the version 2.3 layout.
TEST(ID3v2Keep, Version4Frames) {
  // The data holds FF E0. Later rows re-encode text: UTF-8 or UTF-16BE that fits ISO-8859-1
  // becomes encoding 0, anything else UTF-16 with mark FF FE, as U+65E5 and U+2013 give E5 65 13
  // 20; several values join with /, and later UTF-16 values lose their marks; each frame of the
  // last row picks one encoding for all its text, so USLT and APIC turn UTF-16 while their
  // language and MIME stay single bytes.
  const std::string data = "ab\xFF\xE0z";
  // Flags 0x0003 mark a version 2.4 frame as unsynchronised (0x0002) with a data length (0x0001);
  // Syncsafe32(11) is that length: 4 bytes of "own\0", 5 of data, 2 of "xy". Both are undone.
  // Version 2.4 status flags sit one bit lower than version 2.3's, so 0x2000 becomes 0x4000 and
  // 0x1000 becomes 0x2000. Compression 0x0008 with its length 0x0001 becomes version 2.3
  // compression 0x0080 with the size as a plain big-endian number; without the length the frame
  // goes.
  CheckRows({
      {"unsynchronisation and data length undone",
       Tag(4, Frame4("PRIV", Syncsafe32(11) + Unsync("own\0"s + data + "xy"), 0x0003), 10), "",
       Frame("PRIV", "own\0"s + data + "xy")},
      {"tag-level unsynchronisation of a version 2.4 tag",
       Tag(4, Frame4("PRIV", Unsync("o\0"s + data)), 10, 0x80), "", Frame("PRIV", "o\0"s + data)},
      {"flags moved", Tag(4, Frame4("TBPM", Latin("120"), 0x2000) + Frame4("TKEY", Latin("Am"), 0x1000), 4),
       "", Frame("TBPM", Latin("120"), 0x4000) + Frame("TKEY", Latin("Am"), 0x2000)},
      {"compressed kept compressed", Tag(4, Frame4("GEOB", Syncsafe32(300) + "zlibbytes", 0x0009), 4), "",
       Frame("GEOB", BigEndian32(300) + "zlibbytes", 0x0080)},
      {"compressed without its size dropped", Tag(4, Frame4("GEOB", "zlibbytes", 0x0008), 4), "", ""},
      {"encrypted, grouped, discarded dropped",
       Tag(4,
           Frame4("TBPM", "\x01" + Latin("1"), 0x0004) + Frame4("TKEY", "\x01" + Latin("A"), 0x0040) +
               Frame4("TMED", Latin("CD"), 0x4000) + Frame4("TPE2", Latin("kept")),
           4),
       "", Frame("TPE2", Latin("kept"))},
      {"chapters dropped",
       Tag(4,
           Frame4("CHAP", "ch1\0"s + std::string(16, '\0') + Frame4("TIT2", Latin("c"))) +
               Frame4("CTOC", "toc\0\x03\x01"s + "ch1" + kZ) + Frame4("TPE2", Latin("b")),
           4),
       "", Frame("TPE2", Latin("b"))},
      {"UTF-8 that fits ISO-8859-1 becomes encoding 0", Tag(4, Frame4("TPE2", Utf8Text("Canção")), 4), "",
       Frame("TPE2", Latin("Can\xE7\xE3o"))},
      {"UTF-8 outside ISO-8859-1 becomes UTF-16", Tag(4, Frame4("TPE2", Utf8Text("日–")), 4), "",
       Frame("TPE2", Utf16("\xE5\x65\x13\x20"))},
      {"UTF-16BE becomes encoding 0 when it fits", Tag(4, Frame4("TOPE", "\x02\x00\xE7\x00\x61"s), 4), "",
       Frame("TOPE", Latin("\xE7"
                           "a"))},
      {"multiple values joined by /",
       Tag(4, Frame4("TPE2", Utf8Text("a\0b\0"s)) + Frame4("TSOP", Latin("x\0y"s)), 4), "",
       Frame("TPE2", Latin("a/b")) + Frame("TSOP", Latin("x/y"))},
      {"UTF-16 values each with a byte-order mark",
       Tag(4, Frame4("TPE2", Utf16("a\0\0\0\xFF\xFE\x65\x00"s)), 4), "", Frame("TPE2", Utf16("a\0/\0e\0"s))},
      {"TXXX multiple values", Tag(4, Frame4("TXXX", Utf8Text("ARTISTS\0Ana\0Bia"s)), 4), "",
       Frame("TXXX", Latin("ARTISTS\0Ana/Bia"s))},
      {"described COMM, USLT, APIC, GEOB, WXXX and SYLT re-encoded",
       Tag(4,
           Frame4("COMM", Utf8Text("porDescrição\0Texto"s)) + Frame4("USLT", Utf8Text("por\0Letra 日"s)) +
               Frame4("APIC", Utf8Text("image/jpeg" + kZ + "\x03" + "Capa 日" + kZ + kPicture)) +
               Frame4("GEOB", Utf8Text("text/plain" + kZ + "a.txt" + kZ + "Obj" + kZ + "DATA")) +
               Frame4("WXXX", Utf8Text("Página" + kZ + "http://a")) +
               Frame4("SYLT", Utf8Text("eng\x02\x01"s + "d" + kZ + "Lá" + kZ + "\0\0\0\x10"s)),
           4),
       "",
       Frame("COMM", Latin("porDescri\xE7\xE3o\0Texto"s)) +
           Frame("USLT", "\x01por\xFF\xFE\0\0\xFF\xFEL\0e\0t\0r\0a\0 \0\xE5\x65"s) +
           Frame("APIC", "\x01image/jpeg" + kZ + "\x03" + Utf16("C\0a\0p\0a\0 \0\xE5\x65"s).substr(1) + kZZ +
                             kPicture) +
           Frame("GEOB", Latin("text/plain" + kZ + "a.txt" + kZ + "Obj" + kZ + "DATA")) +
           Frame("WXXX", Latin("P\xE1gina" + kZ + "http://a")) +
           Frame("SYLT", Latin("eng\x02\x01"s + "d" + kZ + "L\xE1" + kZ + "\0\0\0\x10"s))},
  });
}

// Rule 4: frames version 2.4 added.
TEST(ID3v2Keep, Version4OnlyFrames) {
  // TDOR keeps only its year, as TORY. TIPL and TMCL merge into one IPLS where TIPL stood, each
  // role and name ending in a zero, with ë as byte EB. TMOO becomes a TXXX described MOOD. The
  // sort frames are copied, and the listed frames with no version 2.3 counterpart are dropped
  // while TPE2 beside them stays.
  CheckRows({
      {"TDOR becomes TORY", Tag(4, Frame4("TDOR", Utf8Text("2001-05-06")), 4), "",
       Frame("TORY", Latin("2001"))},
      {"TIPL and TMCL become one IPLS",
       Tag(4,
           Frame4("TIPL", Latin("producer\0Ana\0"s)) + Frame4("TPE2", Latin("b")) +
               Frame4("TMCL", Utf8Text("piano\0Zoë"s)),
           4),
       "", Frame("IPLS", Latin("producer\0Ana\0piano\0Zo\xEB\0"s)) + Frame("TPE2", Latin("b"))},
      {"TMOO becomes TXXX MOOD", Tag(4, Frame4("TMOO", Utf8Text("Calmo")), 4), "",
       Frame("TXXX", Latin("MOOD\0Calmo"s))},
      {"sort orders kept",
       Tag(4, Frame4("TSOA", Latin("a")) + Frame4("TSOP", Latin("p")) + Frame4("TSOT", Latin("t")), 4), "",
       Frame("TSOA", Latin("a")) + Frame("TSOP", Latin("p")) + Frame("TSOT", Latin("t"))},
      {"frames with no version 2.3 place dropped",
       Tag(4,
           Frame4("ASPI", "x") + Frame4("EQU2", "x") + Frame4("RVA2", "x") + Frame4("SEEK", "x") +
               Frame4("SIGN", "x") + Frame4("TDEN", Latin("2001")) + Frame4("TDRL", Latin("2001")) +
               Frame4("TDTG", Latin("2001")) + Frame4("TPRO", Latin("p")) + Frame4("TSST", Latin("s")) +
               Frame4("TPE2", Latin("b")),
           4),
       "", Frame("TPE2", Latin("b"))},
  });
}

// Rule 5: version 2.2 frames.
TEST(ID3v2Keep, Version2Frames) {
  // A PIC frame: encoding 0, the three-letter image format JPG, picture type 3, description Capa
  // and its zero, then the data.
  const std::string picture =
      "\0JPG\x03"s
      "Capa" +
      kZ + kPicture;
  // TT2 and the undescribed COM belong to the fields and go; the other ids take their four-letter
  // names, TP2 as TPE2, CNT as PCNT, POP as POPM, UFI as UFID, TOA as TOPE, with contents
  // unchanged. PIC's formats JPG, PNG and GIF become image/jpeg, image/png and image/gif. A
  // version 2.2 header with flag 0x40 yields no frames at all.
  CheckRows({
      {"ids and headers",
       Tag(2,
           OldFrame("TT2", Latin("owned")) + OldFrame("TP2", Latin("Banda")) +
               OldFrame("TXX", Latin("d\0v"s)) + OldFrame("COM", Latin("engiTunNORM\0 1"s)) +
               OldFrame("COM", Latin("eng\0owned"s)) + OldFrame("ULT", Latin("eng\0la la"s)) +
               OldFrame("CNT", "\0\0\0\x05"s) + OldFrame("POP", "a@b\0\xFF"s) +
               OldFrame("UFI", "owner\0id"s) + OldFrame("TOA", Latin("orig")),
           4),
       "",
       Frame("TPE2", Latin("Banda")) + Frame("TXXX", Latin("d\0v"s)) +
           Frame("COMM", Latin("engiTunNORM\0 1"s)) + Frame("USLT", Latin("eng\0la la"s)) +
           Frame("PCNT", "\0\0\0\x05"s) + Frame("POPM", "a@b\0\xFF"s) + Frame("UFID", "owner\0id"s) +
           Frame("TOPE", Latin("orig"))},
      {"PIC becomes APIC",
       Tag(2,
           OldFrame("PIC", picture) + OldFrame("PIC", "\0PNG\x04"s + kZ + "p") +
               OldFrame("PIC", "\0GIF\x05"s + kZ + "g"),
           4),
       "",
       Frame("APIC", "\0image/jpeg"s + kZ +
                         "\x03"
                         "Capa" +
                         kZ + kPicture) +
           Frame("APIC", "\0image/png"s + kZ + "\x04" + kZ + "p") +
           Frame("APIC", "\0image/gif"s + kZ + "\x05" + kZ + "g")},
      {"CRM, EQU and LNK dropped",
       Tag(2,
           OldFrame("CRM", "x") + OldFrame("EQU", "x") + OldFrame("LNK", "x") + OldFrame("TP2", Latin("b")),
           4),
       "", Frame("TPE2", Latin("b"))},
      {"a compressed version 2.2 tag keeps nothing", Tag(2, OldFrame("TP2", Latin("b")), 4, 0x40), "", ""},
  });
}

// Rule 6: the year's date and time stay while the year does.
TEST(ID3v2Keep, YearDateAndTime) {
  // TDRC splits into TDAT 1503, day then month, and TIME 0830, hours then minutes; its year is the
  // one the fields write, so it gives no frame of its own.
  const std::string v4 = Tag(4, Frame4("TDRC", Utf8Text("2004-03-15T08:30")) + Frame4("TPE2", Latin("b")), 4);
  // A version 2.3 tag with its own year, date and a time of 0000.
  const std::string v3 = Tag(3,
                             Frame("TYER", Latin("2004")) + Frame("TDAT", Latin("1503")) +
                                 Frame("TIME", Latin("0000")) + Frame("TPE2", Latin("b")),
                             4);
  // The written year decides: when it equals the old year, 2004, the date and time stay; any other
  // year, 2002 here, drops them. A time of 00:00 still writes TIME 0000, a TDRC of a year alone
  // gives nothing, and a TDAT the tag holds wins over the one TDRC would give.
  CheckRows({
      {"TDRC becomes TDAT and TIME", v4, "2004",
       Frame("TDAT", Latin("1503")) + Frame("TIME", Latin("0830")) + Frame("TPE2", Latin("b"))},
      {"zero hours and minutes written", Tag(4, Frame4("TDRC", Latin("2004-03-15T00:00")), 4), "2004",
       Frame("TDAT", Latin("1503")) + Frame("TIME", Latin("0000"))},
      {"TDRC of a date alone", Tag(4, Frame4("TDRC", Latin("2004-03-15")), 4), "2004",
       Frame("TDAT", Latin("1503"))},
      {"TDRC of a year alone", Tag(4, Frame4("TDRC", Latin("2004")), 4), "2004", ""},
      {"a new year drops them", v4, "2002", Frame("TPE2", Latin("b"))},
      {"old TDAT and TIME stay", v3, "2004",
       Frame("TDAT", Latin("1503")) + Frame("TIME", Latin("0000")) + Frame("TPE2", Latin("b"))},
      {"old TDAT and TIME go with a new year", v3, "2002", Frame("TPE2", Latin("b"))},
      {"an old TDAT wins over the TDRC's",
       Tag(4, Frame4("TDRC", Latin("2004-03-15")) + Frame4("TDAT", Latin("0101")), 4), "2004",
       Frame("TDAT", Latin("0101"))},
  });
}

// Rules 7 and 8: one frame per identity, the first; different identities all stay.
TEST(ID3v2Keep, OneFramePerIdentity) {
  // apic1 and apic2 share type 3 and description Capa, so only the first is kept; apicBack's type
  // 4 makes it another identity.
  const std::string apic1 = Frame("APIC", Latin("image/png" + kZ +
                                                "\x03"
                                                "Capa" +
                                                kZ + "1"));
  const std::string apic2 = Frame("APIC", Latin("image/png" + kZ +
                                                "\x03"
                                                "Capa" +
                                                kZ + "2"));
  const std::string apicBack = Frame("APIC", Latin("image/png" + kZ +
                                                   "\x04"
                                                   "Capa" +
                                                   kZ + "3"));
  // A TXXX's identity is its description: the UTF-16 MOOD matches this one and is dropped, and so
  // is a TMOO turned into TXXX MOOD.
  const std::string mood = Frame("TXXX", Latin("MOOD\0Feliz"s));
  // COMM identity is language and description, so the second eng d goes and por d stays; PRIV
  // counts owner and data, dropping only the exact repeat, while UFID and POPM count the owner
  // alone and keep their first frame.
  CheckRows({
      {"pictures by type and description", Tag(3, apic1 + apic2 + apicBack, 4), "", apic1 + apicBack},
      {"TXXX by description, whatever the encoding",
       Tag(3, mood + Frame("TXXX", Utf16("M\0O\0O\0D\0\0\0x\0"s)) + Frame("TXXX", Latin("OTHER\0y"s)), 4), "",
       mood + Frame("TXXX", Latin("OTHER\0y"s))},
      {"TMOO beside a TXXX MOOD",
       Tag(4, Frame4("TXXX", Latin("MOOD\0Feliz"s)) + Frame4("TMOO", Latin("Calmo")), 4), "", mood},
      {"COMM by language and description",
       Tag(3,
           Frame("COMM", Latin("engd\0a"s)) + Frame("COMM", Latin("pord\0b"s)) +
               Frame("COMM", Latin("engd\0c"s)),
           4),
       "", Frame("COMM", Latin("engd\0a"s)) + Frame("COMM", Latin("pord\0b"s))},
      {"PRIV by owner and data, UFID and POPM by owner",
       Tag(3,
           Frame("PRIV",
                 "o\0"s
                 "1") +
               Frame("PRIV",
                     "o\0"s
                     "2") +
               Frame("PRIV",
                     "o\0"s
                     "1") +
               Frame("UFID",
                     "u\0"s
                     "1") +
               Frame("UFID",
                     "u\0"s
                     "2") +
               Frame("POPM", "a@b\0\x01"s) + Frame("POPM", "a@b\0\x02"s),
           4),
       "",
       Frame("PRIV",
             "o\0"s
             "1") +
           Frame("PRIV",
                 "o\0"s
                 "2") +
           Frame("UFID",
                 "u\0"s
                 "1") +
           Frame("POPM", "a@b\0\x01"s)},
      {"a text frame once", Tag(3, Frame("TPE2", Latin("a")) + Frame("TPE2", Latin("b")), 4), "",
       Frame("TPE2", Latin("a"))},
  });
}

// A damaged old tag: the frames before the damage are kept.
TEST(ID3v2Keep, DamagedTags) {
  // b is kept only where the damage comes after it.
  const std::string a = Frame("TPE2", Latin("a"));
  const std::string b = Frame("TXXX", Latin("d\0b"s));
  // A PRIV with 42 bytes of content, cut at 20 bytes so its size runs past the tag's end.
  std::string overrun = Frame("PRIV", "o\0"s + std::string(40, 'x'));
  // Eight zero bytes end the frames as padding, so the TPE1 after them is not read; an id holding
  // byte 0x01 stops the walk before b; a header cut to 7 of its 10 bytes breaks the chain of sizes
  // and b is lost; the last header's syncsafe size 7F 7F is 127 * 128 + 127 = 16383 bytes, past
  // the file and the bound, so nothing is kept.
  CheckRows({
      {"a frame running past the tag", Tag(3, a + b + overrun.substr(0, 20)), "", a + b},
      {"garbage after the padding", Tag(3, a + b + std::string(8, '\0') + "TPE1garbage"), "", a + b},
      {"an id that is not one", Tag(3, a + "T\x01XX\0\0\0\x01\0\0x"s + b, 4), "", a},
      {"sizes that do not chain", Tag(3, a + Frame("TXXX", "x").substr(0, 7) + "\x40\0\0"s + b, 4), "", a},
      {"a size past the file", "ID3\x03\0\0\0\0\x7F\x7F"s + a, "", ""},
  });
}

// Through files: the new tag holds the fields and the kept frames, and LoadTag reads it back.
TEST(ID3v2Keep, WritesThroughFiles) {
  const TNoShifts rebuilt;  // the layout of a rebuilt file
  TTempDir dir;
  const std::string path = dir / "Música.mp3";
  // A 100 KiB picture, so every tag holding it is well over 4096 bytes.
  const std::string picture =
      Frame("APIC", Cat({Latin("image/jpeg"), kZ, "\x03", kZ, std::string(100 * 1024, '\xD8')}));
  const std::string lyrics = Frame("USLT", Latin("por\0la la"s));
  const std::string others = picture + lyrics + Frame("TXXX", Latin("d\0v"s));
  struct {
    const char* name;
    std::string before;
    // The new tag's whole size, header included; the audio starts there.
    std::size_t tagAfter;
    std::string kept;  // found in the new tag
  } const rows[] = {
      {"fits in place, over 4096 bytes", Tag(3, Frame("TIT2", Latin("Old")) + others, 2000) + kAudio,
       10 + 14 + others.size() + 2000, others},
      {"an 8192-byte tag in place", Tag(3, Frame("TIT2", Latin("Old")), 8182 - 14) + kAudio, 8192, ""},
      {"in place, the kept frames where they stood",
       Tag(3, Frame("TIT2", "\x01\xFF\xFE" + std::string(26, 'x')) + Frame("TRCK", Latin("4")) + others,
           500) +
           kAudio,
       10 + 39 + 12 + others.size() + 500, others},
      {"rebuilt from version 2.4: frames and 1 KiB of padding in 4096-byte blocks",
       Tag(4, Frame4("APIC", Cat({Latin("image/jpeg"), kZ, "\x03", kZ, std::string(100 * 1024, '\xD8')})) +
                  Frame4("USLT", Latin("por\0la la"s)) + Frame4("TXXX", Latin("d\0v"s))) +
           kAudio,
       (10 + 27 + others.size() + 1024 + 4095) / 4096 * 4096, others},
      {"rebuilt small: 4096 bytes", Tag(3, lyrics) + kAudio, 4096, lyrics},
  };
  // In the rows, 14 is the old TIT2 "Old" frame, 10 bytes of header and 4 of content; padding of
  // 8182 - 14 makes a tag of exactly 8192; 39 and 12 are the old UTF-16 TIT2 and TRCK frames; (n +
  // 4095) / 4096 * 4096 rounds a rebuilt tag up to whole 4096-byte blocks. Each in-place row ends
  // at the tag size it began with.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(path, row.before);
    TID3v2 tag;
    tag.SetTitle("Nova – canção");
    tag.SetTrack(4);
    ASSERT_TRUE(tag.StoreTag(path));
    const std::string after = ReadBytes(path);
    // The audio follows the new tag unchanged.
    ASSERT_EQ(after.size(), row.tagAfter + kAudio.size());
    EXPECT_EQ(after.substr(row.tagAfter), kAudio);
    TID3v2 back;
    ASSERT_TRUE(back.LoadTag(path));
    // TagSize counts the header too, matching tagAfter.
    EXPECT_EQ(back.TagSize(), static_cast<std::int32_t>(row.tagAfter));
    EXPECT_EQ(back.Title(), "Nova – canção");
    EXPECT_EQ(back.Track(), 4);
    const std::string newTag = after.substr(0, row.tagAfter);
    // Byte for byte the tag a full rendering gives, whatever was left unwritten.
    const auto oldExtent = static_cast<std::size_t>(
        TID3v2::HeaderExtent(row.before, static_cast<std::int64_t>(row.before.size())));
    const TKeptFrames oldKept =
        KeepFrames(row.before.substr(0, oldExtent), static_cast<std::int64_t>(row.before.size()));
    EXPECT_EQ(newTag, tag.Render(static_cast<std::int64_t>(row.tagAfter), &oldKept));
    // The kept frames appear as one run of bytes; an empty kept string is found at 0, so rows
    // without kept frames pass trivially.
    EXPECT_NE(newTag.find(row.kept), std::string::npos);
    // Written again, the kept frames come back the same, in place.
    const TKeptFrames first = KeepFrames(newTag, static_cast<std::int64_t>(after.size()));
    tag.SetTitle("Outra");
    ASSERT_TRUE(tag.StoreTag(path));
    const std::string again = ReadBytes(path);
    // The second write fits in place, so the file's size is unchanged.
    ASSERT_EQ(again.size(), after.size());
    const TKeptFrames second =
        KeepFrames(again.substr(0, row.tagAfter), static_cast<std::int64_t>(again.size()));
    std::string firstBytes;
    std::string secondBytes;
    AppendKeptFrames(firstBytes, first, "");
    AppendKeptFrames(secondBytes, second, "");
    // Both sets are laid out with an empty year, so only the kept frames themselves are compared.
    EXPECT_EQ(firstBytes, secondBytes);
  }
}

// A damaged tag in a file: the frames before the damage are kept, and the bytes from the damage on,
// which nothing proves to be the tag's, stay after the new tag byte for byte, before the audio.
TEST(ID3v2Keep, DamagedTagInAFile) {
  const TNoShifts rebuilt;  // the layout of a rebuilt file
  TTempDir dir;
  const std::string path = dir / "song.mp3";
  const std::string a = Frame("TPE2", Latin("Banda"));
  // A PRIV claiming 402 bytes of content, cut to 100 bytes in all, so inside its tag it runs past
  // the tag's end.
  const std::string overrun = Frame("PRIV", "o\0"s + std::string(400, 'x')).substr(0, 100);
  const std::string old = Tag(3, a + overrun);
  // A long and a short title both give a rebuilt tag of 4096 bytes, where the checks below split
  // the file.
  for (const std::string& title : {std::string(200, 't'), std::string("T")}) {
    SCOPED_TRACE(title.size());
    WriteBytes(path, old + kAudio);
    TID3v2 tag;
    tag.SetTitle(title);
    ASSERT_TRUE(tag.StoreTag(path));
    const std::string after = ReadBytes(path);
    // The 100 damaged bytes follow the new tag unchanged, then the audio.
    EXPECT_EQ(after.substr(4096), overrun + kAudio);
    EXPECT_NE(after.substr(0, 4096).find(a), std::string::npos);
    // Nothing of the damaged PRIV is copied into the new tag.
    EXPECT_EQ(after.substr(0, 4096).find("PRIV"), std::string::npos);
  }
  // A size that claims past the file's end: rebuilt, with the frames the file has.
  TID3v2 tag;
  tag.SetTitle("T");
  // The header counts 5000 bytes of padding, but the file ends 50 bytes after a.
  const std::string cut = Tag(3, a, 5000).substr(0, 10 + a.size() + 50);
  WriteBytes(path, cut);
  ASSERT_TRUE(tag.StoreTag(path));
  TID3v2 back;
  ASSERT_TRUE(back.LoadTag(path));
  EXPECT_EQ(back.Title(), "T");
  // a is found inside the rebuilt tag's bytes.
  EXPECT_NE(ReadBytes(path).substr(0, static_cast<std::size_t>(back.TagSize())).find(a), std::string::npos);
}

// A 16 MB picture is kept, with memory bounded by a few times the tag's size.
TEST(ID3v2Keep, HugePicture) {
  TTempDir dir;
  const std::string path = dir / "big.mp3";
  // 16 << 20 bytes, 16 MiB of picture.
  const std::size_t pictureSize = 16u << 20;
  {
    std::string file =
        Tag(3, Frame("APIC", Cat({Latin("image/jpeg"), kZ, "\x03", kZ, std::string(pictureSize, 'p')})), 100);
    file += kAudio;
    WriteBytes(path, file);
  }
  struct rusage before {};
  // ru_maxrss is a high-water mark, so the difference after the store is only what it added above
  // the peak the test had already reached.
  getrusage(RUSAGE_SELF, &before);
  TID3v2 tag;
  tag.SetTitle("Grande");
  ASSERT_TRUE(tag.StoreTag(path));
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  // ru_maxrss counts KiB; the peak grows by at most four copies of the tag.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, static_cast<long>(4 * (pictureSize >> 10)));
  const std::string written = ReadBytes(path);
  EXPECT_EQ(written.substr(written.size() - kAudio.size()), kAudio);
  TID3v2 back;
  ASSERT_TRUE(back.LoadTag(path));
  EXPECT_EQ(back.Title(), "Grande");
  // 10 header bytes, 14 of APIC fields (encoding byte, image/jpeg, its zero, the type, the empty
  // description's zero), then the whole picture.
  EXPECT_EQ(KeptBytes(written.substr(0, static_cast<std::size_t>(back.TagSize())), "").size(),
            10 + 14 + pictureSize);
}
