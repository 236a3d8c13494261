// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "store/TagRegion.h"
#include "support/TempDir.h"
#include "tests/id3/TagBytes.h"

namespace {

// Three thousand 0x33 bytes stand between the tag region and any ID3v1 block, so every file in
// this test reads as region, then audio, then block, and the last check can compare all three
// parts.
const std::string kAudio(3000, '\x33');
// Both blocks are "TAG" plus 125 filler bytes, 128 in all. They differ only in the filler, so a
// test can tell which of the two ended up in the file.
const std::string kBlock = "TAG" + std::string(125, 'b');
const std::string kOtherBlock = "TAG" + std::string(125, 'o');

TEST(TagRegion, TheStartAndTheID3v1BlockGoBackInOneWrite) {
  const std::string current = Tag(3, Frame("TIT2", Latin("novo")), 100);
  // Only the title's four letters differ from `current`, so the region keeps its length and the
  // cases named "in place" use it.
  const std::string sameLength = Tag(3, Frame("TIT2", Latin("velh")), 100);
  const std::string longer = Tag(4, Frame4("TIT2", Bytes("\x03velho")), 5000);
  const std::string shorter = Tag(2, OldFrame("TT2", Latin("v")), 3);
  struct TCase {
    const char* what;
    std::string region;
    std::string oldBlock;   // the file's ID3v1 block now; empty: none
    const std::string* v1;  // what it is to be; null: left as it is
    std::string newBlock;
  };
  // A pointer to this empty string asks for the ID3v1 block to be cut off. A null `v1` leaves the
  // block as it is.
  const std::string cut;
  const std::vector<TCase> cases = {
      {"in place", sameLength, kBlock, nullptr, kBlock},
      {"in place, the block put over", sameLength, kBlock, &kOtherBlock, kOtherBlock},
      {"in place, the block cut off", sameLength, kBlock, &cut, ""},
      {"in place, a block appended", sameLength, "", &kOtherBlock, kOtherBlock},
      {"longer, rebuilt", longer, kBlock, nullptr, kBlock},
      {"longer, rebuilt with the block cut off", longer, kBlock, &cut, ""},
      {"shorter, rebuilt with a block appended", shorter, "", &kOtherBlock, kOtherBlock},
      {"no tag", "", kBlock, &kOtherBlock, kOtherBlock},
  };
  TTempDir dir;
  const std::string path = dir / "a.mp3";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case writes the whole file again, so no case depends on what an earlier one left.
    WriteBytes(path, current + kAudio + c.oldBlock);
    std::string region;
    std::string block;
    const TTagResults read = LoadTagRegion(path, region, &block);
    ASSERT_TRUE(read.v2.Succeeded());
    EXPECT_EQ(region, current);
    EXPECT_EQ(block, c.oldBlock);
    // The region just read goes back as what the file's start must still hold, beside the new
    // start `c.region`.
    const TTagResult put = PutTagRegion(path, region, c.region, c.v1);
    ASSERT_TRUE(put.Succeeded()) << put.error;
    // EXPECT_TRUE over == keeps gtest from printing kilobytes of bytes when the file differs.
    EXPECT_TRUE(ReadBytes(path) == c.region + kAudio + c.newBlock);
  }

  // From no tag to a tag; and a start that is no longer what was read is left alone.
  WriteBytes(path, kAudio);
  // An empty region read means the file has no tag yet, so `current` goes in before the audio.
  ASSERT_TRUE(PutTagRegion(path, "", current, nullptr).Succeeded());
  EXPECT_TRUE(ReadBytes(path) == current + kAudio);
  // `sameLength` matches the start in length only, and an empty string claims the file has no tag.
  // Both must fail with ESTALE and leave the file as it was, even though a block was asked for.
  for (const std::string& read : {sameLength, std::string()}) {
    const TTagResult stale = PutTagRegion(path, read, longer, &kBlock);
    EXPECT_EQ(stale.status, TTagStatus::WriteFailed);
    EXPECT_EQ(stale.error, ESTALE);
    EXPECT_TRUE(ReadBytes(path) == current + kAudio);
  }
}

}  // namespace
