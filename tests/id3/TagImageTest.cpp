// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "id3/TagImage.h"

namespace {

// Writes n into `bytes` bytes, most significant first, using 7 bits per byte when syncsafe. For
// example 300 becomes 02 2C, since 300 = 2 * 128 + 44.
std::string Size(std::size_t n, bool syncsafe, int bytes = 4) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  for (int i = bytes - 1; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = static_cast<char>(syncsafe ? (n & 0x7f) : (n & 0xff));
    n >>= syncsafe ? 7 : 8;
  }
  return out;
}

// Version 2 frames get a 6-byte header. Other versions get a 10-byte header with zero flags, and
// version 4 uses a syncsafe size.
std::string Frame(int version, std::string_view id, std::string_view content) {
  if (version == 2) {
    return std::string(id) + Size(content.size(), false, 3) + std::string(content);
  }
  return std::string(id) + Size(content.size(), version == 4) + std::string(2, '\0') + std::string(content);
}

std::string Tag(int version, const std::string& frames, std::size_t padding, char flags = 0) {
  const std::string body = frames + std::string(padding, '\0');
  return std::string("ID3") + static_cast<char>(version) + '\0' + flags + Size(body.size(), true) + body;
}

// The 14-byte APIC prefix plus 40000 bytes shifted by `seed`, so the pictures of different cases
// differ.
std::string Picture(char seed) {
  std::string picture = std::string("\0image/jpeg\0\x03\0", 14);
  for (int i = 0; i < 40000; ++i) {
    picture.push_back(static_cast<char>(seed + i * 7 % 251));
  }
  return picture;
}

// Names the frames a write replaces, including v2.2 TT2. KeepTagImage holds these in full, because
// they cannot be found in the new tag.
bool ReplacesTitleAndComment(std::string_view id) { return id == "TIT2" || id == "COMM" || id == "TT2"; }

// The tag as it stood and as the write left it: the title replaced, the picture and the lyrics
// kept but moved (the new tag orders and pads its frames its own way).
struct TLayoutCase {
  const char* what;
  int version;
  std::string before;
  std::string after;
};

std::vector<TLayoutCase> LayoutCases() {
  const std::string lyrics =
      "\x00"
      "eng"
      "\x00" +
      std::string(3000, 'l');
  const std::string itunes =
      std::string("\0eng", 4) + "iTunNORM" + std::string(1, '\0') + std::string(600, '7');
  return {
      {"v2.3 rebuilt with another padding", 3,
       Tag(3,
           Frame(3, "TIT2", "\x00Old") + Frame(3, "APIC", Picture(1)) + Frame(3, "COMM", itunes) +
               Frame(3, "USLT", lyrics),
           2048),
       Tag(3,
           Frame(3, "TIT2", "\x00New title") + Frame(3, "COMM", itunes) + Frame(3, "USLT", lyrics) +
               Frame(3, "APIC", Picture(1)),
           700)},
      {"v2.4 turned into v2.3", 4, Tag(4, Frame(4, "APIC", Picture(2)) + Frame(4, "TIT2", "\x03Old"), 100),
       Tag(3, Frame(3, "TIT2", "\x00New") + Frame(3, "APIC", Picture(2)), 0)},
      {"v2.2", 2, Tag(2, Frame(2, "TT2", "\x00Old") + Frame(2, "PIC", Picture(3)), 50),
       Tag(3, Frame(3, "TIT2", "\x00New") + Frame(3, "APIC", Picture(3)), 1024)},
      {"unsynchronised v2.3, held whole", 3, Tag(3, Frame(3, "APIC", Picture(4)), 10, '\x80'),
       Tag(3, Frame(3, "APIC", Picture(4)), 10)},
      {"no tag at all", 0, "", Tag(3, Frame(3, "TIT2", "\x00New"), 1024)},
      {"a frame whose size runs past the tag", 3,
       Tag(3, Frame(3, "APIC", Picture(5)), 0).substr(0, 30000) + std::string("\xff\xfb", 2),
       Tag(3, Frame(3, "TIT2", "\x00New"), 0)},
  };
}

TEST(TagImage, PutsTheOldBytesBackExactlyWithoutHoldingKeptPicturesTwice) {
  for (const TLayoutCase& c : LayoutCases()) {
    const std::string image = KeepTagImage(c.before, ReplacesTitleAndComment);
    // The image records the old tag's full length, even when the old tag is empty or damaged.
    EXPECT_EQ(TagImageLength(image), static_cast<std::int64_t>(c.before.size())) << c.what;
    std::string back;
    ASSERT_TRUE(PutBackTagImage(image, c.after, back)) << c.what;
    EXPECT_EQ(back, c.before) << c.what;
    // A kept picture is matched in the new tag rather than copied. The image stays under 8000
    // bytes, except where the tag is unsynchronised or its frames cannot be parsed and the tag is
    // held whole.
    if (c.before.find("APIC") != std::string::npos &&
        c.what != std::string("unsynchronised v2.3, held whole") &&
        c.what != std::string("a frame whose size runs past the tag")) {
      EXPECT_LT(image.size(), 8000U) << c.what << ": the picture is held, not named";
    }
  }
}

TEST(TagImage, AReplacedFrameIsHeldWhateverItsSize) {
  // A replaced comment of 5000 bytes is still held in full. The new tag carries a different
  // comment, so there is nothing to match it against.
  const std::string comment = std::string("\0eng\0", 5) + std::string(5000, 'c');
  const std::string before = Tag(3, Frame(3, "COMM", comment) + Frame(3, "APIC", Picture(6)), 64);
  const std::string after =
      Tag(3, Frame(3, "COMM", std::string("\0eng\0new", 8)) + Frame(3, "APIC", Picture(6)), 64);
  const std::string image = KeepTagImage(before, ReplacesTitleAndComment);
  std::string back;
  ASSERT_TRUE(PutBackTagImage(image, after, back));
  EXPECT_EQ(back, before);
}

TEST(TagImage, AKeptFrameChangedSinceCannotBePutBackExactly) {
  const std::string before = Tag(3, Frame(3, "TIT2", "\x00Old") + Frame(3, "APIC", Picture(7)), 64);
  const std::string after = Tag(3, Frame(3, "TIT2", "\x00New") + Frame(3, "APIC", Picture(8)), 64);
  std::string back;
  // The picture changed between the two tags, so the old one cannot be found and PutBackTagImage
  // returns false.
  EXPECT_FALSE(PutBackTagImage(KeepTagImage(before, ReplacesTitleAndComment), after, back));
}

TEST(TagImage, AnOutlineHoldsEverythingButTheNamedFrames) {
  const std::string title = Frame(3, "TIT2", "\x00Old");
  const std::string before =
      Tag(3, title + Frame(3, "APIC", Picture(10)) + Frame(3, "TXXX", "\x00k\x00v"), 64);
  std::string outline;
  ASSERT_TRUE(TagImageOutline(KeepTagImage(before, ReplacesTitleAndComment), outline));
  ASSERT_EQ(outline.size(), before.size());
  // The picture's content as zeros, every other byte as it was.
  std::string expected = before;
  // The picture's content starts after the 10-byte tag header, the title frame and the 10-byte
  // APIC frame header.
  expected.replace(10 + title.size() + 10, Picture(10).size(), Picture(10).size(), '\0');
  EXPECT_TRUE(outline == expected);
  // A string that is not an image is refused.
  EXPECT_FALSE(TagImageOutline("QI1", outline));
}

TEST(TagImage, ADamagedImageIsRefused) {
  const std::string before = Tag(3, Frame(3, "TIT2", "\x00Old") + Frame(3, "APIC", Picture(9)), 300);
  const std::string image = KeepTagImage(before, ReplacesTitleAndComment);
  std::string back;
  // Every truncated prefix must be refused, down to the empty string.
  for (std::size_t cut = 0; cut < image.size(); ++cut) {
    EXPECT_FALSE(PutBackTagImage(image.substr(0, cut), before, back)) << cut;
  }
  for (std::size_t at = 0; at < image.size(); at += 3) {
    std::string flipped = image;
    // XORing with 0x41 changes every third byte. Each flip must be either refused or give back
    // exactly the old tag.
    flipped[at] = static_cast<char>(flipped[at] ^ 0x41);
    if (PutBackTagImage(flipped, before, back)) {
      EXPECT_EQ(back, before) << at;  // a change that still gives the very bytes back is harmless
    }
  }
}

}  // namespace
