// SPDX-License-Identifier: GPL-3.0-or-later
// Tags written by the library are read by mutagen, and tags mutagen writes are read by the
// library; the audio bytes after the tag never change.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "id3/ID3v2.h"
#include "support/Mutagen.h"
#include "support/TempDir.h"
#include "tests/id3/TagBytes.h"

namespace {

// A Python helper whose first argument picks a mode. "read" writes the version and the first text
// of each listed frame, plus only the comment and link with an empty description. "rich" builds a
// tag with many frame kinds. "dump" lists every frame under its mutagen key. Any other word falls
// through to "write", which takes a path, version, encoding and text. Each mode writes UTF-8 lines
// of the form "key<TAB>value".
const char* const kScript = R"PY(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, TDRC, TCON, COMM, TCOM, TENC, TCOP, TLAN, WXXX

TEXT = ["TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "TCOM", "TENC", "TCOP", "TLAN"]

def read(path, out):
    tag = ID3(path, translate=False)
    lines = ["version\t%d" % tag.version[1]]
    for fid in TEXT:
        frames = tag.getall(fid)
        if frames:
            lines.append("%s\t%s" % (fid, frames[0].text[0]))
    comments = [f for f in tag.getall("COMM") if f.desc == ""]
    if comments:
        lines.append("COMM\t%s" % comments[0].text[0])
    links = tag.getall("WXXX")
    if links:
        lines.append("WXXX\t%s" % links[0].url)
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")

def write(path, version, encoding, text):
    e = int(encoding)
    tag = ID3()
    tag.add(TIT2(encoding=e, text=text))
    tag.add(TPE1(encoding=e, text="Artista " + text))
    tag.add(TALB(encoding=e, text="A" * 200))
    tag.add(TRCK(encoding=e, text="5/12"))
    tag.add(TDRC(encoding=e, text="2024-05-01"))
    tag.add(TCON(encoding=e, text="Samba"))
    tag.add(COMM(encoding=e, lang="por", desc="iTunNORM", text="00000A 00000B"))
    tag.add(COMM(encoding=e, lang="por", desc="", text="Coment " + text))
    tag.add(WXXX(encoding=e, desc="", url="http://exemplo.com/x"))
    tag.save(path, v2_version=int(version), v1=0)

def rich(path, version, encoding):
    from mutagen.id3 import APIC, USLT, TXXX, POPM, PRIV, UFID, TPE2, RVA2, TSOP, TIPL, TMOO, TDOR
    e = int(encoding)
    wide, emoji, dash = ("日", "😀", "–") if e else ("e", "o", "-")
    tag = ID3()
    tag.add(TIT2(encoding=e, text="Antes"))
    tag.add(TDRC(encoding=e, text="2004-03-15T08:30"))
    tag.add(APIC(encoding=e, mime="image/jpeg", type=3, desc="Capa ç", data=bytes(range(256)) * 2400))
    tag.add(COMM(encoding=e, lang="eng", desc="iTunNORM", text=" 0000A 0000B"))
    tag.add(COMM(encoding=e, lang="por", desc="", text="vazio"))
    tag.add(COMM(encoding=e, lang="eng", desc="Nota " + wide, text="descrito"))
    tag.add(USLT(encoding=e, lang="por", desc="", text="la la " + emoji))
    tag.add(TXXX(encoding=e, desc="ARTISTS", text=["Ana", "Bia"]))
    tag.add(TXXX(encoding=e, desc="replaygain_track_gain", text="-6.20 dB"))
    tag.add(POPM(email="a@b", rating=196, count=3))
    tag.add(PRIV(owner="dono", data=b"\x00\x01\xff"))
    tag.add(UFID(owner="http://musicbrainz.org", data=b"1234-abcd"))
    tag.add(TPE2(encoding=e, text="Banda " + dash + " Ç"))
    tag.add(TSOP(encoding=e, text="Sort"))
    if version == "4":
        tag.add(RVA2(desc="track", channel=1, gain=-3.0, peak=1.0))
        tag.add(TIPL(encoding=e, people=[["producer", "Ana"]]))
        tag.add(TMOO(encoding=e, text="Calmo"))
        tag.add(TDOR(encoding=e, text="1999-01-02"))
    tag.save(path, v2_version=int(version), v1=0)

def dump(path, out):
    tag = ID3(path)
    lines = ["version\t%d" % tag.version[1]]
    for key in sorted(tag.keys()):
        f = tag[key]
        if f.FrameID == "APIC":
            value = "%s %d %s %d %d" % (f.mime, f.type, f.desc, len(f.data), sum(f.data) % 65521)
        elif f.FrameID in ("PRIV", "UFID"):
            value = f.data.hex()
        elif f.FrameID == "POPM":
            value = "%d %d" % (f.rating, f.count)
        elif f.FrameID in ("TIPL", "TMCL", "IPLS"):
            value = repr(f.people)
        elif f.FrameID == "RVA2":
            value = "%.1f" % f.gain
        elif hasattr(f, "text") and isinstance(f.text, str):
            value = f.text
        elif hasattr(f, "text"):
            value = "|".join(str(t) for t in f.text)
        else:
            value = "?"
        lines.append("%s\t%s" % (key, value))
    with open(out, "w", encoding="utf-8") as o:
        o.write("\n".join(lines) + "\n")

if sys.argv[1] == "read":
    read(sys.argv[2], sys.argv[3])
elif sys.argv[1] == "rich":
    rich(sys.argv[2], sys.argv[3], sys.argv[4])
elif sys.argv[1] == "dump":
    dump(sys.argv[2], sys.argv[3])
else:
    write(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5])
)PY";

// The fixture gives each test its own temporary directory. SetUp writes the script into that
// directory, so MutagenRead and MutagenDump work only after SetUp has found an interpreter.
class TMutagen : public ::testing::Test {
 protected:
  void SetUp() override {
    m_python = MutagenPython();
    // GTEST_SKIP inside SetUp keeps the test body from running, so RunProcess is never called with
    // an empty interpreter path.
    if (m_python.empty()) {
      GTEST_SKIP() << "python3 with mutagen is not installed; interoperability not checked";
    }
    m_script = m_dir / "interop.py";
    WriteBytes(m_script, kScript);
  }

  // Runs the script's "read" mode and returns a map from frame id, or "version", to its text. A
  // failed run is recorded with EXPECT rather than ASSERT, so the test goes on.
  std::map<std::string, std::string> MutagenRead(const std::string& path) {
    const std::string out = m_dir / "out.txt";
    const TProcessResult run = RunProcess({m_python, m_script, "read", path, out});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::map<std::string, std::string> fields;
    std::istringstream lines(ReadBytes(out));
    std::string line;
    while (std::getline(lines, line)) {
      // A line with no tab gives npos here. substr(0, npos) keeps the whole line as the key, and
      // npos + 1 wraps to 0, so the value is also the whole line.
      const auto tab = line.find('\t');
      // A repeated key keeps its last value. The "read" mode emits each key at most once.
      fields[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return fields;
  }

  // mutagen's frames of a file, by its keys ("TXXX:ARTISTS"), as the script's dump gives them.
  std::map<std::string, std::string> MutagenDump(const std::string& path) {
    // Uses a file name of its own, so a dump never reads output left by a "read" run in the same
    // directory.
    const std::string out = m_dir / "dump.txt";
    const TProcessResult run = RunProcess({m_python, m_script, "dump", path, out});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::map<std::string, std::string> frames;
    std::istringstream lines(ReadBytes(out));
    std::string line;
    while (std::getline(lines, line)) {
      const auto tab = line.find('\t');
      frames[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return frames;
  }

  TTempDir m_dir;
  std::string m_python;
  std::string m_script;
};

// The bytes after every tag. Each test compares the file's tail with them to show that a write
// neither lost nor added audio bytes.
const std::string kAudio(20000, '\xAB');

}  // namespace

// The text either fits Windows-1252 or needs UTF-16 (CJK, emoji, Greek). The file starts either
// with bare audio, so the tag must be inserted, or with an empty v2.3 tag whose syncsafe size 0x10
// << 7 = 2048 matches its 2048 zero bytes of padding.
TEST_F(TMutagen, ReadsWhatTheLibraryWrites) {
  struct {
    const char* name;
    std::string text;
    std::string before;
  } const rows[] = {
      {"Windows-1252, rebuilt", "Canção", kAudio},
      {"UTF-16, rebuilt", "Canção 日本 😀", kAudio},
      {"Windows-1252, in place", "Canção",
       std::string("ID3\x03\0\0\0\0\x10\0", 10) + std::string(2048, '\0') + kAudio},
      {"UTF-16, in place", "Ελληνικά 😀",
       std::string("ID3\x03\0\0\0\0\x10\0", 10) + std::string(2048, '\0') + kAudio},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The same non-ASCII file name is reused for every row. WriteBytes replaces the previous row's
    // file.
    const std::string path = m_dir / "Música.mp3";
    WriteBytes(path, row.before);
    // A fresh, unloaded tag for each row. StoreTag writes these fields over whatever the file
    // holds.
    TID3v2 tag;
    tag.SetTitle(row.text);
    tag.SetArtist("Artista " + row.text);
    tag.SetAlbum("Álbum");
    tag.SetTrack(7);
    tag.SetYear("2024");
    tag.SetGenre("Samba");
    tag.SetComment("Coment " + row.text);
    tag.SetComposer(row.text);
    tag.SetEncoder("enc");
    tag.SetRights("(c) " + row.text);
    tag.SetLanguage("por");
    tag.SetLink("http://exemplo.com/ç");
    // ASSERT returns from the whole test, so a failing row also skips the rows after it.
    ASSERT_TRUE(tag.StoreTag(path));
    auto fields = MutagenRead(path);
    // The library writes version 2.3 whatever the file held before, so the year comes back as
    // TYER.
    EXPECT_EQ(fields["version"], "3");
    EXPECT_EQ(fields["TIT2"], row.text);
    EXPECT_EQ(fields["TPE1"], "Artista " + row.text);
    EXPECT_EQ(fields["TALB"], "Álbum");
    EXPECT_EQ(fields["TRCK"], "7");
    EXPECT_EQ(fields["TYER"], "2024");
    EXPECT_EQ(fields["TCON"], "Samba");
    // Only the comment with an empty description is reported by the "read" mode.
    EXPECT_EQ(fields["COMM"], "Coment " + row.text);
    EXPECT_EQ(fields["TCOM"], row.text);
    EXPECT_EQ(fields["TCOP"], "(c) " + row.text);
    EXPECT_EQ(fields["TLAN"], "por");
    EXPECT_EQ(fields["WXXX"], "http://exemplo.com/ç");
    // The tag size comes from a fresh load. Everything after it must equal kAudio exactly, so in
    // the in-place rows no old padding is left in front of the audio.
    TID3v2 back;
    ASSERT_TRUE(back.LoadTag(path));
    const std::string after = ReadBytes(path);
    EXPECT_EQ(after.substr(static_cast<std::size_t>(back.TagSize())), kAudio);
  }
}

// Encodings 0, 1 and 3 are Latin-1, UTF-16 and UTF-8. UTF-8 appears only with version 4, the
// version that defines it.
TEST_F(TMutagen, LibraryReadsWhatMutagenWrites) {
  struct {
    const char* name;
    const char* version;
    const char* encoding;
    std::string text;
  } const rows[] = {
      {"2.3 Latin-1", "3", "0", "Canção"},      {"2.3 UTF-16", "3", "1", "Canção 日本 😀"},
      {"2.4 Latin-1", "4", "0", "Canção"},      {"2.4 UTF-16", "4", "1", "Canção 日本 😀"},
      {"2.4 UTF-8", "4", "3", "Canção 日本 😀"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = m_dir / "song.mp3";
    // The file holds audio before mutagen saves, so mutagen prepends its tag to existing bytes.
    WriteBytes(path, kAudio);
    const TProcessResult run =
        RunProcess({m_python, m_script, "write", path, row.version, row.encoding, row.text});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    TID3v2 tag;
    ASSERT_TRUE(tag.LoadTag(path));
    EXPECT_EQ(std::to_string(tag.VersionCode()), row.version);
    EXPECT_EQ(tag.Title(), row.text);
    EXPECT_EQ(tag.Artist(), "Artista " + row.text);
    // The 200-character album checks that long text comes through whole.
    EXPECT_EQ(tag.Album(), std::string(200, 'A'));
    // mutagen wrote "5/12". Track() keeps only the number before the slash.
    EXPECT_EQ(tag.Track(), 5);
    // The script stored the full date 2024-05-01. Year() gives its year alone.
    EXPECT_EQ(tag.Year(), "2024");
    EXPECT_EQ(tag.Genre(), "Samba");
    // The comment described "iTunNORM" is added first, yet Comment() must return the one with an
    // empty description.
    EXPECT_EQ(tag.Comment(), "Coment " + row.text);
    EXPECT_EQ(tag.Link(), "http://exemplo.com/x");
    EXPECT_EQ(ReadBytes(path).substr(static_cast<std::size_t>(tag.TagSize())), kAudio);

    // Rewritten by the library, in the room mutagen left: the audio stays.
    tag.SetTitle("Nova " + row.text);
    // Stores over mutagen's own tag. The check at 249 relies on TagSize reflecting the tag just
    // written.
    ASSERT_TRUE(tag.StoreTag(path));
    EXPECT_EQ(MutagenRead(path)["TIT2"], "Nova " + row.text);
    EXPECT_EQ(ReadBytes(path).substr(static_cast<std::size_t>(tag.TagSize())), kAudio);
  }
}

// Tags other writers got wrong: read, written anew, and read by mutagen as one tag before the audio.
TEST_F(TMutagen, ReadsWhatTheLibraryWritesOverDamagedTags) {
  // title is a v2.4 frame with a syncsafe size. wholeTag is a v2.3 tag with 4000 bytes of padding
  // and no audio, cut below to make its header claim more bytes than the file has.
  const std::string title = Frame4("TIT2", Latin("Velho"));
  const std::string wholeTag = Tag(3, Frame("TIT2", Latin("Velho")), 4000);
  struct {
    const char* name;
    std::string before;
    std::string titleRead;  // what the library reads before writing
  } const rows[] = {
      {"extended-header bit without one", Tag(4, title, 100, 0x40) + kAudio, "Velho"},
      {"v2.3 extended-header bit without one", Tag(3, Frame("TIT2", Latin("Velho")), 100, 0x40) + kAudio,
       "Velho"},
      {"tag 1 byte longer than the file", wholeTag.substr(0, wholeTag.size() - 1), ""},
      {"tag 3000 bytes longer than the file", wholeTag.substr(0, wholeTag.size() - 3000), ""},
      {"lone byte-order mark as the year",
       Tag(3, Frame("TIT2", Latin("Velho")) + Frame("TYER", Bytes({"\x00\xFE\xFF", 3})), 100) + kAudio,
       "Velho"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = m_dir / "Música.mp3";
    WriteBytes(path, row.before);
    TID3v2 tag;
    // LoadTag succeeds on every damaged form. For the two truncated rows the title reads empty.
    ASSERT_TRUE(tag.LoadTag(path));
    EXPECT_EQ(tag.Title(), row.titleRead);
    // No row yields a year: the first four have no TYER, and the last one's TYER gives no text. So
    // StoreTag must write none, as checked at 283.
    EXPECT_EQ(tag.Year(), "");
    tag.SetTitle("Nova");
    ASSERT_TRUE(tag.StoreTag(path));
    auto fields = MutagenRead(path);
    EXPECT_EQ(fields["TIT2"], "Nova");
    EXPECT_EQ(fields.count("TYER"), 0u);
    const std::string after = ReadBytes(path);
    // Searching from offset 3 skips the new tag's own "ID3". kAudio holds only 0xAB bytes, so any
    // later match would be an old tag left behind.
    EXPECT_EQ(after.find("ID3", 3), std::string::npos) << "a second tag after the first";
    // Only rows built with + kAudio end in it. The truncated rows have no audio, and the write
    // must not invent any.
    const bool hadAudio =
        row.before.size() >= kAudio.size() && row.before.substr(row.before.size() - kAudio.size()) == kAudio;
    EXPECT_EQ(after.size() >= kAudio.size() && after.substr(after.size() - kAudio.size()) == kAudio,
              hadAudio);
  }
}

// Files mutagen wrote, rewritten by the library: mutagen finds every frame the library does not
// own as it was (converted to version 2.3), and the audio is untouched.
TEST_F(TMutagen, KeptFramesReadBackByMutagen) {
  struct {
    const char* name;
    const char* version;
    const char* encoding;
  } const rows[] = {
      {"2.3 Latin-1", "3", "0"},
      {"2.3 UTF-16", "3", "1"},
      {"2.4 UTF-16", "4", "1"},
      {"2.4 UTF-8", "4", "3"},
  };
  // The script's picture is bytes 0..255 repeated 2400 times. That gives 256 * 2400 = 614400
  // bytes, with a byte sum of 32640 * 2400 = 255 * 128 * 2400, which is taken mod 65521 as the
  // dump does. The product fits in an int.
  const std::string picture = "image/jpeg 3 Capa ç 614400 " + std::to_string(255 * 128 * 2400 % 65521);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = m_dir / "rich.mp3";
    WriteBytes(path, kAudio);
    const TProcessResult run = RunProcess({m_python, m_script, "rich", path, row.version, row.encoding});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The dump before the write, used for the v2.3 rows at 329.
    const auto before = MutagenDump(path);
    // With encoding 0 the script swaps its non-Latin characters for "e", "o" and "-", so the
    // expectations below pick the matching text.
    const bool latin1 = std::string(row.encoding) == "0";
    TID3v2 tag;
    ASSERT_TRUE(tag.LoadTag(path));
    tag.SetTitle("Depois");
    tag.SetComment("novo");
    ASSERT_TRUE(tag.StoreTag(path));
    auto after = MutagenDump(path);
    EXPECT_EQ(after["version"], "3");
    EXPECT_EQ(after["TIT2"], "Depois");
    EXPECT_EQ(after["APIC:Capa ç"], picture);
    EXPECT_EQ(after["COMM:iTunNORM:eng"], " 0000A 0000B");
    EXPECT_EQ(after[latin1 ? "COMM:Nota e:eng" : "COMM:Nota 日:eng"], "descrito");
    // The new comment appears in language eng, and the old empty-described comment in por is gone
    // (327). Described comments such as the one at 324 survive.
    EXPECT_EQ(after["COMM::eng"], "novo");
    EXPECT_EQ(after.count("COMM::por"), 0u);
    EXPECT_EQ(after["USLT::por"], latin1 ? "la la o" : "la la 😀");
    // Coming from v2.4, the two values ["Ana", "Bia"] end as one "/"-joined text. From v2.3 the
    // value must match exactly what mutagen showed before.
    EXPECT_EQ(after["TXXX:ARTISTS"], std::string(row.version) == "4" ? "Ana/Bia" : before.at("TXXX:ARTISTS"));
    EXPECT_EQ(after["TXXX:replaygain_track_gain"], "-6.20 dB");
    EXPECT_EQ(after["POPM:a@b"], "196 3");
    EXPECT_EQ(after["PRIV:dono:" + std::string("\x00\x01\xff", 3)], "");
    // The UFID data "1234-abcd" as the dump prints it, in hex per byte: 31 32 33 34 2d 61 62 63
    // 64.
    EXPECT_EQ(after["UFID:http://musicbrainz.org"], "313233342d61626364");
    EXPECT_EQ(after["TPE2"], latin1 ? "Banda - Ç" : "Banda – Ç");
    EXPECT_EQ(after["TSOP"], "Sort");
    // mutagen shows a version 2.3 year, date and time as one recording time.
    EXPECT_EQ(after["TDRC"], "2004-03-15 08:30:00");
    if (std::string(row.version) == "4") {
      // Only for v2.4 sources. RVA2 is gone after conversion, TMOO comes back as a TXXX described
      // MOOD, and the original date keeps only its year.
      EXPECT_EQ(after.count("RVA2:track"), 0u);
      EXPECT_EQ(after["TIPL"], "[['producer', 'Ana']]");
      EXPECT_EQ(after["TXXX:MOOD"], "Calmo");
      EXPECT_EQ(after["TDOR"], "1999");
    }
    EXPECT_EQ(ReadBytes(path).substr(ReadBytes(path).size() - kAudio.size()), kAudio);
  }
}

// A version 2.2 tag built by hand (PIC, ULT, TXX, COM), rewritten by the library as version 2.3.
TEST_F(TMutagen, Version2TagConvertedForMutagen) {
  // Builds a v2.2 frame: a three-character id, a three-byte big-endian size (each cast keeps the
  // low byte), then the content. For example "\0Velho" has size 6, written as 00 00 06.
  auto old = [](const std::string& id, const std::string& content) {
    const auto n = content.size();
    return id + static_cast<char>(n >> 16) + static_cast<char>(n >> 8) + static_cast<char>(n) + content;
  };
  // One zero byte, used both as text encoding 0 and as a string terminator.
  const std::string z(1, '\0');
  // PIC holds encoding, the three-letter format "PNG", picture type 3, a terminated description,
  // then data. Both COM frames hold language "eng". The first is described "desc"; the second has
  // an empty description.
  const std::string frames = old("TT2", z + "Velho") +
                             old("PIC", z + "PNG\x03" + "capa" + z + "PICTUREDATA") +
                             old("ULT", z + "por" + z + "letra") + old("TXX", z + "chave" + z + "valor") +
                             old("COM", z + "eng" + "desc" + z + "texto") + old("COM", z + "eng" + z + "sem");
  // The declared tag size covers the frames plus 100 zero bytes of padding, appended at 365.
  const std::size_t size = frames.size() + 100;
  // "ID3", major version 2, revision 0, flags 0. Four syncsafe size bytes follow.
  std::string tag = std::string("ID3\x02\0\0", 6);
  // Seven bits per byte, most significant first, so every size byte stays below 0x80.
  for (const int shift : {21, 14, 7, 0}) {
    tag += static_cast<char>((size >> shift) & 0x7F);
  }
  const std::string path = m_dir / "v22.mp3";
  WriteBytes(path, tag + frames + std::string(100, '\0') + kAudio);
  TID3v2 v2;
  ASSERT_TRUE(v2.LoadTag(path));
  // The comment field is the empty-described COM, "sem", even though the described one comes
  // first.
  EXPECT_EQ(v2.Comment(), "sem");
  v2.SetTitle("Novo");
  ASSERT_TRUE(v2.StoreTag(path));
  auto after = MutagenDump(path);
  EXPECT_EQ(after["version"], "3");
  EXPECT_EQ(after["TIT2"], "Novo");
  // All eleven characters are ASCII, so this char sum equals mutagen's byte sum. It is far below
  // 65521, so the dump's modulus leaves it unchanged.
  int sum = 0;
  for (const char c : std::string("PICTUREDATA")) {
    sum += c;
  }
  // The v2.2 format "PNG" comes back as the MIME type image/png.
  EXPECT_EQ(after["APIC:capa"], "image/png 3 capa 11 " + std::to_string(sum));
  EXPECT_EQ(after["USLT::por"], "letra");
  EXPECT_EQ(after["TXXX:chave"], "valor");
  EXPECT_EQ(after["COMM:desc:eng"], "texto");
  EXPECT_EQ(after["COMM::eng"], "sem");
  EXPECT_EQ(ReadBytes(path).substr(ReadBytes(path).size() - kAudio.size()), kAudio);
}
