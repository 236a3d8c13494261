// SPDX-License-Identifier: GPL-3.0-or-later
#include "id3/ID3v1.h"

#include "codec/Windows1252.h"

// Entry n names genre code n. Only codes 0 to 147 have an entry here; the 255 that Clear sets, and
// any other higher code, lies outside the table.
const std::array<std::string_view, 148> GenreNames = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progessive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "A capella",
    "Euro-House",
    "Dance Hall",
    "Goa",
    "Drum & Bass",
    "Club-House",
    "Hardcore",
    "Terror",
    "Indie",
    "BritPop",
    "Negerpunk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta Rap",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary Christian",
    "Christian Rock",
    "Merengue",
    "Salsa",
    "Trash Metal",
    "Anime",
    "JPop",
    "Synthpop",
};

namespace {

// The block's layout: "TAG" at 0, title at 3, artist at 33, album at 63, year at 93, comment at 97
// and genre at 127. Each text field is 30 bytes wide and the year is 4.
constexpr std::size_t kBlockSize = 128;
constexpr std::size_t kTextWidth = 30;
constexpr std::size_t kYearWidth = 4;

// Any byte up to a space counts as blank. A field's zero padding and control bytes at its end are
// therefore trimmed the same way.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string TrimEnd(std::string_view bytes) {
  while (!bytes.empty() && IsBlank(bytes.back())) {
    bytes.remove_suffix(1);
  }
  return std::string(bytes);
}

// Trims first and cuts second, counting Windows-1252 bytes.
std::string FieldBytes(std::string_view utf8, std::size_t width) {
  // Valid UTF-8 is converted to Windows-1252. Other input is kept byte for byte. The trim comes
  // before the cut, so trailing blanks never count toward the width. A 35-byte text can still end
  // in a blank after it is cut to 30.
  const std::string bytes = IsValidUtf8(utf8) ? Utf8ToWindows1252(utf8) : std::string(utf8);
  std::string trimmed = TrimEnd(bytes);
  if (trimmed.size() > width) {
    trimmed.resize(width);
  }
  return trimmed;
}

// ID3v1.1 is told by bytes 125 and 126: a zero (or a space) before a track byte.
std::uint8_t EndBlockVersion(std::string_view block) {
  // For example, byte 125 = 0 and byte 126 = 7 reads as version 1.1 with track 7. When both bytes
  // are zero the block reads as version 1, so a track of 0 looks the same as a 30-byte comment
  // padded with zeros.
  const char b125 = block[125];
  const char b126 = block[126];
  if ((b125 == '\0' && b126 != '\0') || (b125 == ' ' && b126 != ' ')) {
    return 2;
  }
  return 1;
}

bool HasMarker(std::string_view block) { return block.size() >= 3 && block.substr(0, 3) == "TAG"; }

}  // namespace

TID3v1::TID3v1() { Clear(); }

void TID3v1::Clear() {
  m_present = false;
  m_versionCode = 1;
  m_title.clear();
  m_artist.clear();
  m_album.clear();
  m_year.clear();
  m_comment.clear();
  m_track = 0;
  m_genreCode = 255;
}

bool TID3v1::Present() const { return m_present; }
std::uint8_t TID3v1::VersionCode() const { return m_versionCode; }
std::string TID3v1::Title() const { return Windows1252ToUtf8(m_title); }
std::string TID3v1::Artist() const { return Windows1252ToUtf8(m_artist); }
std::string TID3v1::Album() const { return Windows1252ToUtf8(m_album); }
std::string TID3v1::Year() const { return Windows1252ToUtf8(m_year); }
std::string TID3v1::Comment() const { return Windows1252ToUtf8(m_comment); }
std::uint8_t TID3v1::Track() const { return m_track; }
std::uint8_t TID3v1::GenreCode() const { return m_genreCode; }

void TID3v1::SetTitle(std::string_view utf8) { m_title = FieldBytes(utf8, kTextWidth); }
void TID3v1::SetArtist(std::string_view utf8) { m_artist = FieldBytes(utf8, kTextWidth); }
void TID3v1::SetAlbum(std::string_view utf8) { m_album = FieldBytes(utf8, kTextWidth); }
void TID3v1::SetYear(std::string_view utf8) { m_year = FieldBytes(utf8, kYearWidth); }
void TID3v1::SetComment(std::string_view utf8) { m_comment = FieldBytes(utf8, kTextWidth); }
void TID3v1::SetTrack(std::uint8_t track) { m_track = track; }
void TID3v1::SetGenreCode(std::uint8_t genreCode) { m_genreCode = genreCode; }

// A block of the wrong size fails. A 128-byte block without "TAG" succeeds, with Present false and
// the fields left cleared.
bool TID3v1::Parse(std::string_view block128) {
  Clear();
  if (block128.size() != kBlockSize) {
    return false;
  }
  if (!HasMarker(block128)) {
    return true;
  }
  m_present = true;
  m_versionCode = EndBlockVersion(block128);
  m_title = TrimEnd(block128.substr(3, kTextWidth));
  m_artist = TrimEnd(block128.substr(33, kTextWidth));
  m_album = TrimEnd(block128.substr(63, kTextWidth));
  m_year = TrimEnd(block128.substr(93, kYearWidth));
  if (m_versionCode == 1) {
    m_comment = TrimEnd(block128.substr(97, kTextWidth));
  } else {
    // In version 1.1 the comment stops before byte 125, which holds the zero that comes before the
    // track byte.
    m_comment = TrimEnd(block128.substr(97, 28));
    m_track = static_cast<std::uint8_t>(block128[126]);
  }
  m_genreCode = static_cast<std::uint8_t>(block128[127]);
  return true;
}

std::string TID3v1::Render() const {
  // The block starts as all zeros, so the unused bytes of each field are zero padding. Every field
  // is at most its width, whether it comes from the setters' cut or from Parse's substr, so no
  // replace spills into the next field. A nonzero track overwrites bytes 125 and 126, which drops
  // the last two bytes of a 30-byte comment.
  std::string block(kBlockSize, '\0');
  block.replace(0, 3, "TAG");
  block.replace(3, m_title.size(), m_title);
  block.replace(33, m_artist.size(), m_artist);
  block.replace(63, m_album.size(), m_album);
  block.replace(93, m_year.size(), m_year);
  block.replace(97, m_comment.size(), m_comment);
  // ID3v1.1: a zero byte before the track; track 0 leaves the comment its 30 bytes.
  if (m_track != 0) {
    block[125] = '\0';
    block[126] = static_cast<char>(m_track);
  }
  block[127] = static_cast<char>(m_genreCode);
  return block;
}

void TID3v1Edit::SetTitle(std::string_view utf8) { m_title = FieldBytes(utf8, kTextWidth); }
void TID3v1Edit::SetArtist(std::string_view utf8) { m_artist = FieldBytes(utf8, kTextWidth); }
void TID3v1Edit::SetAlbum(std::string_view utf8) { m_album = FieldBytes(utf8, kTextWidth); }
void TID3v1Edit::SetYear(std::string_view utf8) { m_year = FieldBytes(utf8, kYearWidth); }
void TID3v1Edit::SetComment(std::string_view utf8) { m_comment = FieldBytes(utf8, kTextWidth); }
void TID3v1Edit::SetTrack(std::uint8_t track) { m_track = track; }
void TID3v1Edit::SetGenreCode(std::uint8_t genreCode) { m_genreCode = genreCode; }

// Empty is true only when no setter ran. Setting a field to empty text still counts as a change.
bool TID3v1Edit::Empty() const {
  return !m_title && !m_artist && !m_album && !m_year && !m_comment && !m_track && !m_genreCode;
}

std::string TID3v1Edit::Apply(std::string_view old) const {
  // The edit starts from the file's own block only when that block is 128 bytes and starts with
  // "TAG". Otherwise it starts from a freshly cleared block, whose genre byte is 255.
  std::string block = old.size() == kBlockSize && HasMarker(old) ? std::string(old) : TID3v1().Render();
  // A field that already holds the text (its blanks aside) keeps its bytes.
  const auto put = [&block](std::size_t at, std::size_t width, const std::string& bytes) {
    std::string field = bytes.substr(0, width);
    if (TrimEnd(std::string_view(block).substr(at, width)) == field) {
      return;
    }
    field.resize(width, '\0');
    block.replace(at, width, field);
  };
  if (m_title) {
    put(3, kTextWidth, *m_title);
  }
  if (m_artist) {
    put(33, kTextWidth, *m_artist);
  }
  if (m_album) {
    put(63, kTextWidth, *m_album);
  }
  if (m_year) {
    put(93, kYearWidth, *m_year);
  }
  // The block's current track is byte 126 when the block reads as version 1.1, and 0 otherwise.
  // Nothing is written when that already equals the new track.
  if (m_track && (EndBlockVersion(block) == 2 ? static_cast<std::uint8_t>(block[126]) : 0) != *m_track) {
    if (*m_track != 0) {
      block[125] = '\0';
      block[126] = static_cast<char>(*m_track);
    } else if (EndBlockVersion(block) == 2) {
      block[125] = '\0';
      block[126] = '\0';
    }
  }
  // The comment is written after the track because the track decides its width. Setting track 5
  // together with a 30-byte comment writes only 28 bytes of the comment.
  if (m_comment) {
    put(97, EndBlockVersion(block) == 2 ? 28 : kTextWidth, *m_comment);
  }
  if (m_genreCode) {
    // The genre byte is written as given, without checking it against GenreNames.
    block[127] = static_cast<char>(*m_genreCode);
  }
  return block;
}
