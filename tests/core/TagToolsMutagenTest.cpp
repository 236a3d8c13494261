// SPDX-License-Identifier: GPL-3.0-or-later
// End to end with an independent reader and writer: tags written by "Salvar Tag" as mutagen reads
// them, and tags written by mutagen as "Ver Tag" and "Comparar Tags" see them.

#include <gtest/gtest.h>

#include "core/DuplicateTags.h"
#include "core/MakerAddress.h"
#include "core/TagReport.h"
#include "core/TagsFromNames.h"
#include "support/Mutagen.h"
#include "support/TempDir.h"
#include "tests/core/TagFixtures.h"

namespace {

// "show" prints the v2 frames and then parses the last 128 bytes as ID3v1. translate=False keeps
// v2.3 frames such as TYER as they are stored. "write" saves only a v2 tag of the given version
// and text encoding, with v1=0, so no ID3v1 block is written.
constexpr char kScript[] = R"PY(
import sys
from mutagen.id3 import ID3, ParseID3v1, TIT2, TPE1, TALB

def show(path):
    tag = ID3(path, load_v1=False, translate=False)
    for key in ("TPE1", "TALB", "TIT2", "TRCK", "TYER"):
        print("v2.%s=%s" % (key, tag[key].text[0] if key in tag else ""))
    print("v2.WXXX=%s" % (tag.getall("WXXX")[0].url if tag.getall("WXXX") else ""))
    with open(path, "rb") as f:
        f.seek(-128, 2)
        frames = ParseID3v1(f.read(128)) or {}
    for key in ("TPE1", "TALB", "TIT2", "TRCK", "TDRC", "COMM"):
        print("v1.%s=%s" % (key, frames[key].text[0] if key in frames else ""))

def write(path, version, encoding, title, artist, album):
    tag = ID3()
    enc = int(encoding)
    tag.add(TIT2(encoding=enc, text=title))
    tag.add(TPE1(encoding=enc, text=artist))
    tag.add(TALB(encoding=enc, text=album))
    tag.save(path, v1=0, v2_version=int(version))

if sys.argv[1] == "show":
    for p in sys.argv[2:]:
        show(p)
else:
    write(*sys.argv[2:])
)PY";

class TagToolsMutagen : public ::testing::Test {
 protected:
  // Each test is skipped when MutagenPython gives an empty path.
  void SetUp() override {
    python = MutagenPython();
    if (python.empty()) {
      GTEST_SKIP() << "python3 with mutagen is not installed";
    }
    WriteBytes(dir / "check.py", kScript);
  }
  // Puts the interpreter and the script path before the caller's arguments.
  TProcessResult Script(std::vector<std::string> args) {
    args.insert(args.begin(), {python, dir / "check.py"});
    return RunProcess(args);
  }

  TTempDir dir;
  // Built from dir, which is declared above it and so is already set up. The tests create this
  // folder themselves.
  std::string music = dir / "music";
  std::string python;
};

// The v1 fields stand apart from the v2 ones because ID3v1 holds single-byte text, where letters
// it cannot hold become '?'.
struct TShown {
  std::string performer, album, title, track, year;
  std::string v1Performer, v1Album, v1Title;
};

// The exact output of "show": the same track and year in both tags, and the maker address as both
// the WXXX URL and the v1 comment.
std::string Shown(const TShown& s) {
  const std::string address = MakerAddressText;
  return "v2.TPE1=" + s.performer + "\nv2.TALB=" + s.album + "\nv2.TIT2=" + s.title + "\nv2.TRCK=" + s.track +
         "\nv2.TYER=" + s.year + "\nv2.WXXX=" + address + "\nv1.TPE1=" + s.v1Performer +
         "\nv1.TALB=" + s.v1Album + "\nv1.TIT2=" + s.v1Title + "\nv1.TRCK=" + s.track +
         "\nv1.TDRC=" + s.year + "\nv1.COMM=" + address + "\n";
}

TEST_F(TagToolsMutagen, SalvarTagIsReadBackByMutagen) {
  std::filesystem::create_directory(music);
  // Year 2002 in every tag. The track comes from two leading digits followed by a space, else 0.
  // Each Greek letter becomes one '?' in v1: "Ελληνικά" has 8 letters, so 8 '?'.
  const std::vector<std::pair<std::string, TShown>> cases = {
      {"Banda X - Ao Vivo - 05 Canção.mp3",
       {"Banda X", "Ao Vivo", "05 Canção", "5", "2002", "Banda X", "Ao Vivo", "05 Canção"}},
      {"Zé Ramalho - 12 Chão de Giz.mp3",
       {"Zé Ramalho", "", "12 Chão de Giz", "12", "2002", "Zé Ramalho", "", "12 Chão de Giz"}},
      {"Jo\xE3o - S\xF3.mp3", {"João", "", "Só", "0", "2002", "João", "", "Só"}},
      {"Ελληνικά - Τίτλος.mp3", {"Ελληνικά", "", "Τίτλος", "0", "2002", "????????", "", "??????"}},
  };
  TToolInput input{music, {}};
  const std::string audio = AudioFrames(4);
  for (const auto& [name, shown] : cases) {
    WriteBytes(music + "/" + name, audio);
    input.entries.push_back(name);
  }
  TID3v1 tagV1;
  TID3v2 tagV2;
  EXPECT_EQ(TagsFromNames(input, {}, nullptr, tagV1, tagV2).Failures(), 0);

  for (const auto& [name, shown] : cases) {
    SCOPED_TRACE(name);
    const std::string path = music + "/" + name;
    const TProcessResult result = Script({"show", path});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // mutagen reads ID3v1 as Latin-1; a track 0 is no TRCK frame there.
    TShown expected = shown;
    std::string text = Shown(expected);
    // With track 0 no TRCK frame exists in either tag, so mutagen prints both TRCK lines empty;
    // each replace swaps the 9 characters "v1.TRCK=0" (or "v2.TRCK=0") for the line without the
    // digit.
    if (expected.track == "0") {
      text.replace(text.find("v1.TRCK=0"), 9, "v1.TRCK=");
      text.replace(text.find("v2.TRCK=0"), 9, "v2.TRCK=");
    }
    EXPECT_EQ(result.out, text);
    // The audio bytes never change.
    const std::string bytes = ReadBytes(path);
    ASSERT_TRUE(tagV2.LoadTag(path));
    const auto tagSize = static_cast<std::size_t>(tagV2.TagSize());
    // The file is the v2 tag, the untouched audio, then the 128-byte v1 block.
    ASSERT_EQ(bytes.size(), tagSize + audio.size() + 128);
    EXPECT_EQ(bytes.substr(tagSize, audio.size()), audio);
  }
}

TEST_F(TagToolsMutagen, MutagenTagsInTheReportAndTheComparison) {
  std::filesystem::create_directory(music);
  struct TWritten {
    std::string name, version, encoding, title, artist, album;
  };
  // ID3 text encodings 0, 1 and 3 are Latin-1, UTF-16 and UTF-8. "日本 €" cannot be held in Latin-1,
  // so it is written only as UTF-16 or UTF-8.
  const std::vector<TWritten> files = {
      {"a 2.3 latin1.mp3", "3", "0", "Canção", "Zé", "Álbum"},
      {"b 2.3 utf16.mp3", "3", "1", "Canção", "Zé", "Álbum"},
      {"c 2.4 utf8.mp3", "4", "3", "Canção", "Zé", "Álbum"},
      {"d 2.4 utf16.mp3", "4", "1", "日本 €", "Zé", "Álbum"},
      {"e 2.4 utf8.mp3", "4", "3", "日本 €", "Zé", "Álbum"},
      {"f 2.3 utf16.mp3", "3", "1", "日本 €", "Zé", "Álbum"},
  };
  TToolInput input{music, {}};
  for (const auto& f : files) {
    const std::string path = music + "/" + f.name;
    WriteBytes(path, AudioFrames(2));
    const TProcessResult written = Script({"write", path, f.version, f.encoding, f.title, f.artist, f.album});
    ASSERT_EQ(written.exitCode, 0) << f.name << ": " << written.err;
    input.entries.push_back(f.name);
  }
  TID3v1 tagV1;
  TID3v2 tagV2;
  ASSERT_FALSE(TagReport(input, nullptr, tagV1, tagV2).stoppedByError);
  const std::string report = ReadBytes(music + "/Tag2.txt");
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    // Only each block's first four lines are matched, with every encoding read back as the same
    // UTF-8 text.
    const std::string block = "Arquivo:    " + music + "/" + f.name + "\r\nTítulo:     " + f.title +
                              "\r\nArtista:    " + f.artist + "\r\nÁlbum:      " + f.album + "\r\n";
    EXPECT_NE(report.find(block), std::string::npos);
  }

  // Files whose tags match are paired: the first three share "Canção", the last three "日本 €". Each
  // pair i<j is listed once, followed by a blank line.
  ASSERT_FALSE(DuplicateTags(input, {}, nullptr, tagV1, tagV2).stoppedByError);
  std::string expected;
  for (const auto& [i, j] :
       std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 2}, {3, 4}, {3, 5}, {4, 5}}) {
    expected += files[static_cast<std::size_t>(i)].name + "\r\n" + files[static_cast<std::size_t>(j)].name +
                "\r\n\r\n";
  }
  EXPECT_EQ(ReadBytes(music + "/Duplicidades.txt"), expected);
}

}  // namespace
