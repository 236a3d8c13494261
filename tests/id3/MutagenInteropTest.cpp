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

if sys.argv[1] == "read":
    read(sys.argv[2], sys.argv[3])
else:
    write(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5])
)PY";

class TMutagen : public ::testing::Test {
 protected:
  void SetUp() override {
    m_python = MutagenPython();
    if (m_python.empty()) {
      GTEST_SKIP() << "python3 with mutagen is not installed; interoperability not checked";
    }
    m_script = m_dir / "interop.py";
    WriteBytes(m_script, kScript);
  }

  std::map<std::string, std::string> MutagenRead(const std::string& path) {
    const std::string out = m_dir / "out.txt";
    const TProcessResult run = RunProcess({m_python, m_script, "read", path, out});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::map<std::string, std::string> fields;
    std::istringstream lines(ReadBytes(out));
    std::string line;
    while (std::getline(lines, line)) {
      const auto tab = line.find('\t');
      fields[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return fields;
  }

  TTempDir m_dir;
  std::string m_python;
  std::string m_script;
};

const std::string kAudio(20000, '\xAB');

}  // namespace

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
    const std::string path = m_dir / "Música.mp3";
    WriteBytes(path, row.before);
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
    ASSERT_TRUE(tag.StoreTag(path));
    auto fields = MutagenRead(path);
    EXPECT_EQ(fields["version"], "3");
    EXPECT_EQ(fields["TIT2"], row.text);
    EXPECT_EQ(fields["TPE1"], "Artista " + row.text);
    EXPECT_EQ(fields["TALB"], "Álbum");
    EXPECT_EQ(fields["TRCK"], "7");
    EXPECT_EQ(fields["TYER"], "2024");
    EXPECT_EQ(fields["TCON"], "Samba");
    EXPECT_EQ(fields["COMM"], "Coment " + row.text);
    EXPECT_EQ(fields["TCOM"], row.text);
    EXPECT_EQ(fields["TCOP"], "(c) " + row.text);
    EXPECT_EQ(fields["TLAN"], "por");
    EXPECT_EQ(fields["WXXX"], "http://exemplo.com/ç");
    TID3v2 back;
    ASSERT_TRUE(back.LoadTag(path));
    const std::string after = ReadBytes(path);
    EXPECT_EQ(after.substr(static_cast<std::size_t>(back.TagSize())), kAudio);
  }
}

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
    WriteBytes(path, kAudio);
    const TProcessResult run =
        RunProcess({m_python, m_script, "write", path, row.version, row.encoding, row.text});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    TID3v2 tag;
    ASSERT_TRUE(tag.LoadTag(path));
    EXPECT_EQ(std::to_string(tag.VersionCode()), row.version);
    EXPECT_EQ(tag.Title(), row.text);
    EXPECT_EQ(tag.Artist(), "Artista " + row.text);
    EXPECT_EQ(tag.Album(), std::string(200, 'A'));
    EXPECT_EQ(tag.Track(), 5);
    EXPECT_EQ(tag.Year(), "2024");
    EXPECT_EQ(tag.Genre(), "Samba");
    EXPECT_EQ(tag.Comment(), "Coment " + row.text);
    EXPECT_EQ(tag.Link(), "http://exemplo.com/x");
    EXPECT_EQ(ReadBytes(path).substr(static_cast<std::size_t>(tag.TagSize())), kAudio);

    // Rewritten by the library, in the room mutagen left: the audio stays.
    tag.SetTitle("Nova " + row.text);
    ASSERT_TRUE(tag.StoreTag(path));
    EXPECT_EQ(MutagenRead(path)["TIT2"], "Nova " + row.text);
    EXPECT_EQ(ReadBytes(path).substr(static_cast<std::size_t>(tag.TagSize())), kAudio);
  }
}

// Tags other writers got wrong: read, written anew, and read by mutagen as one tag before the audio.
TEST_F(TMutagen, ReadsWhatTheLibraryWritesOverDamagedTags) {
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
    ASSERT_TRUE(tag.LoadTag(path));
    EXPECT_EQ(tag.Title(), row.titleRead);
    EXPECT_EQ(tag.Year(), "");
    tag.SetTitle("Nova");
    ASSERT_TRUE(tag.StoreTag(path));
    auto fields = MutagenRead(path);
    EXPECT_EQ(fields["TIT2"], "Nova");
    EXPECT_EQ(fields.count("TYER"), 0u);
    const std::string after = ReadBytes(path);
    EXPECT_EQ(after.find("ID3", 3), std::string::npos) << "a second tag after the first";
    const bool hadAudio =
        row.before.size() >= kAudio.size() && row.before.substr(row.before.size() - kAudio.size()) == kAudio;
    EXPECT_EQ(after.size() >= kAudio.size() && after.substr(after.size() - kAudio.size()) == kAudio,
              hadAudio);
  }
}
