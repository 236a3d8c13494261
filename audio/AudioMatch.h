// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding the copies of one recording among many fingerprints without comparing every pair: an
// index of the values (a fixed eighth of them, chosen by value, so that two copies keep the same
// ones) finds the pairs that share values at one alignment; each such pair is scored by the share
// of the bits that agree at its best alignment, and the pairs at or above the threshold join
// their files into groups.

#include <cstddef>
#include <cstdint>
#include <vector>

// The share of agreeing bits from which two fingerprints are one recording, by default.
inline constexpr double kDefaultAudioThreshold = 0.75;

struct TAudioMatch {
  std::size_t a = 0;  // a < b: the fingerprints' positions
  std::size_t b = 0;
  double score = 0;  // the share of agreeing bits, 0..1
  int offset = 0;    // b's values are a's moved by this many
};

// The share of agreeing bits of `a` and `b` where b[i + offset] meets a[i]; 0 when they overlap
// in fewer than `minOverlap` values.
double BitScore(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int offset,
                std::size_t minOverlap);

// Every pair of fingerprints (empty ones take no part) whose score at its best alignment is at
// least `threshold`, in order of (a, b).
std::vector<TAudioMatch> MatchFingerprints(const std::vector<std::vector<std::uint32_t>>& prints,
                                           double threshold);

// The groups the matches join (each at least two positions, in ascending order), ordered by their
// first position.
std::vector<std::vector<std::size_t>> GroupMatches(std::size_t count,
                                                   const std::vector<TAudioMatch>& matches);
