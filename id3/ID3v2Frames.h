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

// Every frame of `tag` (as for KeepFrames) as a version 2.3 tag holds it, in the tag's order: the
// twelve fields' frames and repeated frames too. A version 2.2 or 2.4 tag is converted as KeepFrames
// converts it; its recording time (TDRC) gives TYER (its first four characters), TDAT and TIME,
// each unless the tag holds it already. `forChange`: a frame the tag marks to discard when the tag
// is changed is left out, as a write leaves it out; else it is listed. No frame is a date part.
TKeptFrames TagFrames(std::string tag, std::int64_t fileLength, bool forChange = true);

// What a version 2.3 frame says, decoded to UTF-8: what an edit matches and mostrar-tag shows.
struct TFrameParts {
  // Not compressed or encrypted, and as long as its layout needs: the rest is known.
  bool readable = false;
  std::string
      description;       // TXXX, WXXX, COMM, USLT, APIC, GEOB: its description; UFID, PRIV, POPM: the owner
  std::string language;  // COMM, USLT: three characters
  int pictureType = -1;  // APIC: the picture's type (ID3v2.3 4.15)
  std::string mime;      // APIC, GEOB
  bool isText = false;   // a text frame (T***), or an address (W***)
  std::string text;  // T***: the values joined by "/"; TXXX, COMM, USLT: the text; W***, WXXX: the address
  std::string_view data;  // APIC: the picture's bytes (within the frame's content)
};
TFrameParts FrameParts(std::string_view id, std::uint16_t flags, std::string_view body);
TFrameParts FrameParts(const TKeptFrames& kept, const TID3v2Frame& frame);

// The version 2.3 id of a version 2.2 one ("TT2": "TIT2"); empty for a version 2.2 id without one.
std::string_view Version3Id(std::string_view oldId);

// Whether a text is written as UTF-16 (encoding 1): a character outside ISO-8859-1, or single bytes
// that would read as a lone byte-order mark ("ÿþ") and come back empty.
bool NeedsUtf16(std::string_view utf8);

// A text as a tag takes it from the user: bytes that are not valid UTF-8 taken as Windows-1252,
// blanks and control bytes trimmed from its ends.
std::string TagTextOf(std::string_view text);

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
