// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "id3/ID3v2Frames.h"
#include "id3/OwnedFrames.h"
#include "id3/TagImage.h"
#include "tests/id3/TagBytes.h"

namespace {

// APIC content: encoding 0, "image/jpeg", a terminator, picture type 3 and an empty description
// make 14 bytes. Filler then runs up to `size`; a size below 14 still gives those 14 bytes.
std::string Picture(std::size_t size) {
  std::string picture("\0image/jpeg\0\x03\0", 14);
  for (std::size_t i = 0; picture.size() < size; ++i) {
    picture += static_cast<char>(i * 31 % 253);
  }
  return picture;
}

// A comment in language eng described "iTunNORM". Because it has a description, it is kept rather
// than taken as the comment field.
const std::string kNorm = std::string("\0eng", 4) + "iTunNORM" + '\0' + std::string(90, '4');

// Old tags of every version, with frames a write keeps, converts and drops.
struct TOldTag {
  const char* what;
  std::string tag;
};

// Tags of versions 3, 4 and 2, plus an empty file. Each mixes the fields' frames with pictures,
// described comments, user text and people lists.
std::vector<TOldTag> OldTags() {
  return {
      {"v2.3 of iTunes", Tag(3,
                             Frame("TIT2", Latin("Velho")) + Frame("APIC", Picture(5000)) +
                                 Frame("COMM", kNorm) + Frame("COMM", Bytes(std::string("\0eng\0nota", 9))) +
                                 Frame("TXXX", Bytes(std::string("\0k\0v", 4))) +
                                 Frame("TDAT", Latin("0105")) + Frame("TYER", Latin("1999")),
                             300)},
      {"v2.4 with a recording time and people",
       Tag(4,
           Frame4("TDRC", Bytes("\x03"
                                "2001-02-03T04:05")) +
               Frame4("TIPL", Bytes(std::string("\x03"
                                                "a\0b",
                                                5) +
                                    std::string(700, 'p'))) +
               Frame4("APIC", Picture(3000)) + Frame4("TIT2", Bytes("\x03Velho")),
           40)},
      {"v2.2 with a picture",
       Tag(2,
           OldFrame("TT2", Latin("Velho")) +
               OldFrame("PIC", Bytes(std::string("\0JPG\x03\0", 6) + std::string(2000, 'j'))) +
               OldFrame("ULT", Bytes(std::string("\0eng\0", 5) + std::string(900, 'l'))) +
               OldFrame("COM", Bytes(std::string("\0eng\0nota", 9))),
           20)},
      {"no tag", ""},
  };
}

// The fields every write in the first test renders, including a comment and a link.
TID3v2 NewTags() {
  TID3v2 tag;
  tag.SetTitle("Novo título");
  tag.SetArtist("Banda");
  tag.SetTrack(3);
  tag.SetYear("2002");
  tag.SetComment("comentário");
  tag.SetLink("exemplo.com");
  return tag;
}

// What the history checks a write by: a new tag's own frames are exactly those its fields
// render, its other frames exactly those the write kept; and every kept frame is found again in
// it, so that the image of the old tag is put back from the new one.
TEST(OwnedFrames, ANewTagSplitsIntoTheFieldsFramesAndTheKeptOnes) {
  const TID3v2 tag = NewTags();
  for (const TOldTag& old : OldTags()) {
    SCOPED_TRACE(old.what);
    const TKeptFrames kept = KeepFrames(old.tag, static_cast<std::int64_t>(old.tag.size()) + 1000);
    // Renders the fields together with the frames kept from the old tag. Padding it to 512 bytes
    // more lets the check at 471 tell where the frames end and the padding starts.
    std::string written = tag.Render(0, &kept);
    TID3v2::PadTo(written, static_cast<std::int64_t>(written.size()) + 512);
    std::string keptBytes;
    AppendKeptFrames(keptBytes, kept, tag.Year());
    const TFieldFrames split = SplitFieldFrames(written);
    EXPECT_EQ(split.version, 3);
    // The owned part equals the same fields rendered without kept frames, minus their 10-byte tag
    // header.
    EXPECT_EQ(split.owned, tag.Render(0).substr(10));
    EXPECT_EQ(split.others, keptBytes);
    EXPECT_EQ(split.framesEnd, written.size() - 512);

    std::string back;
    // The kept image must rebuild the old tag byte for byte from the new write. For the "no tag"
    // row that result is empty.
    EXPECT_TRUE(PutBackTagImage(KeepTagImage(old.tag, ReplacedByFieldWrite), written, back));
    EXPECT_EQ(back, old.tag);
  }
}

TEST(OwnedFrames, DescribedCommentsAndLinksAreNotTheFields) {
  struct TCase {
    const char* what;
    std::string region;
    std::string owned;
    std::string others;
  };
  const std::string title = Frame("TIT2", Latin("T"));
  const std::string comment = Frame("COMM", Bytes(std::string("\0eng\0texto", 10)));
  const std::string norm = Frame("COMM", kNorm);
  const std::string link = Frame("WXXX", Bytes(std::string("\0\0a.com", 7)));
  const std::string described = Frame("WXXX", Bytes(std::string("\0loja\0b.com", 11)));
  const std::string other = Frame("TXXX", Bytes(std::string("\0k\0v", 4)));
  const std::string compressed = Frame("COMM", Bytes(std::string(12, 'z')), 0x0080);
  const std::string v4Title = Frame4("TIT2", Bytes("\x03" + std::string(200, 't')));
  const std::string v2Title = OldFrame("TT2", Latin("T"));
  const std::string v2Comment = OldFrame("COM", Bytes(std::string("\0eng\0c", 6)));
  const std::string v2Other = OldFrame("TXX", Bytes(std::string("\0k\0v", 4)));
  const std::string whole = Tag(3, title + other, 10, 0x80);
  // Owned frames are the title, the comment and the link with empty descriptions, in tag order.
  // Described frames, user text and the compressed COMM (flag 0x0080) go to others. Non-padding
  // bytes after the frames also go to others. A tag flagged unsynchronised as a whole (0x80) is
  // owned entirely.
  const std::vector<TCase> cases = {
      {"v2.3", Tag(3, norm + title + other + comment + described + link + compressed, 64),
       title + comment + link, norm + other + described + compressed},
      {"v2.4, syncsafe sizes", Tag(4, v4Title + other, 8), v4Title, other},
      {"v2.2", Tag(2, v2Other + v2Title + v2Comment, 8), v2Title + v2Comment, v2Other},
      {"bytes after the frames that are not padding", Tag(3, title, 0) + "\x01junk", title, "\x01junk"},
      {"unsynchronised as a whole: all of it", whole, whole, ""},
      {"no tag", "", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TFieldFrames split = SplitFieldFrames(c.region);
    EXPECT_EQ(split.owned, c.owned);
    EXPECT_EQ(split.others, c.others);
  }
  // The version counts: the same frames in a tag of another version are another write.
  const std::string frames = title + other;
  // Tags that differ only in version byte give different sums. Padding alone does not change the
  // sum (517).
  EXPECT_NE(OwnedFramesSum(SplitFieldFrames(Tag(3, frames))),
            OwnedFramesSum(SplitFieldFrames(Tag(4, frames))));
  EXPECT_EQ(OwnedFramesSum(SplitFieldFrames(Tag(3, frames, 0))),
            OwnedFramesSum(SplitFieldFrames(Tag(3, frames, 999))));
}

TEST(OwnedFrames, JoinedFramesFillTheLengthOrGrowWithRoomToSpare) {
  const std::string owned = Frame("TIT2", Latin("T"));
  const std::string others = Frame("TXXX", Bytes(std::string("\0k\0v", 4)));
  // The owned frame is 10 + 2 = 12 bytes and the other frame 10 + 4 = 14, so a tag needs 10 + 12 +
  // 14 = 36 bytes. Length 100 is filled exactly; length 20 is too short and grows to 4096.
  for (const std::size_t length : {std::size_t{100}, std::size_t{20}}) {
    const std::string tag = JoinFieldFrames(owned, others, length);
    EXPECT_EQ(tag.size(), length >= 10 + owned.size() + others.size() ? length : 4096U);
    // The header's declared extent must equal the joined string's length, so padding is counted
    // inside the tag.
    EXPECT_EQ(TID3v2::HeaderExtent(tag, 100000), static_cast<std::int64_t>(tag.size()));
    const TFieldFrames split = SplitFieldFrames(tag);
    EXPECT_EQ(split.owned, owned);
    EXPECT_EQ(split.others, others);
  }
}

}  // namespace
