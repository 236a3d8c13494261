// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "id3/ID3v1.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"

namespace {

// A block with the given fields as raw bytes; bytes 125 and 126 set by the caller when needed.
std::string Block(std::string_view title, std::string_view comment, char b125 = 0, char b126 = 0,
                  char genre = 17) {
  // A zero-filled 128-byte block starting with TAG; each replace swaps exactly as many bytes as it
  // writes, so the size stays 128 while title and comment fit 30 bytes, and b125 and b126 then
  // overwrite the comment's last two bytes.
  std::string block(128, '\0');
  block.replace(0, 3, "TAG");
  block.replace(3, title.size(), title);
  block.replace(97, comment.size(), comment);
  block[125] = b125;
  block[126] = b126;
  block[127] = genre;
  return block;
}

// 300 bytes of 0x55, none spelling TAG, so a file of these alone holds no block.
const std::string kAudio(300, '\x55');

// Only the permission bits, masked with 07777, as a decimal string: 0444 gives "292", which the
// tests compare with std::to_string(0444). A failed stat leaves info zeroed and gives "0".
std::string FileMode(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return std::to_string(info.st_mode & 07777);
}

}  // namespace

// Entries sampled from the first to index 147, the highest checked here.
TEST(ID3v1, GenreTable) {
  EXPECT_EQ(GenreNames[0], "Blues");
  EXPECT_EQ(GenreNames[17], "Rock");
  EXPECT_EQ(GenreNames[92], "Progessive Rock");
  EXPECT_EQ(GenreNames[123], "A capella");
  EXPECT_EQ(GenreNames[147], "Synthpop");
}

// Each row sets bytes 125 and 126 of a block whose comment fills 97 to 124. Zero then zero, or
// space then space, reads as version code 1 and track 0; zero or space then a different byte reads
// as code 2 with that byte as the track (0x20 is 32, 'x' is 120, zero is 0). Two letters read as
// the end of a 30-byte comment.
TEST(ID3v1, ParseVersionAndTrackFromBytes125And126) {
  const std::string comment30 = "abcdefghijklmnopqrstuvwxyzABCD";
  struct {
    const char* name;
    char b125, b126;
    int version, track;
    std::string comment;
  } const rows[] = {
      {"zero zero", 0, 0, 1, 0, "abcdefghijklmnopqrstuvwxyzAB"},
      {"zero 7", 0, 7, 2, 7, "abcdefghijklmnopqrstuvwxyzAB"},
      {"zero space", 0, 0x20, 2, 32, "abcdefghijklmnopqrstuvwxyzAB"},
      {"space x", 0x20, 'x', 2, 120, "abcdefghijklmnopqrstuvwxyzAB"},
      {"space space", 0x20, 0x20, 1, 0, "abcdefghijklmnopqrstuvwxyzAB"},
      {"space zero", 0x20, 0, 2, 0, "abcdefghijklmnopqrstuvwxyzAB"},
      {"two letters", 'C', 'D', 1, 0, comment30},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TID3v1 tag;
    ASSERT_TRUE(tag.Parse(Block("T", comment30.substr(0, 28), row.b125, row.b126)));
    EXPECT_TRUE(tag.Present());
    EXPECT_EQ(tag.VersionCode(), row.version);
    EXPECT_EQ(tag.Track(), row.track);
    // Only the letters row carries comment text in bytes 125 and 126; every other row reads back
    // the 28 bytes written.
    if (row.b125 == 'C') {
      EXPECT_EQ(tag.Comment(), row.comment);
    } else {
      EXPECT_EQ(tag.Comment(), comment30.substr(0, 28));
    }
    EXPECT_EQ(tag.GenreCode(), 17);
  }
}

// Trailing zeros and spaces are dropped, while zeros inside and leading spaces stay. The bytes E7
// E3 80, taken as Windows-1252, come back as UTF-8 text. A marker in any other letter case still
// parses, but as no block, with genre 255 and version code 1.
TEST(ID3v1, ParseFieldsAndMarker) {
  struct {
    const char* name;
    std::string block;
    bool present;
    std::string title;
  } const rows[] = {
      {"zeros after", Block("ABC", ""), true, "ABC"},
      {"spaces after", Block("ABC" + std::string(27, ' '), ""), true, "ABC"},
      {"zero inside stays", Block(std::string("A\0B", 3), ""), true, std::string("A\0B", 3)},
      {"leading spaces stay", Block("  A", ""), true, "  A"},
      {"Windows-1252 read as UTF-8", Block("Can\xE7\xE3o \x80", ""), true, "Canção €"},
      {"lower-case marker", "tag" + Block("ABC", "").substr(3), false, ""},
      {"mixed-case marker", "TaG" + Block("ABC", "").substr(3), false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TID3v1 tag;
    EXPECT_TRUE(tag.Parse(row.block));
    EXPECT_EQ(tag.Present(), row.present);
    EXPECT_EQ(tag.Title(), row.title);
    if (!row.present) {
      EXPECT_EQ(tag.GenreCode(), 255);
      EXPECT_EQ(tag.VersionCode(), 1);
    }
  }
  TID3v1 tag;
  // One byte short of 128: Parse refuses it and Present stays false.
  EXPECT_FALSE(tag.Parse(Block("A", "").substr(1)));
  EXPECT_FALSE(tag.Present());
}

// Trim then cut: trailing spaces go first, then the text is cut to 30 Windows-1252 bytes, so
// spaces the cut leaves at the end stay. Each of the ten accented letters takes one byte, so 20
// plus 10 fills 30 and the euro sign and x are dropped. A character with no Windows-1252 byte
// becomes one '?'.
TEST(ID3v1, SettersTrimThenCutWindows1252Bytes) {
  struct {
    const char* name;
    std::string in;
    std::string out;
  } const rows[] = {
      {"35 letters keep 30", std::string(35, 'a'), std::string(30, 'a')},
      {"trailing spaces", "Hello   ", "Hello"},
      {"spaces inside a long text stay", "ABC" + std::string(27, ' ') + "DEF", "ABC" + std::string(27, ' ')},
      {"non-ASCII counts Windows-1252 bytes", std::string(20, 'a') + "çãõáéíóúüñ€x",
       std::string(20, 'a') + "çãõáéíóúüñ"},
      {"character without a byte becomes ?", "日本 ok", "?? ok"},
      {"invalid UTF-8 taken as Windows-1252", "Can\xE7\xE3o", "Canção"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TID3v1 tag;
    tag.SetTitle(row.in);
    EXPECT_EQ(tag.Title(), row.out);
  }
  TID3v1 tag;
  // The year keeps four bytes: "20245" becomes "2024".
  tag.SetYear("20245");
  EXPECT_EQ(tag.Year(), "2024");
}

TEST(ID3v1, RenderLayout) {
  TID3v1 tag;
  tag.SetTitle("Canção");
  tag.SetComment(std::string(30, 'c'));
  tag.SetTrack(5);
  // The two accented letters render as the single bytes E7 and E3; the 30-byte comment is cut to
  // 28 because a track is set, then come zero at 125, track 5 at 126, and 255 for the unset genre.
  const std::string block = tag.Render();
  ASSERT_EQ(block.size(), 128u);
  EXPECT_EQ(block.substr(0, 9), "TAGCan\xE7\xE3o");
  EXPECT_EQ(block.substr(97, 28), std::string(28, 'c'));
  EXPECT_EQ(block[125], '\0');
  EXPECT_EQ(block[126], '\x05');
  EXPECT_EQ(static_cast<unsigned char>(block[127]), 255);

  TID3v1 back;
  back.Parse(block);
  EXPECT_EQ(back.VersionCode(), 2);
  EXPECT_EQ(back.Track(), 5);
  EXPECT_EQ(back.Comment(), std::string(28, 'c'));

  // Track 0 and a comment whose 29th byte is a space: read back as version 1.1.
  tag.SetTrack(0);
  // 28 c's, a space, then x: the 30 bytes fill 97 to 126, so byte 125 is a space and 126 is 'x',
  // read as track 120.
  tag.SetComment(std::string(28, 'c') + " x");
  back.Parse(tag.Render());
  EXPECT_EQ(back.VersionCode(), 2);
  EXPECT_EQ(back.Track(), 'x');
}

// Each path is one where no block can be read or written: under 128 bytes, empty, missing, a FIFO,
// a directory, /dev/null. All three calls fail, and LoadTag clears the title set before it.
TEST(ID3v1, FilesThatGetNoTag) {
  TTempDir dir;
  const std::string shortFile = dir / "short.mp3";
  const std::string empty = dir / "empty.mp3";
  WriteBytes(shortFile, std::string(127, 'x'));
  WriteBytes(empty, "");
  // Read-only, so the mode check below shows that a failed store leaves the mode as it was.
  chmod(shortFile.c_str(), 0444);
  mkfifo((dir / "fifo").c_str(), 0644);
  mkdir((dir / "folder").c_str(), 0755);
  for (const std::string& path :
       {shortFile, empty, dir / "missing.mp3", dir / "fifo", dir / "folder", std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    TID3v1 tag;
    tag.SetTitle("x");
    EXPECT_FALSE(tag.LoadTag(path));
    EXPECT_EQ(tag.Title(), "");
    EXPECT_FALSE(tag.StoreTag(path));
    EXPECT_FALSE(tag.StripTag(path));
  }
  // None of the failures changed a file, and the missing one was not created.
  EXPECT_EQ(ReadBytes(shortFile), std::string(127, 'x'));
  EXPECT_EQ(FileMode(shortFile), std::to_string(0444));
  EXPECT_EQ(ReadBytes(empty), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.mp3"));
}

TEST(ID3v1, StoreAppendsOrOverwritesInPlace) {
  TTempDir dir;
  const std::string path = dir / "Canção.mp3";
  WriteBytes(path, kAudio);
  TID3v1 tag;
  // A file with no block loads as true with Present false, and stripping it leaves every byte.
  EXPECT_TRUE(tag.LoadTag(path));
  EXPECT_FALSE(tag.Present());
  EXPECT_TRUE(tag.StripTag(path));
  EXPECT_EQ(ReadBytes(path), kAudio);

  tag.SetTitle("Primeira");
  tag.SetGenreCode(17);
  ASSERT_TRUE(tag.StoreTag(path));
  // With no block at the end, StoreTag appends the 128 rendered bytes.
  EXPECT_EQ(ReadBytes(path), kAudio + tag.Render());

  // Two blocks: only the last is replaced, the length stays.
  const std::string older = Block("Older", "");
  // Only the last 128 bytes count as the file's block, so older stays where it is.
  WriteBytes(path, kAudio + older + tag.Render());
  TID3v1 other;
  other.SetTitle("Segunda");
  other.SetArtist("Intérprete");
  other.SetTrack(3);
  ASSERT_TRUE(other.StoreTag(path));
  // Byte-identical to cutting the old block off and appending the new one.
  EXPECT_EQ(ReadBytes(path), kAudio + older + other.Render());

  TID3v1 back;
  ASSERT_TRUE(back.LoadTag(path));
  EXPECT_TRUE(back.Present());
  EXPECT_EQ(back.Title(), "Segunda");
  EXPECT_EQ(back.Artist(), "Intérprete");
  EXPECT_EQ(back.Track(), 3);
  // other never set a genre, so 255 was stored and reads back.
  EXPECT_EQ(back.GenreCode(), 255);

  EXPECT_TRUE(back.StripTag(path));
  // StripTag removes only the last block, leaving older at the end.
  EXPECT_EQ(ReadBytes(path), kAudio + older);
}

TEST(ID3v1, BlockAloneAndReadOnlyFile) {
  TTempDir dir;
  const std::string path = dir / "alone.mp3";
  // A file that is nothing but a block, made read-only before the store.
  WriteBytes(path, Block("Old", ""));
  chmod(path.c_str(), 0444);
  TID3v1 tag;
  tag.SetTitle("New");
  ASSERT_TRUE(tag.StoreTag(path));
  EXPECT_EQ(ReadBytes(path), tag.Render());
  EXPECT_EQ(FileMode(path), std::to_string(0644));  // made writable by its owner only
  chmod(path.c_str(), 0440);
  EXPECT_TRUE(tag.StripTag(path));
  EXPECT_EQ(ReadBytes(path), "");
  // Stripping from 0440 adds only the owner's write bit, giving 0640; the file is empty since it
  // was only a block.
  EXPECT_EQ(FileMode(path), std::to_string(0640));
}

TEST(ID3v1, SymbolicLinkIsFollowed) {
  TTempDir dir;
  const std::string target = dir / "real.mp3";
  const std::string link = dir / "link.mp3";
  WriteBytes(target, kAudio);
  // ASSERT stops the test where a symbolic link cannot be made.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  TID3v1 tag;
  tag.SetTitle("Link");
  ASSERT_TRUE(tag.StoreTag(link));
  // The link is still a link; the block went to the end of its target.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadBytes(target), kAudio + tag.Render());
}

// A full file system: a file with a block still gets its new block (in place needs no room);
// a file without one is left as it was.
TEST(ID3v1, FullFileSystemNeverLeavesAFileWithoutItsTag) {
  TTempDir dir;
  const std::string mnt = dir / "mnt";
  mkdir(mnt.c_str(), 0755);
  // A 64 KiB tmpfs; the test is skipped where it cannot be mounted.
  TTmpfsMount mount(mnt, "64k");
  if (!mount.Mounted()) {
    GTEST_SKIP() << mount.SkipReason() << "; full-disk case not run";
  }
  const std::string tagged = mnt + "/tagged.mp3";
  const std::string bare = mnt + "/bare.mp3";
  // tagged ends in a block, so a new one can overwrite its last 128 bytes; bare has none and would
  // need 128 more bytes.
  WriteBytes(tagged, std::string(4096, 'a') + Block("Old", ""));
  WriteBytes(bare, std::string(8192, 'b'));
  {
    std::ofstream filler(mnt + "/filler", std::ios::binary);
    const std::string chunk(4096, 'f');
    // Writes 4096-byte chunks until one fails, leaving the file system full.
    while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
    }
  }
  TID3v1 tag;
  tag.SetTitle("New");
  EXPECT_TRUE(tag.StoreTag(tagged));
  // The old block was overwritten in place, so the length stays at 4096 + 128.
  EXPECT_EQ(ReadBytes(tagged), std::string(4096, 'a') + tag.Render());
  EXPECT_FALSE(tag.StoreTag(bare));
  // The failed append leaves bare byte for byte as it was.
  EXPECT_EQ(ReadBytes(bare), std::string(8192, 'b'));
}
