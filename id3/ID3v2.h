// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ID3v2 (versions 2, 3 and 4): reading the tag at the start of a file and writing version 3
// tags, in place when the new tag fits, else by rebuilding the file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "id3/ID3v2Frames.h"
#include "id3/TagFields.h"

// Where a file's old ID3v2 tag really ends: the bytes a write may drop are the tag's header, its
// extended header, the frames that chain up from there and the zero padding after them (and a
// version 4 footer right after that padding). A declared size is believed only where those bytes
// fill it; whatever else it covers stays in the file.
enum class TTagDamage : std::uint8_t {
  None,
  FrameOverrunsFile,       // a frame's declared size runs past the end of the audio
  ExtendedHeaderOverruns,  // the extended header's size runs past the end of the audio
};

struct TTagEnd {
  std::int64_t end = 0;                     // bytes from the start that are the tag's own (0: no tag)
  bool sound = true;                        // the declared size is syncsafe, fits, and covers only tag bytes
  TTagDamage undecided = TTagDamage::None;  // where the end cannot be told: the file is left

  bool Decided() const { return undecided == TTagDamage::None; }
};

class TID3v2 {
 public:
  TID3v2();  // runs Clear

  void Clear();
  bool LoadTag(const std::string& fileName);
  bool StoreTag(const std::string& fileName) const;

  bool Present() const;
  std::uint8_t VersionCode() const;
  std::int32_t TagSize() const;
  // Whether Parse read frame bytes past the tag's declared end (a frame that overruns it, read on
  // from what follows): the tag's own bytes alone would then read differently.
  bool ReadPastTagEnd() const;

  // UTF-8.
  const std::string& Title() const;
  const std::string& Artist() const;
  const std::string& Album() const;
  std::uint16_t Track() const;
  const std::string& Year() const;
  const std::string& Genre() const;
  const std::string& Comment() const;
  const std::string& Composer() const;
  const std::string& Encoder() const;
  const std::string& Rights() const;
  const std::string& Language() const;
  const std::string& Link() const;

  void SetTitle(std::string_view utf8);
  void SetArtist(std::string_view utf8);
  void SetAlbum(std::string_view utf8);
  void SetTrack(std::uint16_t track);
  void SetYear(std::string_view utf8);
  void SetGenre(std::string_view utf8);
  void SetComment(std::string_view utf8);
  void SetComposer(std::string_view utf8);
  void SetEncoder(std::string_view utf8);
  void SetRights(std::string_view utf8);
  void SetLanguage(std::string_view utf8);
  void SetLink(std::string_view utf8);

  // A field by its row of TagFields: a text as it is held, Track in decimal digits.
  std::string FieldText(TTagField field) const;
  // Sets a text field as its named setter does; Track is set by SetTrack alone.
  void SetFieldText(TTagField field, std::string_view utf8);

  // As LoadTag after its read: `headerAndTag` holds the file's first bytes (the 10-byte header
  // and as much of the tag as the file has), `fileLength` the whole file's length.
  bool Parse(std::string_view headerAndTag, std::int64_t fileLength);
  // Year() of what Parse would read of the same bytes, with only the year's frames decoded.
  static std::string ReadYear(std::string_view headerAndTag, std::int64_t fileLength);
  // The tag bytes StoreTag writes when the tag takes `tagSize` bytes in all (more when the frames
  // need more): the twelve fields' frames, then the frames `kept` from the old tag.
  std::string Render(std::int64_t tagSize, const TKeptFrames* kept = nullptr) const;
  // The field's text as a reader finds it in Render(0)'s bytes, without rendering the tag: what a
  // frame cannot hold (a character outside ISO-8859-1 in a link, text past a reader's limit) shows
  // as it will be read back.
  std::string WrittenFieldText(TTagField field) const;
  // Pads a tag as Render(0) gives it to `tagSize` bytes and sets its header's size.
  static void PadTo(std::string& tag, std::int64_t tagSize);
  // Sets the size a tag's header declares (header, frames and padding: `tagSize` in all).
  static void SetTagSize(std::string& tag, std::int64_t tagSize);
  // The bytes the tag of a file with these first bytes takes (header, frames, padding, footer):
  // 0 without an "ID3" header or when that size overruns the file.
  static std::int64_t HeaderExtent(std::string_view firstBytes, std::int64_t fileLength);
  // Where the footer of a tag with this 10-byte header would begin; -1 when it claims none.
  static std::int64_t FooterOffset(std::string_view header);
  // The bytes a tag with this 10-byte header says it takes, its footer counted when `atFooter`
  // (the file's bytes at FooterOffset) shows one; 0 without an "ID3" header. May pass the file's end.
  static std::int64_t DeclaredExtent(std::string_view header, std::string_view atFooter);
  // The proven end of the tag that begins `bytes` (the file's first bytes: at least as many as the
  // tag declares, up to `audioEnd`, when the file has them). `audioEnd`: where the file's ID3v1
  // block begins, or its length without one. A tag of an unknown version has no proven bytes.
  static TTagEnd ProveTagEnd(std::string_view bytes, std::int64_t audioEnd);
  // How many of a file's first bytes ProveTagEnd needs: the declared extent, at most `audioEnd`;
  // all of them up to `audioEnd` when the declared size cannot be believed.
  static std::int64_t BytesToProve(std::string_view header, std::int64_t audioEnd);
  // How many of a file's first bytes LoadTag reads (and Parse looks at), whatever the file holds.
  static std::int64_t BytesToRead(std::string_view firstBytes, std::int64_t fileLength);

  // Reads `length` bytes at `offset` of a file into `into`; false on a read error. Bytes past a
  // short read stay as they were.
  using TReadAt = std::function<bool(std::int64_t offset, char* into, std::size_t length)>;
  // The BytesToRead first bytes of a file that begins with `head`, as Parse needs them: where the
  // tag is larger than `head`, only what Parse looks at is read (in `block`-byte blocks: the
  // header, every frame's header and first 500 bytes), so a picture's data is never read; the
  // bytes not read are zeros. Parse gives for `out` what it gives for the file's bytes.
  static bool GatherTag(std::string_view head, std::int64_t fileLength, const TReadAt& readAt,
                        std::string& out, std::size_t block = 4096);

  // Each frame of a tag (`tag`: its header and its bytes, as many as the file has) with its whole
  // content and its flags, as the reader walks them: the tag's unsynchronisation undone, an
  // extended header skipped; the walk ends at the padding or where a frame overruns the tag.
  using TFrameVisitor =
      std::function<void(std::string_view id, std::string_view content, std::uint16_t flags)>;
  static void ForEachFrame(std::string_view tag, std::int64_t fileLength, const TFrameVisitor& visit);
  // Text under an ID3v2 encoding byte, as UTF-8, as the reader decodes it (encoding 0 as
  // Windows-1252).
  static std::string DecodeFrameText(std::uint8_t encoding, std::string_view bytes);

 private:
  // Parse, decoding only the field `only` when given.
  bool ParseFields(std::string_view headerAndTag, std::int64_t fileLength, const TTagField* only);
  bool m_present;
  bool m_readPastEnd;
  std::uint8_t m_versionCode;
  std::int32_t m_tagSize;
  std::array<std::string, kTagFieldCount> m_texts;  // UTF-8, by TTagField; Track's stays empty
  std::uint16_t m_track;
};
