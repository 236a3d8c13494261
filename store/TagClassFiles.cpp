// SPDX-License-Identifier: GPL-3.0-or-later
// The file methods of the tag classes. The classes themselves only parse and render bytes; what
// reaches a file goes through this library, which owns every write of a music file.

#include <fcntl.h>
#include <sys/stat.h>

#include "id3/ID3v1.h"
#include "id3/ID3v2.h"
#include "id3/MpegAudio.h"
#include "store/FileAccess.h"
#include "store/TagFile.h"

bool TID3v1::LoadTag(const std::string& fileName) { return LoadTags(fileName, this, nullptr).v1.Succeeded(); }

bool TID3v1::StoreTag(const std::string& fileName) const {
  return StoreTags(fileName, this, nullptr).v1.Succeeded();
}

bool TID3v1::StripTag(const std::string& fileName) const { return StripV1Tag(fileName).Succeeded(); }

bool TID3v2::LoadTag(const std::string& fileName) { return LoadTags(fileName, nullptr, this).v2.Succeeded(); }

bool TID3v2::StoreTag(const std::string& fileName) const {
  return StoreTags(fileName, nullptr, this).v2.Succeeded();
}

TMpegAudio LoadMpegAudio(const std::string& fileName) {
  struct stat info {};
  const TFd fd = OpenRegular(fileName, O_RDONLY, info);
  if (!fd.Valid()) {
    return {};
  }
  const TMpegReadAt readAt = [&fd](std::int64_t offset, char* into, std::size_t length, std::size_t& got) {
    return ReadAt(fd, offset, into, length, got);
  };
  return ReadMpegAudio(info.st_size, readAt);
}
