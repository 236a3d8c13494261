// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tag bytes built in code for the id3 tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "id3/ID3v2.h"
#include "id3/TagFields.h"

inline std::string Bytes(std::string_view s) { return std::string(s); }

inline std::string BigEndian32(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

inline std::string Syncsafe32(std::uint32_t n) {
  return {static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F),
          static_cast<char>((n >> 7) & 0x7F), static_cast<char>(n & 0x7F)};
}

// A frame with a 10-byte header; `syncsafe` for version 4 sizes.
inline std::string Frame(std::string_view id, std::string_view content, std::uint16_t flags = 0,
                         bool syncsafe = false) {
  const auto size = static_cast<std::uint32_t>(content.size());
  return std::string(id) + (syncsafe ? Syncsafe32(size) : BigEndian32(size)) + static_cast<char>(flags >> 8) +
         static_cast<char>(flags & 0xFF) + std::string(content);
}

inline std::string Frame4(std::string_view id, std::string_view content, std::uint16_t flags = 0) {
  return Frame(id, content, flags, true);
}

// A frame with a 6-byte header (version 2).
inline std::string OldFrame(std::string_view id, std::string_view content) {
  const auto size = static_cast<std::uint32_t>(content.size());
  return std::string(id) + BigEndian32(size).substr(1) + std::string(content);
}

// "ID3", version, revision 0, flags, the syncsafe size of `body` plus `padding`, body, padding.
inline std::string Tag(int version, std::string_view body, std::size_t padding = 0, std::uint8_t flags = 0) {
  return std::string("ID3") + static_cast<char>(version) + '\0' + static_cast<char>(flags) +
         Syncsafe32(static_cast<std::uint32_t>(body.size() + padding)) + std::string(body) +
         std::string(padding, '\0');
}

// Single-byte text content: encoding 0, then the bytes.
inline std::string Latin(std::string_view text) { return std::string(1, '\0') + std::string(text); }

// ID3v2.3 5: a zero byte after every 0xFF.
inline std::string Unsync(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    out += c;
    if (static_cast<unsigned char>(c) == 0xFF) {
      out += '\0';
    }
  }
  return out;
}

// The field of a TID3v2 by its name, as text.
inline std::string FieldOf(const TID3v2& tag, std::string_view name) {
  if (name == "Present") {
    return tag.Present() ? "1" : "0";
  }
  if (name == "VersionCode") {
    return std::to_string(tag.VersionCode());
  }
  if (name == "TagSize") {
    return std::to_string(tag.TagSize());
  }
  const TTagFieldRow* row = FindTagField(name);
  return row != nullptr ? tag.FieldText(row->field) : "?field";
}

// The names of the twelve user fields, in TagFields order.
inline std::vector<std::string> UserFieldNames() {
  std::vector<std::string> names;
  for (const TTagFieldRow& row : TagFields) {
    names.emplace_back(row.name);
  }
  return names;
}

// Every field FieldOf knows: the three that describe the tag, then the user fields.
inline std::vector<std::string> AllFieldNames() {
  std::vector<std::string> names = {"Present", "VersionCode", "TagSize"};
  for (const std::string& name : UserFieldNames()) {
    names.push_back(name);
  }
  return names;
}
