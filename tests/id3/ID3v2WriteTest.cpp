// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "id3/ID3v1.h"
#include "id3/ID3v2.h"
#include "store/TagFile.h"
#include "support/NoShifts.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"
#include "tests/id3/TagBytes.h"

namespace {

// Tests the ID3v2 writer: the exact bytes Render produces, when StoreTag rewrites a tag in place
// and when it rebuilds the file, round trips through LoadTag, and that refused or failed writes
// leave files and folders as they were. Each case writes a file with WriteBytes, stores a TID3v2,
// then checks the result with ReadBytes and a fresh TID3v2. kAudio is the audio after the tag:
// 1000 bytes whose values step by 7, so a shift or loss of bytes shows in a byte-for-byte
// comparison.
const std::string kAudio = [] {
  std::string audio;
  for (int i = 0; i < 1000; ++i) {
    audio += static_cast<char>(i * 7 + 3);
  }
  return audio;
}();

// Sorted, so the result compares against a literal list no matter what order the directory is read
// in; this is how the tests see stray temporary files.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Returns only the permission bits (07777), so regular-file type bits do not enter the comparison;
// a failed stat leaves the zeroed struct and gives 0.
unsigned FileMode(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Sets every user field from fixed texts with non-ASCII letters plus `suffix`; track, year and
// language stay fixed, and the link's text never takes the suffix.
void SetAll(TID3v2& tag, std::string_view suffix) {
  const std::string s(suffix);
  tag.SetTitle("Título" + s);
  tag.SetArtist("Artista" + s);
  tag.SetAlbum("Álbum" + s);
  tag.SetTrack(12);
  tag.SetYear("2024");
  tag.SetGenre("Samba" + s);
  tag.SetComment("Comentário" + s);
  tag.SetComposer("Compositor" + s);
  tag.SetEncoder("Codificador" + s);
  tag.SetRights("Direitos" + s);
  tag.SetLanguage("por");
  tag.SetLink("http://exemplo.com.br/ç");
}

// Compares field by field through UserFieldNames, naming the field on a mismatch.
void ExpectSame(const TID3v2& a, const TID3v2& b) {
  for (const std::string& field : UserFieldNames()) {
    EXPECT_EQ(FieldOf(a, field), FieldOf(b, field)) << field;
  }
}

}  // namespace

TEST(ID3v2Write, FrameBytes) {
  struct {
    const char* name;
    void (*set)(TID3v2&);
    std::string frames;
  } const rows[] = {
      {"track 7", [](TID3v2& t) { t.SetTrack(7); },
       Bytes({"TRCK\0\0\0\x02\0\0\0"
              "7",
              12})},
      {"comment", [](TID3v2& t) { t.SetComment("Nice"); }, Bytes({"COMM\0\0\0\x09\0\0\0eng\0Nice", 19})},
      {"link", [](TID3v2& t) { t.SetLink("http://a"); }, Bytes({"WXXX\0\0\0\x0A\0\0\0\0http://a", 20})},
      {"link outside Windows-1252", [](TID3v2& t) { t.SetLink("http://日"); },
       Bytes({"WXXX\0\0\0\x0A\0\0\0\0http://?", 20})},
      {"ISO-8859-1 title", [](TID3v2& t) { t.SetTitle("Canção ÿ"); },
       Bytes({"TIT2\0\0\0\x09\0\0\0Can\xE7\xE3o \xFF", 19})},
      // Windows-1252's 0x80-0x9F are C1 controls to every ISO-8859-1 reader: UTF-16 instead.
      {"Windows-1252 title", [](TID3v2& t) { t.SetTitle("a€"); },
       Bytes({"TIT2\0\0\0\x07\0\0\x01\xFF\xFE"
              "a\0\xAC\x20",
              17})},
      {"Windows-1252 comment", [](TID3v2& t) { t.SetComment("“x”"); },
       Bytes({"COMM\0\0\0\x0E\0\0\x01"
              "eng\0\0\xFF\xFE\x1C\x20x\0\x1D\x20",
              24})},
      {"link with a Windows-1252 character", [](TID3v2& t) { t.SetLink("http://a–"); },
       Bytes({"WXXX\0\0\0\x0B\0\0\0\0http://a?", 21})},
      {"UTF-16 title", [](TID3v2& t) { t.SetTitle("日😀"); },
       Bytes({"TIT2\0\0\0\x09\0\0\x01\xFF\xFE\xE5\x65\x3D\xD8\x00\xDE", 19})},
      {"UTF-16 comment", [](TID3v2& t) { t.SetComment("日"); },
       Bytes({"COMM\0\0\0\x0A\0\0\x01"
              "eng\0\0\xFF\xFE\xE5\x65",
              20})},
      {"slot order",
       [](TID3v2& t) {
         // Set out of order on purpose: the frames still come out as TIT2, TRCK, TYER.
         t.SetYear("1999");
         t.SetTitle("T");
         t.SetTrack(1);
       },
       Bytes({"TIT2\0\0\0\x02\0\0\0T"
              "TRCK\0\0\0\x02\0\0\0"
              "1"
              "TYER\0\0\0\x05\0\0\0"
              "1999",
              40})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TID3v2 tag;
    row.set(tag);
    // Asking for 200 bytes gives a 10-byte header, the frames, and zero padding that fills the
    // other 190 - frames bytes.
    const std::string rendered = tag.Render(200);
    ASSERT_EQ(rendered.size(), 200u);
    EXPECT_EQ(rendered.substr(0, 10), Bytes({"ID3\x03\0\0\0\0\x01\x3E", 10}));
    EXPECT_EQ(rendered.substr(10, row.frames.size()), row.frames);
    EXPECT_EQ(rendered.substr(10 + row.frames.size()), std::string(190 - row.frames.size(), '\0'));
  }
  // Frames larger than the size asked for: the tag declares its true size.
  TID3v2 big;
  // 5000 bytes of comment cannot fit in 4096, so no padding is added and the size is 10 header +
  // 11 (frame header and encoding) + 4 ("eng" and the description's terminator) + 5000.
  big.SetComment(std::string(5000, 'c'));
  const std::string rendered = big.Render(4096);
  EXPECT_EQ(rendered.size(), 10u + 11u + 4u + 5000u);
  TID3v2 back;
  back.Parse(rendered, static_cast<std::int64_t>(rendered.size()));
  EXPECT_EQ(back.TagSize(), static_cast<std::int32_t>(rendered.size()));
  // Parsing keeps only the first 495 characters of the comment, while TagSize still covers every
  // rendered byte.
  EXPECT_EQ(back.Comment(), std::string(495, 'c'));
}

// Tag(version, frames, padding) builds a tag of 10 + frames + padding bytes. A tag is reused in
// place, at its old size, when the new frames fit inside it; otherwise the file is rebuilt with a
// 4096-byte tag. For example, "20-byte tag too small" has 10 bytes of body, while TIT2 "Song"
// needs 10 + 1 + 4 = 15, so it gets 4096. A version 2 tag of 10 + 10 (6-byte old frame header +
// encoding + "Old") + 90 = 110 bytes is overwritten at 110 as version 3.
TEST(ID3v2Write, InPlaceOrRebuilt) {
  const TNoShifts rebuilt;  // the layout of a rebuilt file
  TTempDir dir;
  const std::string path = dir / "Canção.mp3";
  TID3v2 tag;
  tag.SetTitle("Song");
  struct {
    const char* name;
    std::string before;
    // The footer row takes 134 = 10 + 14 (frame) + 100 padding + the 10-byte "3DI" footer, so the
    // footer's bytes are overwritten along with the tag.
    std::size_t tagAfter;  // size of the new tag
    std::string rest;      // what follows it
  } const rows[] = {
      {"no tag", kAudio, 4096, kAudio},
      {"2048-byte tag in place", Tag(3, Frame("TIT2", Latin("Old")), 2038 - 14) + kAudio, 2048, kAudio},
      {"8192-byte tag in place", Tag(4, "", 8182) + kAudio, 8192, kAudio},
      {"20-byte tag too small", Tag(3, "", 10) + kAudio, 4096, kAudio},
      {"footer covered by padding",
       Tag(4, Frame4("TIT2", Latin("Old")), 100, 0x10) + "3DI" + std::string(7, '\0') + kAudio, 134, kAudio},
      {"tag alone", Tag(3, "", 2038), 2048, ""},
      {"version 2 tag overwritten", Tag(2, OldFrame("TT2", Latin("Old")), 90), 110, ""},
      {"size past the file's end", Tag(3, "", 5000).substr(0, 600), 4096, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(path, row.before);
    ASSERT_TRUE(tag.StoreTag(path));
    const std::string after = ReadBytes(path);
    ASSERT_EQ(after.size(), row.tagAfter + row.rest.size());
    // The new tag must be exactly what Render gives for the size kept, padding included.
    EXPECT_EQ(after.substr(0, row.tagAfter), tag.Render(static_cast<std::int32_t>(row.tagAfter)));
    EXPECT_EQ(after.substr(row.tagAfter), row.rest);
    TID3v2 back;
    ASSERT_TRUE(back.LoadTag(path));
    EXPECT_EQ(back.VersionCode(), 3);
    EXPECT_EQ(back.TagSize(), static_cast<std::int32_t>(row.tagAfter));
    EXPECT_EQ(back.Title(), "Song");
  }
  // After every write, only the song itself is left in the folder: no temporary or backup file
  // remains.
  EXPECT_EQ(FolderEntries(dir.Str()), std::vector<std::string>{"Canção.mp3"});
  WriteBytes(path, kAudio);
  ASSERT_TRUE(tag.StoreTag(path));
  // A file without a tag is rebuilt with the 4096-byte default, which shows in the header's size
  // field.
  EXPECT_EQ(ReadBytes(path).substr(0, 10), Bytes({"ID3\x03\0\0\0\0\x1F\x76", 10}));
}

// Tag(3, "", 3000) leaves room for every field, so those rows take the in-place path, while kAudio
// alone forces a rebuild.
TEST(ID3v2Write, RoundTrips) {
  TTempDir dir;
  struct {
    const char* name;
    std::string suffix;
    std::string before;
  } const rows[] = {
      {"Windows-1252, rebuilt", " ç€", kAudio},
      {"UTF-16, rebuilt", " 日本 😀", kAudio},
      {"Windows-1252, in place", " ç€", Tag(3, "", 3000) + kAudio},
      {"UTF-16, in place", " Ελληνικά", Tag(3, "", 3000) + kAudio},
      {"zero byte inside", std::string("a\0b", 3), kAudio},
      {"frames over 4096 bytes", std::string(3000, 'x') + "日", kAudio},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir / "song.mp3";
    WriteBytes(path, row.before);
    TID3v2 tag;
    SetAll(tag, row.suffix);
    ASSERT_TRUE(tag.StoreTag(path));
    TID3v2 back;
    ASSERT_TRUE(back.LoadTag(path));
    EXPECT_TRUE(back.Present());
    // The 3000-character suffix passes the reader's length limit, so only the first 100 characters
    // of the title are compared.
    if (row.suffix.size() < 400) {
      ExpectSame(tag, back);
    } else {
      EXPECT_EQ(back.Title().substr(0, 100), tag.Title().substr(0, 100));
    }
    const std::string after = ReadBytes(path);
    // Whatever the path, the audio follows the tag's end, as given by the reader's TagSize, byte
    // for byte.
    EXPECT_EQ(after.substr(static_cast<std::size_t>(back.TagSize())), kAudio);
  }
}

// What a write leaves is known without rendering the tag: each field reads back from the rendered
// bytes as WrittenFieldText says, also where the text changes on the way.
TEST(ID3v2Write, WrittenFieldTextIsWhatTheRenderedTagReads) {
  // Each "ç" is two bytes of UTF-8 but one byte in ISO-8859-1; the 497 bytes of content are that
  // one byte per character plus the encoding byte.
  std::string latin1Near;  // 496 ISO-8859-1 characters: 992 bytes of UTF-8, 497 of content
  for (int i = 0; i < 496; ++i) {
    latin1Near += "ç";
  }
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"accents and UTF-16", " ç€ 日本 😀"},
      {"only ISO-8859-1", "Canção de Ninar ÿ ¡ «"},
      {"zero byte inside", std::string("a\0b", 3)},
      {"parentheses (a genre's number)", " (17)Rock (ao vivo)"},
      {"past the reader's limit", std::string(600, 'x') + "ção"},
      {"UTF-16 past the limit", std::string(300, 'x') + "日本"},
      {"ISO-8859-1 up to the limit", latin1Near},
      {"ISO-8859-1 one past the limit", latin1Near + "çç"},
      {"ASCII at the limit", std::string(499, 'x')},
      {"blanks before and after", " \t espaços \t "},
      {"a control character inside", "a\x01b\x7F"},
      {"C1 control (U+0085)", "a\xC2\x85"},
      {"what reads as a byte-order mark", "ÿþ"},
      {"the other byte-order mark", "þÿ"},
      {"a genre's number alone", "(17)"},
      {"empty", ""},
  };
  for (const auto& [name, text] : rows) {
    SCOPED_TRACE(name);
    // Every field ending in the text, then every field exactly the text.
    for (const bool whole : {false, true}) {
      TID3v2 tag;
      if (whole) {
        // Sets every field from TagFields to the same text, including the track and year, which
        // SetAll fixes.
        for (const TTagFieldRow& row : TagFields) {
          tag.SetFieldText(row.field, text);
        }
      } else if (!text.empty()) {
        SetAll(tag, text);
        tag.SetLink("http://exemplo.com.br/" + text);
        tag.SetYear("2024" + text);
      }
      // A size of 0 is below what any frames need, so the tag takes only its true size, as in the
      // oversize case of FrameBytes.
      const std::string bytes = tag.Render(0);
      TID3v2 back;
      ASSERT_TRUE(back.Parse(bytes, static_cast<std::int64_t>(bytes.size())));
      for (const TTagFieldRow& row : TagFields) {
        // WrittenFieldText has to predict, without rendering, the truncation, encoding fallback,
        // or "?" substitution that the parsed tag shows.
        EXPECT_EQ(tag.WrittenFieldText(row.field), back.FieldText(row.field))
            << row.cliName << " whole " << whole;
      }
    }
  }
}

// A file named after the song plus "~" already exists, and the rebuild must neither use it nor
// overwrite it.
TEST(ID3v2Write, RebuildKeepsUserFilesAndModes) {
  TTempDir dir;
  const std::string path = dir / "Música.mp3";
  const std::string userTilde = path + "~";
  WriteBytes(path, kAudio);
  WriteBytes(userTilde, "user's own file");
  // Read-only for the owner: the store still succeeds, and the rebuilt file comes out as 0640 (the
  // read bits kept, the owner's write bit added).
  chmod(path.c_str(), 0440);
  TID3v2 tag;
  tag.SetTitle("X");
  ASSERT_TRUE(tag.StoreTag(path));
  EXPECT_EQ(ReadBytes(userTilde), "user's own file");
  EXPECT_EQ(FileMode(path), 0640u);
  EXPECT_EQ(FolderEntries(dir.Str()), (std::vector<std::string>{"Música.mp3", "Música.mp3~"}));

  // A symbolic link stays a link; the file it points to is rebuilt.
  const std::string link = dir / "link.mp3";
  ASSERT_EQ(symlink("Música.mp3", link.c_str()), 0);
  // 5000 characters cannot fit the existing 4096-byte tag, so this store rebuilds the file behind
  // the link.
  tag.SetTitle(std::string(5000, 'y'));
  ASSERT_TRUE(tag.StoreTag(link));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  TID3v2 back;
  ASSERT_TRUE(back.LoadTag(path));
  // The reader keeps 499 characters of a title.
  EXPECT_EQ(back.Title(), std::string(499, 'y'));
  EXPECT_EQ(ReadBytes(path).substr(static_cast<std::size_t>(back.TagSize())), kAudio);
}

TEST(ID3v2Write, FilesThatAreNotWritten) {
  TTempDir dir;
  mkfifo((dir / "fifo").c_str(), 0644);
  mkdir((dir / "folder").c_str(), 0755);
  WriteBytes(dir / "nine", "123456789");
  TID3v2 tag;
  tag.SetTitle("X");
  // None of these is a regular file that can be tagged: one does not exist, one is a pipe, one a
  // folder, one a device, and one has only 9 bytes. Each store fails.
  for (const std::string& path :
       {dir / "missing", dir / "fifo", dir / "folder", dir / "nine", std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(tag.StoreTag(path));
  }
  // A failed store must not create the missing file.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  EXPECT_EQ(ReadBytes(dir / "nine"), "123456789");
  // Nothing is added to the folder: no temporary file is left behind by any refusal.
  EXPECT_EQ(FolderEntries(dir.Str()), (std::vector<std::string>{"fifo", "folder", "nine"}));
}

// A rebuild that fails halfway (the file system fills up) leaves the original byte for byte and
// no temporary file.
TEST(ID3v2Write, FullFileSystemLeavesTheOriginal) {
  TTempDir dir;
  const std::string mnt = dir / "mnt";
  mkdir(mnt.c_str(), 0755);
  // A 64 KiB tmpfs. The 40,000-byte song plus a rebuilt copy of 4096 + 40,000 bytes cannot fit, so
  // the rebuild runs out of space partway.
  TTmpfsMount mount(mnt, "64k");
  if (!mount.Mounted()) {
    // Mounting needs privileges the test run may lack; the case is skipped then, not failed.
    GTEST_SKIP() << mount.SkipReason() << "; full-disk case not run";
  }
  std::string big;
  for (int i = 0; i < 40; ++i) {
    big += kAudio;
  }
  const std::string path = mnt + "/song.mp3";
  WriteBytes(path, big);
  TID3v2 tag;
  tag.SetTitle("X");
  EXPECT_FALSE(tag.StoreTag(path));
  EXPECT_EQ(ReadBytes(path), big);
  EXPECT_EQ(FolderEntries(mnt), std::vector<std::string>{"song.mp3"});
}

// A header that claims more than it holds: the footer bit where no "3DI" footer is, or a size
// past the end of the file or into its ID3v1 block. The audio and the ID3v1 block after the tag's
// real end come through every write byte for byte.
TEST(ID3v2Write, DamagedExtentsNeverTouchTheAudioOrTheV1Block) {
  TTempDir dir;
  const std::string path = dir / "Música.mp3";
  TID3v1 v1Block;
  v1Block.SetTitle("Bloco");
  const std::string oldBlock = [] {
    TID3v1 old;
    old.SetTitle("Antigo");
    return old.Render();
  }();
  const std::string titled = Frame("TIT2", Latin("Old"));
  const std::string titled4 = Frame4("TIT2", Latin("Old"));
  // A tag whose size claims `past` bytes more than its bytes that are in the file.
  const auto cut = [&titled](std::size_t past) {
    const std::string whole = Tag(3, titled, 300);
    return whole.substr(0, whole.size() - past);
  };
  struct TRow {
    const char* name;
    std::string before;
    // In the old-v1 rows, the "audio" is the old block itself. For example, cut(129) keeps 195
    // bytes, and with the 128-byte block the file is 323 bytes, so the claimed end lies 1 byte
    // past the file and the block still has to survive.
    std::string audio;  // what follows the tag's real end
    bool withV1;        // the write sets an ID3v1 tag too
  };
  const TRow rows[] = {
      {"v2.3 footer bit, in place", Tag(3, titled, 100, 0x10) + kAudio, kAudio, false},
      {"v2.3 footer bit, rebuilt", Tag(3, "", 5, 0x10) + kAudio, kAudio, false},
      {"v2.2 footer bit, in place", Tag(2, OldFrame("TT2", Latin("Old")), 100, 0x10) + kAudio, kAudio, false},
      {"v2.4 footer bit without 3DI, in place", Tag(4, titled4, 100, 0x10) + kAudio, kAudio, false},
      {"v2.4 footer bit without 3DI, rebuilt", Tag(4, "", 5, 0x10) + kAudio, kAudio, false},
      {"v2.4 footer bit without 3DI, with v1", Tag(4, titled4, 100, 0x10) + kAudio, kAudio, true},
      {"v2.4 real footer", Tag(4, titled4, 100, 0x10) + "3DI" + std::string(7, '\0') + kAudio, kAudio, false},
      {"1 byte past the end", cut(1), "", false},
      {"10 bytes past the end", cut(10), "", false},
      {"127 bytes past the end", cut(127), "", false},
      {"1 byte past the end, v1 appended", cut(1), "", true},
      {"127 bytes past the end, v1 appended", cut(127), "", true},
      {"into an old v1 block by 1", cut(129) + oldBlock, oldBlock, false},
      {"into an old v1 block by 127", cut(255) + oldBlock, oldBlock, false},
      {"into an old v1 block, v1 rewritten", cut(200) + oldBlock, "", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(path, row.before);
    TID3v2 tag;
    tag.SetTitle("Song");
    // StoreTags writes the ID3v1 block only when one is passed; these rows check only the v2
    // result.
    const TTagResults results = StoreTags(path, row.withV1 ? &v1Block : nullptr, &tag);
    ASSERT_TRUE(results.v2.Succeeded());
    TID3v2 back;
    ASSERT_TRUE(back.LoadTag(path));
    EXPECT_EQ(back.Title(), "Song");
    const std::string after = ReadBytes(path);
    const auto tagSize = static_cast<std::size_t>(back.TagSize());
    ASSERT_LE(tagSize, after.size());
    // What must follow the new tag's end: the real audio, then the new v1 block when one was
    // written.
    std::string expected = row.audio;
    if (row.withV1) {
      expected += v1Block.Render();
    }
    EXPECT_EQ(after.substr(tagSize), expected);
    // Searching from offset 3 skips the new tag's own "ID3"; a hit means an old header was left
    // behind in the audio.
    EXPECT_EQ(after.find("ID3", 3), std::string::npos) << "a second tag inside the audio";
  }
}
