// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TrackFacts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "id3/ID3v1.h"
#include "id3/ID3v2.h"
#include "store/FileAccess.h"

namespace {

// The first read: a usual tag, the first frame and its Xing header in one go.
constexpr std::size_t kHeadRead = 8192;

// The ID3v2 value wins; the ID3v1 value is used only when the first is empty, so both empty gives
// an empty string.
std::string FirstNonEmpty(const std::string& first, const std::string& second) {
  return first.empty() ? second : first;
}

}  // namespace

TTrackFacts LoadTrackFacts(const std::string& path) {
  TTrackFacts facts;
  struct stat info {};
  // On failure `facts` comes back with `regularFile` false and empty fields; on success
  // `info.st_size` gives the length used for every offset below.
  const TFd fd = OpenRegular(path, O_RDONLY, info);
  if (!fd.Valid()) {
    return facts;
  }
  facts.regularFile = true;
  const std::int64_t length = info.st_size;
  const TMpegReadAt readAt = [&fd](std::int64_t offset, char* into, std::size_t count, std::size_t& got) {
    return ReadAt(fd, offset, into, count, got);
  };
  std::array<char, kHeadRead> headBuffer{};
  std::size_t got = 0;
  if (!ReadAt(fd, 0, headBuffer.data(), headBuffer.size(), got)) {
    return facts;
  }
  const std::string_view head(headBuffer.data(), got);

  TID3v2 v2;
  const auto wanted = static_cast<std::size_t>(TID3v2::BytesToRead(head, length));
  std::string longer;
  std::string_view tagBytes = head;
  // More bytes are gathered only when the first read filled all 8192 bytes; a shorter read means
  // the file ended, so there is nothing more to read. If gathering fails, `tagBytes` stays the
  // head.
  if (wanted > head.size() && head.size() == kHeadRead) {
    const auto readTag = [&fd](std::int64_t offset, char* into, std::size_t count) {
      std::size_t read = 0;
      return ReadAt(fd, offset, into, count, read);
    };
    if (TID3v2::GatherTag(head, length, readTag, longer)) {
      tagBytes = longer;
    }
  }
  // `substr` clamps, so a tag claiming more than was read is parsed from what is there.
  v2.Parse(tagBytes.substr(0, wanted), length);

  // The last bytes: the ID3v1 block, and an APE tag's footer before it.
  std::string_view tail;
  std::array<char, kMpegTailBytes> tailBuffer{};
  const auto tailLength = static_cast<std::size_t>(std::min<std::int64_t>(length, kMpegTailBytes));
  // A file no longer than the head read already has its last bytes in `head`, so no second read is
  // needed.
  if (static_cast<std::int64_t>(head.size()) >= length) {
    tail = head.substr(head.size() - tailLength);
  } else if (ReadAt(fd, length - static_cast<std::int64_t>(tailLength), tailBuffer.data(), tailLength, got)) {
    tail = std::string_view(tailBuffer.data(), got);
  }
  TID3v1 v1;
  if (tail.size() >= 128) {
    v1.Parse(tail.substr(tail.size() - 128));
  }
  facts.artist = FirstNonEmpty(v2.Artist(), v1.Artist());
  facts.title = FirstNonEmpty(v2.Title(), v1.Title());
  // A short tail read is passed on as empty rather than as a partial tail.
  facts.audio = ReadMpegAudio(length, readAt, head, tail.size() == tailLength ? tail : std::string_view());
  return facts;
}
