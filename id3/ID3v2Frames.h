// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frames of an old ID3v2 tag that a write keeps: every frame the twelve fields of TagFields
// do not own, in the old tag's order, converted to version 2.3 where the old tag was 2.2 or 2.4.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TID3v2Frame {
  std::string id;           // four characters
  std::uint16_t flags = 0;  // version 2.3 frame flags (ID3v2.3 3.3.1)
  std::string body;         // the content as version 2.3 lays it out, unless `inSource`
  bool datePart = false;    // TDAT or TIME: kept only while the year stays
  // A version 2.3 frame kept as it stands: its header and `length` bytes of content are the old
  // tag's bytes from `at` (so a picture is not copied).
  bool inSource = false;
  std::size_t at = 0;
  std::size_t length = 0;
};

struct TKeptFrames {
  std::string source;  // the old tag
  std::vector<TID3v2Frame> frames;
  std::string oldYear;  // the old tag's year, as Parse reads it from the tag's own bytes

  std::string_view Body(const TID3v2Frame& frame) const {
    return frame.inSource ? std::string_view(source).substr(frame.at + 10, frame.length)
                          : std::string_view(frame.body);
  }
};

// The frames a write keeps of `tag` (its header and its bytes, as many as the file has). A frame
// that overruns the tag, or an id that is not one, ends the walk: the frames before it are kept.
// `oldYear`: the tag's year when it was already read from the same frames (else it is read here).
TKeptFrames KeepFrames(std::string tag, std::int64_t fileLength, const std::string* oldYear = nullptr);

// Appends the kept frames, with 10-byte version 2.3 headers, for a tag whose year is `year`: TDAT
// and TIME go when the year differs from the old tag's.
void AppendKeptFrames(std::string& out, const TKeptFrames& kept, std::string_view year);

// The bytes AppendKeptFrames appends.
std::size_t KeptFramesSize(const TKeptFrames& kept, std::string_view year);

// The kept frames as they go into a tag from offset `at` over the old tag they come from: `write`
// gets each run of bytes that differs from what stands there (a frame that stays where it stood
// is not written again); false as soon as it fails. `end` is where the frames end.
bool WriteKeptFrames(const TKeptFrames& kept, std::string_view year, std::size_t at, std::size_t& end,
                     const std::function<bool(std::size_t offset, std::string_view bytes)>& write);

// Whether a version 2.3 frame (`id`, its content, its flags) is one of the twelve fields' own, which a
// write replaces rather than keeps: a COMM or WXXX only with an empty description.
bool OwnedByFields(std::string_view id, std::string_view content, std::uint16_t flags);

// What mostrar-tag shows of a kept frame: its description or owner where it has one, and the
// text of a text frame (UTF-8).
struct TFrameSummary {
  std::string id;
  std::string description;
  std::size_t size = 0;  // bytes of its content
  bool isText = false;
  std::string text;
};
TFrameSummary Summarize(const TKeptFrames& kept, const TID3v2Frame& frame);

// Encoding 1 text: a byte-order mark, then UTF-16LE (invalid UTF-8 bytes become U+FFFD).
std::string Utf16LeWithBom(std::string_view utf8);
