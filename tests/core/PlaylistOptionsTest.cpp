// SPDX-License-Identifier: GPL-3.0-or-later
// Playlist options: relative lines, "\" separators, extended lists with durations and titles,
// UTF-8 and Windows-1252 text, and the check that every line names a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Playlists.h"
#include "support/MpegFrames.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using TNames = std::vector<std::string>;

// An ID3v2.3 tag with the text frames given (encoding 0 for ASCII, 1 = UTF-16 for the rest).
std::string V2Tag(const std::vector<std::pair<std::string, std::string>>& frames) {
  // The frames are built first, because the header's size field must count all of them plus the
  // padding.
  std::string body;
  for (const auto& [id, text] : frames) {
    // The first content byte is the text-encoding byte, always zero here, followed by the text's
    // bytes as given. The frame size counts that byte, so "Waterloo" gives a content of 9 bytes.
    const std::string content = std::string(1, '\0') + text;
    // Each frame header has a 4-character id, a 4-byte big-endian size (plain, not 7-bit, in
    // ID3v2.3) and two zero flag bytes.
    body += id + BigEndianBytes(static_cast<std::uint32_t>(content.size())) + std::string(2, '\0') + content;
  }
  // 100 zero bytes of padding follow the frames, and the tag's size includes them.
  body.resize(body.size() + 100, '\0');
  // The length 6 is given explicitly because the version and flag bytes are zeros, which would end
  // a C string early.
  std::string tag = std::string("ID3\x03\x00\x00", 6);
  const auto size = static_cast<std::uint32_t>(body.size());
  // The tag size is written as four 7-bit groups, most significant first, with the top bit of each
  // byte clear. A body of 300 bytes gives the bytes 0, 0, 2, 44, since 300 = 2 × 128 + 44.
  for (const int shift : {21, 14, 7, 0}) {
    tag += static_cast<char>((size >> shift) & 0x7F);
  }
  return tag + body;
}

std::string V1Tag(const std::string& title, const std::string& artist) {
  // The block is 128 bytes. The title fills bytes 3 to 32 and is cut or zero-padded to that width.
  // The artist starts at byte 33, and zeros fill the rest, including every later field.
  std::string block = "TAG" + title;
  block.resize(33, '\0');
  block += artist;
  block.resize(128, '\0');
  return block;
}

// `seconds` of silence as 128 kbit/s MPEG-1 layer III frames at 48 kHz (24 ms each).
std::string Audio(double seconds) {
  // The frame count is rounded to the nearest whole frame, so a quotient such as 3.0 / 0.024 that
  // lands just under 125 still gives 125 frames, not 124. 2.4 s gives 100 frames and 1.2 s gives
  // 50.
  return MpegFrames(TFrameSpec{}, static_cast<int>(seconds / 0.024 + 0.5));
}

std::string Joined(const TNames& lines) {
  std::string text;
  for (const std::string& line : lines) {
    // Every line, the last included, ends in CR LF, as each expected playlist does.
    text += line + "\r\n";
  }
  return text;
}

std::string Backslashed(std::string text) {
  // Every slash in the text is replaced, so absolute paths turn into backslash paths from their
  // first character on.
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

const std::string kAbba = "ABBA - Waterloo.mp3";
const std::string kQueen = "Queen - Bohemian Rhapsody.mp3";
const std::string kZe = "Zé - Chão.mp3";
const std::string kCa =
    "\xC7"
    "a - x.mp3";  // "Ça - x.mp3" in Windows-1252

// A source and a destination side by side; four songs, one of them not MPEG audio.
class PlaylistOptionsTest : public ::testing::Test {
 protected:
  // ABBA has an ID3v2 tag before its 3 s of audio, and Queen has an ID3v1 block after its 2.4 s.
  // Zé has bare audio of 1.2 s, and the Windows-1252 name holds text that is not MPEG audio.
  void SetUp() override {
    fs::create_directory(m_source);
    fs::create_directory(m_target);
    WriteBytes(m_source + "/" + kAbba, V2Tag({{"TIT2", "Waterloo"}, {"TPE1", "ABBA"}}) + Audio(3.0));
    WriteBytes(m_source + "/" + kQueen, Audio(2.4) + V1Tag("Bohemian Rhapsody", "Queen"));
    WriteBytes(m_source + "/" + kZe, Audio(1.2));
    WriteBytes(m_source + "/" + kCa, "not audio");
  }

  TPlaylistResult Make(const TPlaylistOptions& options, const TNames& entries = {kAbba, kQueen, kZe, kCa}) {
    // Every call uses "-" as the separator, so the performers are ABBA, Queen, Zé and the
    // Windows-1252 name's own text.
    return GeneratePlaylists(entries, m_source, m_target, "-", options);
  }

  // m_dir is declared first because members start in declaration order, and both paths below are
  // built from it.
  TTempDir m_dir;
  std::string m_source = m_dir / "Música";
  std::string m_target = m_dir / "Listas";
};

TEST(RelativePath, FromTheDestinationToTheFile) {
  struct TRow {
    const char* name;
    std::string from, target, relative;
  };
  // Paths are compared part by part, not character by character: "/a/Mús" shares only "/a" with
  // "/a/Música". Dot parts and trailing slashes are dropped before comparing. A destination three
  // folders deep, as in "/mnt/usb/Listas", climbs with three "..".
  const TRow rows[] = {
      {"destination inside the source", "/a/Música/Listas", "/a/Música/x.mp3", "../x.mp3"},
      {"destination beside the source", "/a/Listas", "/a/Música/x.mp3", "../Música/x.mp3"},
      {"destination above the source", "/a", "/a/Música/x.mp3", "Música/x.mp3"},
      {"destination is the source", "/a/Música", "/a/Música/x.mp3", "x.mp3"},
      {"far apart (another file system)", "/mnt/usb/Listas", "/home/ana/Música/x.mp3",
       "../../../home/ana/Música/x.mp3"},
      {"destination the root", "/", "/home/ana/x.mp3", "home/ana/x.mp3"},
      {"source the root", "/Listas", "/x.mp3", "../x.mp3"},
      {"both the root", "/", "/x.mp3", "x.mp3"},
      {"a shared start of a name is no shared folder", "/a/Mús", "/a/Música/x.mp3", "../Música/x.mp3"},
      {"a folder named like the file", "/a/x.mp3", "/a/x.mp3/x.mp3", "x.mp3"},
      {"dot parts and a trailing slash", "/a/./Listas/", "/a/Música/./x.mp3", "../Música/x.mp3"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RelativePath(row.from, row.target), row.relative);
  }
}

TEST_F(PlaylistOptionsTest, EachOptionsExactBytes) {
  const std::string s = m_source + "/";
  const TNames absolute = {s + kAbba, s + kQueen, s + kZe, s + kCa};
  const TNames relative = {"../Música/" + kAbba, "../Música/" + kQueen, "../Música/" + kZe,
                           "../Música/" + kCa};
  // Each title line shows the duration in whole seconds and the tag's "artist - title", or else
  // the name without its extension. The file that is not MPEG audio gets -1. The durations 3.0,
  // 2.4 and 1.2 s round to 3, 2 and 1.
  const TNames infos = {"#EXTINF:3,ABBA - Waterloo", "#EXTINF:2,Queen - Bohemian Rhapsody",
                        "#EXTINF:1,Zé - Chão",
                        "#EXTINF:-1,\xC7"
                        "a - x"};
  // An extended list starts with one header, then gives each path its info line just before it.
  const auto extended = [&infos](const TNames& paths) {
    TNames lines = {"#EXTM3U"};
    for (std::size_t i = 0; i < paths.size(); ++i) {
      lines.push_back(infos[i]);
      lines.push_back(paths[i]);
    }
    return lines;
  };
  const std::string caUtf8 = "Ça - x.mp3";
  const std::string m1252 = "M\xFAsica";  // "Música" in Windows-1252

  struct TRow {
    const char* name;
    TPlaylistOptions options;
    std::string complete;  // the complete list's name
    std::string bytes;
  };
  TPlaylistOptions rel;
  rel.relative = true;
  TPlaylistOptions back;
  back.backslash = true;
  TPlaylistOptions relBack = rel;
  relBack.backslash = true;
  TPlaylistOptions ext;
  ext.extended = true;
  TPlaylistOptions utf8;
  utf8.encoding = TPlaylistEncoding::Utf8;
  TPlaylistOptions w1252;
  w1252.encoding = TPlaylistEncoding::Windows1252;
  TPlaylistOptions relExtUtf8 = rel;
  relExtUtf8.extended = true;
  relExtUtf8.encoding = TPlaylistEncoding::Utf8;
  TPlaylistOptions all1252 = relBack;
  all1252.extended = true;
  all1252.encoding = TPlaylistEncoding::Windows1252;
  // In this list, index 7 is the fourth info line (0 is the header, then info and path alternate).
  // Its title is the UTF-8 form of the Windows-1252 name.
  TNames extUtf8 = extended({relative[0], relative[1], relative[2], "../Música/" + caUtf8});
  extUtf8[7] = "#EXTINF:-1,Ça - x";
  // In Windows-1252, the UTF-8 names, the folder "Música" included, become single-byte spellings.
  // The name already in Windows-1252 keeps its bytes. Index 5 is the third info line, the one for
  // Zé.
  TNames ext1252 = extended({"..\\" + m1252 + "\\" + kAbba, "..\\" + m1252 + "\\" + kQueen,
                             "..\\" + m1252 + "\\Z\xE9 - Ch\xE3o.mp3", "..\\" + m1252 + "\\" + kCa});
  ext1252[5] = "#EXTINF:1,Z\xE9 - Ch\xE3o";

  // UTF-8 output gets the ".m3u8" extension, and every other encoding keeps ".m3u". The
  // Windows-1252 row converts the whole path, so the music folder appears in its single-byte
  // spelling.
  const TRow rows[] = {
      {"defaults: the plain list", {}, "TODOS.m3u", Joined(absolute)},
      {"relative", rel, "TODOS.m3u", Joined(relative)},
      {"backslash", back, "TODOS.m3u", Backslashed(Joined(absolute))},
      {"relative with backslash", relBack, "TODOS.m3u", Backslashed(Joined(relative))},
      {"extended", ext, "TODOS.m3u", Joined(extended(absolute))},
      {"UTF-8: a .m3u8 without a byte-order mark, Windows-1252 names converted", utf8, "TODOS.m3u8",
       Joined({s + kAbba, s + kQueen, s + kZe, s + caUtf8})},
      {"Windows-1252", w1252, "TODOS.m3u",
       Joined({m_dir / m1252 + "/" + kAbba, m_dir / m1252 + "/" + kQueen,
               m_dir / m1252 + "/Z\xE9 - Ch\xE3o.mp3", m_dir / m1252 + "/" + kCa})},
      {"relative, extended, UTF-8", relExtUtf8, "TODOS.m3u8", Joined(extUtf8)},
      {"everything, in Windows-1252", all1252, "TODOS.m3u", Joined(ext1252)},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Performer lists are appended to from run to run, so the destination is emptied for each row
    // to compare exact bytes.
    fs::remove_all(m_target);
    fs::create_directory(m_target);
    const TPlaylistResult result = Make(row.options);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.lossyEntries.empty());
    EXPECT_EQ(ReadBytes(m_target + "/" + row.complete), row.bytes);
    // The five playlists are the complete list and one list for each of the four performers. The
    // complete list comes first.
    EXPECT_EQ(result.playlists.size(), 5u);
    EXPECT_EQ(result.playlists.front(), m_target + "/" + row.complete);
    for (const std::string& playlist : result.playlists) {
      EXPECT_TRUE(playlist.ends_with(PlaylistExtension(row.options.encoding))) << playlist;
    }
  }
}

TEST_F(PlaylistOptionsTest, PerformerListsKeepOneHeaderAsTheyGrow) {
  TPlaylistOptions options;
  options.extended = true;
  options.relative = true;
  options.encoding = TPlaylistEncoding::Utf8;
  // Running twice appends each performer's entries a second time.
  ASSERT_TRUE(Make(options).ok);
  ASSERT_TRUE(Make(options).ok);
  const std::string entry = "#EXTINF:3,ABBA - Waterloo\r\n../Música/" + kAbba + "\r\n";
  // The second run adds its entries but no second header to a performer list that already has one.
  EXPECT_EQ(ReadBytes(m_target + "/ABBA.m3u8"), "#EXTM3U\r\n" + entry + entry);
  // The complete list is replaced on each run, so the header appears only at its start.
  EXPECT_EQ(ReadBytes(m_target + "/TODOS.m3u8").find("#EXTM3U", 1), std::string::npos);
  // The performer of a Windows-1252 name keeps its bytes in the list's file name.
  EXPECT_TRUE(fs::exists(m_target + "/\xC7" + "a.m3u8"));
}

TEST_F(PlaylistOptionsTest, ExtendedTitlesFromTagsElseTheName) {
  struct TRow {
    const char* name;
    std::string entry;
    std::string bytes;  // empty: a folder (the list shows it in brackets)
    std::string info;
  };
  // The title comes from ID3v2 before ID3v1, and the artist from either tag. A title with no
  // artist stands alone. 4.8 s rounds to a duration of 5. A tag's CR and LF each become a blank,
  // which is why two blanks separate "Um" from "#EXTINF", so tag text cannot start a line of its
  // own. Bytes of the tag's single-byte encoding come out as UTF-8.
  const TRow rows[] = {
      {"ID3v2 artist and title", "a.mp3", V2Tag({{"TIT2", "T\xEDtulo"}, {"TPE1", "Artista"}}) + Audio(1.0),
       "#EXTINF:1,Artista - Título"},
      {"ID3v1 only", "b.mp3", Audio(4.8) + V1Tag("Song", "Band"), "#EXTINF:5,Band - Song"},
      {"ID3v2 title, ID3v1 artist", "c.mp3", V2Tag({{"TIT2", "Dois"}}) + Audio(1.0) + V1Tag("Um", "Banda"),
       "#EXTINF:1,Banda - Dois"},
      {"title without artist", "d.mp3", V2Tag({{"TIT2", "Sozinho"}}) + Audio(1.0), "#EXTINF:1,Sozinho"},
      {"no tag: the name without its extension", "Cartola - O Mundo.mp3", Audio(2.0),
       "#EXTINF:2,Cartola - O Mundo"},
      {"not MPEG audio: duration -1", "e.mp3", "just text", "#EXTINF:-1,e"},
      {"a line break in a tag stays on its line", "f.mp3",
       V2Tag({{"TIT2", "Um\r\n#EXTINF:9,x\r\n/etc/passwd"}}) + Audio(1.0),
       "#EXTINF:1,Um  #EXTINF:9,x  /etc/passwd"},
      {"a folder entry keeps its name", "[Live.mp3]", "", "#EXTINF:-1,[Live.mp3]"},
  };
  TPlaylistOptions options;
  options.extended = true;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.bytes.empty()) {
      // Dropping the first and last character turns "[Live.mp3]" into the folder name "Live.mp3".
      // The entry itself keeps its brackets in the list.
      fs::create_directory(m_source + "/" + row.entry.substr(1, row.entry.size() - 2));
    } else {
      WriteBytes(m_source + "/" + row.entry, row.bytes);
    }
    // Each row's run writes a single entry, and the complete list is replaced each time, so only
    // that row's lines are in it.
    ASSERT_TRUE(Make(options, {row.entry}).ok);
    EXPECT_EQ(ReadBytes(m_target + "/TODOS.m3u"), Joined({"#EXTM3U", row.info, m_source + "/" + row.entry}));
  }
}

TEST_F(PlaylistOptionsTest, Windows1252LossIsNamedAndFailsTheCheck) {
  const std::string omega = "Ωmega - Fim.mp3";
  WriteBytes(m_source + "/" + omega, Audio(1.0));
  TPlaylistOptions options;
  options.encoding = TPlaylistEncoding::Windows1252;
  options.relative = true;
  // The omega has no Windows-1252 byte, so it is written as "?" and its entry is reported in
  // lossyEntries, yet the run still counts as done.
  const TPlaylistResult result = Make(options, {kZe, omega});
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.lossyEntries, TNames{omega});
  EXPECT_EQ(ReadBytes(m_target + "/TODOS.m3u"),
            Joined({"../M\xFAsica/Z\xE9 - Ch\xE3o.mp3", "../M\xFAsica/?mega - Fim.mp3"}));
  // The Windows-1252 line of a UTF-8 name resolves; the "?" line does not.
  const std::vector<TUnresolvedLine> unresolved = VerifyPlaylists(result.playlists, options.encoding);
  ASSERT_EQ(unresolved.size(), 2u);  // in TODOS.m3u and in its performer's list
  EXPECT_EQ(unresolved[0].playlist, m_target + "/TODOS.m3u");
  EXPECT_EQ(unresolved[0].line, "../M\xFAsica/?mega - Fim.mp3");
  EXPECT_EQ(unresolved[1].playlist, m_target + "/Ωmega.m3u");  // the list's name keeps the host's bytes
}

TEST_F(PlaylistOptionsTest, CheckResolvesLinesAsAPlayerDoes) {
  // The header, the info line and the empty line are no paths. The backslash line and the absolute
  // line reach their files as written.
  WriteBytes(m_target + "/check.m3u", Joined({"#EXTM3U", "#EXTINF:3,ABBA - Waterloo", "../Música/" + kAbba,
                                              "", "..\\Música\\" + kQueen, m_source + "/" + kZe,
                                              "../Música/gone.mp3", "../Música", "../M\xFAsica/" + kAbba}));
  const std::vector<TUnresolvedLine> asIs =
      VerifyPlaylists({m_target + "/check.m3u"}, TPlaylistEncoding::AsIs);
  ASSERT_EQ(asIs.size(), 3u);
  EXPECT_EQ(asIs[0].line, "../Música/gone.mp3");
  EXPECT_EQ(asIs[1].line, "../Música");  // a folder is no song
  EXPECT_EQ(asIs[2].line, "../M\xFAsica/" + kAbba);
  // Read as Windows-1252 text, the last line names the UTF-8 folder.
  EXPECT_EQ(VerifyPlaylists({m_target + "/check.m3u"}, TPlaylistEncoding::Windows1252).size(), 2u);

  const std::vector<TUnresolvedLine> missing =
      VerifyPlaylists({m_target + "/none.m3u"}, TPlaylistEncoding::AsIs);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_TRUE(missing[0].line.empty());
}

TEST_F(PlaylistOptionsTest, RelativeListsMovedWithTheFolderStillResolve) {
  // The lists inside the music folder, as on a stick: the folder goes elsewhere, whole.
  const std::string inside = m_source + "/Listas";
  fs::create_directory(inside);
  TPlaylistOptions options;
  options.relative = true;
  options.extended = true;
  // The relative extended run and the absolute run below append to the same performer lists inside
  // the music folder.
  ASSERT_TRUE(GeneratePlaylists({kAbba, kQueen, kZe, kCa}, m_source, inside, "-", options).ok);
  ASSERT_TRUE(GeneratePlaylists({kAbba, kQueen, kZe, kCa}, m_source, inside, "-", {}).ok);  // absolute

  TTempDir elsewhere;
  const std::string moved = elsewhere / "Carro/Música";
  fs::create_directories(elsewhere / "Carro");
  // The whole music folder, lists included, goes to a new place, and the old one is removed, so
  // absolute lines no longer reach anything.
  fs::copy(m_source, moved, fs::copy_options::recursive);
  fs::remove_all(m_source);
  // The performer lists hold a relative line of each run and an absolute one.
  const std::vector<TUnresolvedLine> unresolved =
      VerifyPlaylists({moved + "/Listas/ABBA.m3u"}, options.encoding);
  ASSERT_EQ(unresolved.size(), 1u);
  EXPECT_EQ(unresolved[0].line, m_source + "/" + kAbba);
  const std::string relativeList = ReadBytes(moved + "/Listas/ABBA.m3u");
  // The text before the first absolute path is the relative run's part alone. It resolves
  // completely at the new place.
  WriteBytes(moved + "/Listas/relative.m3u", relativeList.substr(0, relativeList.find(m_source)));
  EXPECT_TRUE(VerifyPlaylists({moved + "/Listas/relative.m3u"}, options.encoding).empty());
}

TEST_F(PlaylistOptionsTest, RelativeLinesClimbFromTheDestinationsRealFolder) {
  // The destination is a link into a deeper folder: ".." climbs from where the list really is.
  fs::create_directories(m_dir / "fundo/mais/Listas");
  fs::remove(m_target);
  // The destination becomes a link to a folder three levels below m_dir, so relative lines must
  // climb from that real folder.
  fs::create_directory_symlink(m_dir / "fundo/mais/Listas", m_target);
  TPlaylistOptions options;
  options.relative = true;
  const TPlaylistResult result = Make(options, {kAbba});
  ASSERT_TRUE(result.ok);
  // The exact bytes can be predicted only when the temporary folder's own path has no links in it.
  // The check of the lines below holds either way.
  if (fs::canonical(m_dir.Path()) == m_dir.Path()) {
    EXPECT_EQ(ReadBytes(m_target + "/TODOS.m3u"), Joined({"../../../Música/" + kAbba}));
  }
  EXPECT_TRUE(VerifyPlaylists(result.playlists, options.encoding).empty());

  // The source named through a link, the lists inside its real folder: the short way down.
  fs::create_directory(m_source + "/Listas");
  fs::create_directory_symlink(m_source, m_dir / "atalho");
  // The source is named through a link, yet the line is the short "../" form. This shows the
  // source is resolved to its real folder before the relative path is worked out.
  ASSERT_TRUE(GeneratePlaylists({kAbba}, m_dir / "atalho", m_source + "/Listas", "-", options).ok);
  EXPECT_EQ(ReadBytes(m_source + "/Listas/TODOS.m3u"), Joined({"../" + kAbba}));
}

TEST_F(PlaylistOptionsTest, Utf8LineOfAWindows1252NameNamesNoFileHere) {
  // The file's name on this machine is its Windows-1252 bytes; the UTF-8 line spells it otherwise.
  TPlaylistOptions options;
  options.encoding = TPlaylistEncoding::Utf8;
  options.relative = true;
  // Turning the Windows-1252 name into UTF-8 loses nothing, so no entry counts as lossy. Yet the
  // UTF-8 line names no file on this disk, so it fails both in the complete list and in the
  // performer's list.
  const TPlaylistResult result = Make(options, {kAbba, kCa});
  ASSERT_TRUE(result.ok);
  EXPECT_TRUE(result.lossyEntries.empty());
  const std::vector<TUnresolvedLine> unresolved = VerifyPlaylists(result.playlists, options.encoding);
  ASSERT_EQ(unresolved.size(), 2u);
  EXPECT_EQ(unresolved[0].line, "../Música/Ça - x.mp3");
}

TEST_F(PlaylistOptionsTest, EntriesFolderStandsInForAnEmptySource) {
  TPlaylistOptions options;
  options.relative = true;
  options.extended = true;
  options.entriesFolder = m_source;
  // With an empty source, the entries folder takes its place for the relative path and for reading
  // tags and durations.
  ASSERT_TRUE(GeneratePlaylists({kAbba}, "", m_target, "-", options).ok);
  EXPECT_EQ(ReadBytes(m_target + "/TODOS.m3u"),
            Joined({"#EXTM3U", "#EXTINF:3,ABBA - Waterloo", "../Música/" + kAbba}));
  // Without options the line stays the bare entry.
  ASSERT_TRUE(GeneratePlaylists({kAbba}, "", m_target, "-", TPlaylistOptions{{}, {}, {}, {}, m_source}).ok);
  EXPECT_EQ(ReadBytes(m_target + "/TODOS.m3u"), Joined({kAbba}));
}

}  // namespace
