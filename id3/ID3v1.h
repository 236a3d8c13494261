// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ID3v1 and ID3v1.1: the 128-byte block at the end of a file, with the genre table.
// Fields are held as Windows-1252 bytes (the 30- and 4-byte limits count them); the getters and
// setters speak UTF-8. A setter's text that is not valid UTF-8 is taken as Windows-1252 bytes;
// a character Windows-1252 lacks becomes "?".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Entry n is the name of genre n, spelled exactly.
extern const std::array<std::string_view, 148> GenreNames;

class TID3v1 {
 public:
  TID3v1();  // runs Clear

  void Clear();
  bool LoadTag(const std::string& fileName);
  bool StoreTag(const std::string& fileName) const;
  bool StripTag(const std::string& fileName) const;

  bool Present() const;
  std::uint8_t VersionCode() const;
  std::string Title() const;  // UTF-8
  std::string Artist() const;
  std::string Album() const;
  std::string Year() const;
  std::string Comment() const;
  std::uint8_t Track() const;
  std::uint8_t GenreCode() const;
  // The Windows-1252 bytes the tag holds, unconverted.
  std::string_view TitleBytes() const { return m_title; }
  std::string_view ArtistBytes() const { return m_artist; }
  std::string_view AlbumBytes() const { return m_album; }
  std::string_view CommentBytes() const { return m_comment; }

  void SetTitle(std::string_view utf8);
  void SetArtist(std::string_view utf8);
  void SetAlbum(std::string_view utf8);
  void SetYear(std::string_view utf8);
  void SetComment(std::string_view utf8);
  void SetTrack(std::uint8_t track);
  void SetGenreCode(std::uint8_t genreCode);

  // As LoadTag after its read: clears, then fills the tag from the block when it begins with
  // "TAG". False (and a cleared tag) when the block is not 128 bytes long.
  bool Parse(std::string_view block128);
  // The 128-byte block StoreTag writes.
  std::string Render() const;

 private:
  bool m_present;
  std::uint8_t m_versionCode;
  std::string m_title;  // Windows-1252 bytes, at most 30
  std::string m_artist;
  std::string m_album;
  std::string m_year;  // at most 4
  std::string m_comment;
  std::uint8_t m_track;
  std::uint8_t m_genreCode;
};

// Changes of named fields of an ID3v1 block: only their bytes change; the rest of the block
// (blanks that pad a field, bytes past a field's zero, the genre) stays as the file holds it.
class TID3v1Edit {
 public:
  // As TID3v1's setters: UTF-8 (bytes that are not UTF-8 taken as Windows-1252), trimmed, cut.
  void SetTitle(std::string_view utf8);
  void SetArtist(std::string_view utf8);
  void SetAlbum(std::string_view utf8);
  void SetYear(std::string_view utf8);
  void SetComment(std::string_view utf8);
  void SetTrack(std::uint8_t track);  // 0: no track, the comment gets its 30 bytes back
  void SetGenreCode(std::uint8_t genreCode);
  bool Empty() const;

  // The block after the edit, made from the file's last 128 bytes (`old`; a block begins as an
  // empty one, TID3v1().Render(), where they are not one). A track takes bytes 125 and 126, and
  // a comment beside a track has 28 bytes (ID3v1.1).
  std::string Apply(std::string_view old) const;

 private:
  std::optional<std::string> m_title;  // Windows-1252 bytes
  std::optional<std::string> m_artist;
  std::optional<std::string> m_album;
  std::optional<std::string> m_year;
  std::optional<std::string> m_comment;
  std::optional<std::uint8_t> m_track;
  std::optional<std::uint8_t> m_genreCode;
};
