// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frames of a tag that a write of the twelve fields (TagFields) owns, told apart from the
// others by their bytes as the file holds them: what the history checks to know whether a write
// still stands in a file, whatever else was changed there since, and what it puts back of it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Whether a write of the fields replaces (drops, or converts into other bytes) the frames of
// this id of an old tag of any version, the version 2 ids too: the fields' own frames, the
// recording time it turns into TDAT and TIME, a version 2 picture and the version 4 frames that
// version 2.3 lays out otherwise or has no place for. A frame the write keeps is found again in the
// new tag with the same content; what KeepTagImage needs to hold byte for byte is the rest.
bool ReplacedByFieldWrite(std::string_view id);

// The bytes of a tag (header, frames, padding, as a write replaces them) in two parts.
struct TFieldFrames {
  // The tag's version (2 to 4); 0 for no tag, and for one the walk cannot follow (unsynchronised
  // as a whole, damaged before its first frame), which is all `owned`.
  int version = 0;
  std::string owned;   // the fields' own frames, header and content, in their order
  std::string others;  // every other frame; bytes after the last one that are not zeros
  // What OtherFramesSum covers of `others` (AppendFrameDigest).
  std::string othersDigest;
  std::size_t framesEnd = 0;  // where the frames end: the padding from here on
};

// Splits `region` (empty: no tag). A COMM or WXXX is the fields' own only with an empty
// description (OwnedByFields); a version 2 frame is taken by its version 2.3 id.
TFieldFrames SplitFieldFrames(std::string_view region);

struct TFrameKey;
// As SplitFieldFrames, with the frames `claim` names (id3/FrameEdit.h) as the write's own instead
// of the twelve fields': those an edit wrote or removed. A version 2 frame is taken by its version
// 2.3 id.
TFieldFrames SplitClaimedFrames(std::string_view region, const std::vector<TFrameKey>& claim);

// Checksums of the two parts (the owned part's with the tag's version): what a write leaves, for
// a later check that it still stands.
std::uint64_t OwnedFramesSum(const TFieldFrames& frames);
std::uint64_t OtherFramesSum(const TFieldFrames& frames);

// What OtherFramesSum covers of a frame (`id`, its header and content), appended to `digest`: all
// of it, but of a frame an image names (KeepTagImage: kNamedFrameFrom content bytes or more, not
// replaced by the write) its length and its first and last 32 bytes, so that a write of a file
// with a picture does not checksum the picture once more; an undo finds named frames whole.
void AppendFrameDigest(std::string& digest, std::string_view id, std::string_view header,
                       std::string_view content);

struct TKeptFrames;
// OtherFramesSum of the tag a write of a tag whose year is `year` lays out with `kept`
// (AppendKeptFrames), without laying it out.
std::uint64_t KeptFramesSum(const TKeptFrames& kept, std::string_view year);

// A version 2.3 tag of `owned` and `others` (frames as a version 2.3 tag lays them out) in
// `length` bytes with zero padding, or in as few as they need beyond it with 1 KiB of padding,
// rounded up to 4 KiB, when they do not fit.
std::string JoinFieldFrames(std::string_view owned, std::string_view others, std::size_t length);
