// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tag tool fixtures built byte by byte: a few MPEG audio frames, ID3v1 blocks, ID3v2.3 tags.

#include <cstdint>
#include <string>
#include <string_view>

// `count` MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, 417 bytes), bodies in a byte pattern so
// a moved or changed byte shows.
inline std::string AudioFrames(int count) {
  std::string bytes;
  for (int f = 0; f < count; ++f) {
    bytes += std::string("\xFF\xFB\x90\x64", 4);
    for (int i = 4; i < 417; ++i) {
      bytes += static_cast<char>((i * 7 + f) % 251);
    }
  }
  return bytes;
}

inline std::string Field(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, '\0');
  return field;
}

// An ID3v1.1 block (track not 0) or ID3v1.0 block; texts are Windows-1252 bytes.
inline std::string V1Block(std::string_view title, std::string_view artist, std::string_view album,
                           std::string_view year = "1999", std::string_view comment = "",
                           std::uint8_t track = 0, std::uint8_t genre = 255) {
  std::string block = "TAG" + Field(title, 30) + Field(artist, 30) + Field(album, 30) + Field(year, 4);
  if (track != 0) {
    block += Field(comment, 28) + '\0' + static_cast<char>(track);
  } else {
    block += Field(comment, 30);
  }
  block += static_cast<char>(genre);
  return block;
}

inline std::string BigEndian32(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 8) & 0xFF),
          static_cast<char>(n & 0xFF)};
}

// An ID3v2.3 frame: id, size, no flags, content (encoding byte included).
inline std::string Frame23(std::string_view id, std::string_view content) {
  return std::string(id) + BigEndian32(static_cast<std::uint32_t>(content.size())) + std::string(2, '\0') +
         std::string(content);
}

// A text frame with encoding 0 (Windows-1252 bytes).
inline std::string Text23(std::string_view id, std::string_view text) {
  return Frame23(id, std::string(1, '\0') + std::string(text));
}

// An ID3v2 tag of `version` holding `frames` and `padding` zero bytes.
inline std::string Tag2(std::string_view frames, std::size_t padding = 64, char version = 3) {
  const std::size_t size = frames.size() + padding;
  std::string tag = std::string("ID3") + version + std::string(2, '\0');
  for (int shift = 21; shift >= 0; shift -= 7) {
    tag += static_cast<char>((size >> shift) & 0x7F);
  }
  return tag + std::string(frames) + std::string(padding, '\0');
}
