// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The numbers of an ID3v2 tag's headers and where its frames begin, for the code of this library
// that walks a tag's bytes itself (ID3v2.cpp, OwnedFrames.cpp, TagImage.cpp).

#include <cstddef>
#include <cstdint>
#include <string_view>

inline std::uint32_t BigEndian(std::string_view bytes) {
  std::uint32_t value = 0;
  for (const char c : bytes) {
    value = (value << 8) | static_cast<std::uint8_t>(c);
  }
  return value;
}

// ID3v2.4 6.2: 7 bits per byte.
inline std::uint32_t Syncsafe(std::string_view bytes) {
  std::uint32_t value = 0;
  for (const char c : bytes) {
    value = (value << 7) | (static_cast<std::uint8_t>(c) & 0x7Fu);
  }
  return value;
}

// Where the frames of a tag begin, and how their headers read (`version`); 0 when a walk cannot
// follow the tag (no ID3v2 header, an unknown version, the whole tag unsynchronised).
inline std::size_t FramesStart(std::string_view region, int& version) {
  if (region.size() < 10 || region.substr(0, 3) != "ID3") {
    return 0;
  }
  version = static_cast<unsigned char>(region[3]);
  const auto flags = static_cast<unsigned char>(region[5]);
  if (version < 2 || version > 4 || (version < 4 && (flags & 0x80) != 0) ||
      (version == 2 && (flags & 0x40) != 0)) {
    return 0;
  }
  std::size_t start = 10;
  if (version >= 3 && (flags & 0x40) != 0) {
    if (region.size() < 14) {
      return 0;
    }
    start += version == 3 ? BigEndian(region.substr(10, 4)) + 4 : Syncsafe(region.substr(10, 4));
  }
  return start <= region.size() ? start : 0;
}
