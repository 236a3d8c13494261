// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A journal of the history written by hand, as anyone who can write the state folder may write
// one: its "fim N HASH" line computed again by the checksum core/Journal.h describes, which has no
// key. Only the program's own checks of the names stand between such a journal and an undo.

#include <cstdint>
#include <string>
#include <string_view>

// FNV-1a 64 over 8-byte little-endian words (h = (h ^ w) * prime; h ^= h >> 32), then over the
// last 0-7 bytes one by one.
inline std::uint64_t JournalChecksum(std::string_view bytes) {
  constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      word |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    }
    hash = (hash ^ word) * kPrime;
    hash ^= hash >> 32U;
  }
  for (; at < bytes.size(); ++at) {
    hash ^= static_cast<unsigned char>(bytes[at]);
    hash *= kPrime;
  }
  return hash;
}

// `body` (its header and entry lines, each ending in "\n") closed by its "fim" line, with N its
// "renomear" and "tag" lines, then the status lines `after`.
inline std::string SealedJournal(const std::string& body, const std::string& after = "concluido\n") {
  std::size_t entries = 0;
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = body.find('\n', at);
    const std::string_view line = std::string_view(body).substr(at, end - at);
    if (line.rfind("renomear ", 0) == 0 || line.rfind("tag ", 0) == 0) {
      ++entries;
    }
    if (end == std::string::npos) {
      break;
    }
    at = end + 1;
  }
  static const char digits[] = "0123456789abcdef";
  std::string hash(16, '0');
  std::uint64_t value = JournalChecksum(body);
  for (std::size_t i = 16; i-- > 0; value >>= 4U) {
    hash[i] = digits[value & 0xFU];
  }
  return body + "fim " + std::to_string(entries) + " " + hash + "\n" + after;
}
