// SPDX-License-Identifier: GPL-3.0-or-later
#include "id3/OwnedFrames.h"

#include <algorithm>
#include <array>

#include "id3/FrameEdit.h"
#include "id3/FrameWalk.h"
#include "id3/ID3v2.h"
#include "id3/ID3v2Frames.h"
#include "id3/TagFields.h"
#include "id3/TagImage.h"

namespace {

// The version 2.2 frames a write converts into other bytes, and the version 2.4 frames it drops
// or lays out otherwise (ID3v2Frames.cpp's TKeeper).
constexpr std::array<std::string_view, 16> kConverted = {"PIC",  "TIPL", "TMCL", "TDOR", "ASPI", "EQU2",
                                                         "RVA2", "SEEK", "SIGN", "TDEN", "TDRL", "TDTG",
                                                         "TPRO", "TSST", "CHAP", "CTOC"};

// Frame ids hold only upper-case letters and digits, so a zero byte of padding or any junk byte
// ends the frame walk in Split.
bool IsIdChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The version 2.3 id a field row gives a version 2 frame id; empty when no row owns it.
std::string_view FieldIdOf(std::string_view oldId) {
  // Scans the TagFields rows in order and returns the id of the first row whose old id matches.
  for (const TTagFieldRow& row : TagFields) {
    if (row.frame.oldId == oldId) {
      return row.frame.id;
    }
  }
  return {};
}

// Whether a frame of a tag of `version` is the fields' own.
bool Owned(int version, std::string_view id, std::string_view content, std::uint16_t flags) {
  // A version 2.2 frame counts only through a field row that maps its id to a version 2.3 id; it
  // is checked with flags 0, since version 2.2 frames carry no flags.
  if (version == 2) {
    const std::string_view newId = FieldIdOf(id);
    return !newId.empty() && OwnedByFields(newId, content, 0);
  }
  if (version == 4) {
    // Compressed or encrypted content cannot be looked into, as in version 2.3.
    return OwnedByFields(id, content, (flags & 0x000C) != 0 ? 0x0080 : 0);
  }
  return OwnedByFields(id, content, flags);
}

}  // namespace

bool ReplacedByFieldWrite(std::string_view id) {
  for (const TTagFieldRow& row : TagFields) {
    if (row.frame.id == id || row.frame.oldId == id) {
      return true;
    }
  }
  return id == RowOf(TTagField::Year).standIn.id ||
         std::find(kConverted.begin(), kConverted.end(), id) != kConverted.end();
}

namespace {

// SplitFieldFrames with the write's own frames those `owned(version, id, content, flags)` tells.
template <class TOwned>
TFieldFrames Split(std::string_view region, const TOwned& owned) {
  // When FramesStart finds no frames (returns 0), the whole region counts as owned and framesEnd
  // is its length.
  TFieldFrames frames;
  int version = 0;
  std::size_t at = FramesStart(region, version);
  if (at == 0) {
    frames.owned.assign(region);
    frames.framesEnd = region.size();
    return frames;
  }
  frames.version = version;
  // A version 2.2 header has a 3-byte id and a 3-byte size (6 bytes). Versions 2.3 and 2.4 have 4
  // and 4, plus 2 flag bytes (10 bytes).
  const std::size_t header = version == 2 ? 6 : 10;
  const std::size_t idLength = version == 2 ? 3 : 4;
  while (at + header <= region.size()) {
    const std::string_view id = region.substr(at, idLength);
    if (!std::all_of(id.begin(), id.end(), IsIdChar)) {
      break;
    }
    const std::string_view sizeBytes = region.substr(at + idLength, idLength);
    const std::size_t size = version == 4 ? Syncsafe(sizeBytes) : BigEndian(sizeBytes);
    // The loop condition keeps at + header within the region, so this subtraction cannot wrap. A
    // frame that overruns the region ends the walk, and the frames before it stay split.
    if (size > region.size() - at - header) {
      break;
    }
    const auto flags =
        static_cast<std::uint16_t>(version == 2 ? 0
                                                : (static_cast<unsigned char>(region[at + 8]) << 8) |
                                                      static_cast<unsigned char>(region[at + 9]));
    const std::string_view whole = region.substr(at, header + size);
    if (owned(version, id, whole.substr(header), flags)) {
      frames.owned.append(whole);
    } else {
      frames.others.append(whole);
      AppendFrameDigest(frames.othersDigest, id, whole.substr(0, header), whole.substr(header));
    }
    at += whole.size();
  }
  frames.framesEnd = at;
  // Bytes after the last frame that are all zeros are padding and dropped. Any non-zero byte makes
  // the whole rest count among the others and go into the digest as it stands.
  const std::string_view rest = region.substr(at);
  if (rest.find_first_not_of('\0') != std::string_view::npos) {
    frames.others.append(rest);
    frames.othersDigest.append(rest);
  }
  return frames;
}

}  // namespace

TFieldFrames SplitFieldFrames(std::string_view region) { return Split(region, Owned); }

// Ids and flags are brought to their version 2.3 form before matching. A version 2.2 id that has
// no version 2.3 id matches only a "*" key.
TFieldFrames SplitClaimedFrames(std::string_view region, const std::vector<TFrameKey>& claim) {
  return Split(region,
               [&claim](int version, std::string_view id, std::string_view content, std::uint16_t flags) {
                 std::string_view id23 = id;
                 std::uint16_t flags23 = flags;
                 if (version == 2) {
                   id23 = Version3Id(id);
                   flags23 = 0;
                 } else if (version == 4) {
                   flags23 = (flags & 0x000C) != 0 ? 0x0080 : 0;  // compressed or encrypted: not looked into
                 }
                 return std::any_of(claim.begin(), claim.end(), [&](const TFrameKey& key) {
                   return key.id == "*" || (!id23.empty() && key.Matches(id23, flags23, content));
                 });
               });
}

std::uint64_t OwnedFramesSum(const TFieldFrames& frames) {
  // The version byte leads, so the same owned bytes under a different tag version give a different
  // sum.
  std::string bytes(1, static_cast<char>(frames.version));
  bytes += frames.owned;
  return TagBytesChecksum(bytes);
}

std::uint64_t OtherFramesSum(const TFieldFrames& frames) { return TagBytesChecksum(frames.othersDigest); }

void AppendFrameDigest(std::string& digest, std::string_view id, std::string_view header,
                       std::string_view content) {
  // The header always goes in whole. A long content that no field write replaces gives only its
  // first and last 32 bytes; for example, a 1000-byte picture gives bytes 0–31 and 968–999.
  digest.append(header);
  if (content.size() < kNamedFrameFrom || ReplacedByFieldWrite(id)) {
    digest.append(content);
    return;
  }
  constexpr std::size_t kEdge = 32;
  digest.append(content.substr(0, kEdge));
  digest.append(content.substr(content.size() - kEdge));
}

std::uint64_t KeptFramesSum(const TKeptFrames& kept, std::string_view year) {
  std::string digest;
  for (const TID3v2Frame& frame : kept.frames) {
    if (frame.datePart && year != kept.oldYear) {
      continue;  // as AppendKeptFrames
    }
    const std::string_view body = kept.Body(frame);
    // Rebuilds the 10-byte version 2.3 header: id, a plain big-endian 4-byte size (not syncsafe)
    // and the two flag bytes.
    std::string header = frame.id;
    const auto size = static_cast<std::uint32_t>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
      header += static_cast<char>((size >> shift) & 0xFF);
    }
    header += static_cast<char>(frame.flags >> 8);
    header += static_cast<char>(frame.flags & 0xFF);
    AppendFrameDigest(digest, frame.id, header, body);
  }
  return TagBytesChecksum(digest);
}

std::string JoinFieldFrames(std::string_view owned, std::string_view others, std::size_t length) {
  // A version 2.3 header with no flags; its four size bytes stay zero here.
  std::string tag("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
  tag.reserve(std::max(length, 10 + owned.size() + others.size() + 4096));
  tag.append(owned);
  tag.append(others);
  std::size_t size = length;
  // When the frames do not fit in `length`, the size grows by at least 1024 spare bytes, rounded
  // up to a multiple of 4096. For example, 5000 bytes becomes (5000+1024+4095)/4096·4096 = 8192.
  if (tag.size() > length) {
    size = (tag.size() + 1024 + 4095) / 4096 * 4096;
  }
  TID3v2::PadTo(tag, static_cast<std::int64_t>(size));
  return tag;
}
