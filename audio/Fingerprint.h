// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The acoustic fingerprint of a file: its first two minutes of sound decoded (libmpg123) at
// 11,025 samples a second, mono, 16 bits, and given to Chromaprint, whose raw fingerprint is one
// 32-bit value for every 0.124 s of sound. Two copies of one recording (another bit rate,
// another sample rate, mono, gain changed, a few seconds cut) give values that agree in most of
// their bits at some alignment; two other recordings agree in about half.

#include <cstdint>
#include <string>
#include <vector>

// The seconds of sound a fingerprint takes, from the start.
inline constexpr int kFingerprintSeconds = 120;
// The values of the raw fingerprint per second of sound.
inline constexpr double kFingerprintRate = 11025.0 / 1365.0;

struct TFingerprint {
  std::vector<std::uint32_t> values;
  // Why there is none, in Portuguese ("não é áudio MPEG", "arquivo vazio", "acesso negado"); empty
  // when there is.
  std::string error;

  bool Ok() const { return error.empty(); }
};

// The fingerprint of the file at `path`. Never throws.
TFingerprint FingerprintFile(const std::string& path);
