// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioMatch.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace {

// The values the index keeps: one in eight, chosen by the value itself.
bool Indexed(std::uint32_t value) { return ((value * 0x9E3779B1U) >> 29U) == 0; }

// A value shared by more postings than this is a common sound (silence, a steady tone): it tells
// nothing of which recordings are one, and its pairs would grow as the square.
constexpr std::size_t kMostPostings = 48;
// Two fingerprints are compared when they share this many indexed values at one alignment.
constexpr std::uint32_t kLeastVotes = 2;
// Ten seconds of sound, at least, must overlap.
constexpr std::size_t kMinOverlap = 80;
constexpr int kOffsetBias = 1 << 15;

struct TPosting {
  std::uint32_t value;
  std::uint32_t print;
  std::uint32_t position;
};

// A vote: the two prints and the alignment, packed so that equal votes sort together.
std::uint64_t Vote(std::uint32_t a, std::uint32_t b, int offset) {
  return (static_cast<std::uint64_t>(a) << 40U) | (static_cast<std::uint64_t>(b) << 16U) |
         static_cast<std::uint64_t>(offset + kOffsetBias);
}

}  // namespace

double BitScore(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int offset,
                std::size_t minOverlap) {
  // a[i] meets b[i + offset].
  const long first = std::max(0L, -static_cast<long>(offset));
  const long last = std::min(static_cast<long>(a.size()), static_cast<long>(b.size()) - offset);
  if (last - first < static_cast<long>(std::max<std::size_t>(minOverlap, 1))) {
    return 0;
  }
  std::uint64_t differing = 0;
  for (long i = first; i < last; ++i) {
    differing += static_cast<std::uint64_t>(
        std::popcount(a[static_cast<std::size_t>(i)] ^ b[static_cast<std::size_t>(i + offset)]));
  }
  return 1.0 - static_cast<double>(differing) / (32.0 * static_cast<double>(last - first));
}

std::vector<TAudioMatch> MatchFingerprints(const std::vector<std::vector<std::uint32_t>>& prints,
                                           double threshold) {
  std::vector<TPosting> postings;
  for (std::size_t p = 0; p < prints.size(); ++p) {
    const auto& values = prints[p];
    for (std::size_t i = 0; i < values.size() && i < static_cast<std::size_t>(kOffsetBias); ++i) {
      if (Indexed(values[i])) {
        postings.push_back({values[i], static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(i)});
      }
    }
  }
  std::sort(postings.begin(), postings.end(), [](const TPosting& x, const TPosting& y) {
    return x.value != y.value ? x.value < y.value : x.print < y.print;
  });
  std::vector<std::uint64_t> votes;
  for (std::size_t start = 0; start < postings.size();) {
    std::size_t end = start + 1;
    while (end < postings.size() && postings[end].value == postings[start].value) {
      ++end;
    }
    if (end - start <= kMostPostings) {
      for (std::size_t x = start; x < end; ++x) {
        for (std::size_t y = x + 1; y < end; ++y) {
          if (postings[x].print != postings[y].print) {
            votes.push_back(
                Vote(postings[x].print, postings[y].print,
                     static_cast<int>(postings[y].position) - static_cast<int>(postings[x].position)));
          }
        }
      }
    }
    start = end;
  }
  std::sort(votes.begin(), votes.end());
  // The alignment of each pair with the most votes, when it has enough.
  struct TCandidate {
    std::uint32_t a, b;
    int offset;
    std::uint32_t votes;
  };
  std::vector<TCandidate> candidates;
  for (std::size_t start = 0; start < votes.size();) {
    std::size_t end = start + 1;
    while (end < votes.size() && votes[end] == votes[start]) {
      ++end;
    }
    const auto count = static_cast<std::uint32_t>(end - start);
    const auto a = static_cast<std::uint32_t>(votes[start] >> 40U);
    const auto b = static_cast<std::uint32_t>((votes[start] >> 16U) & 0xFFFFFFU);
    const int offset = static_cast<int>(votes[start] & 0xFFFFU) - kOffsetBias;
    if (count >= kLeastVotes) {
      if (!candidates.empty() && candidates.back().a == a && candidates.back().b == b) {
        if (count > candidates.back().votes) {
          candidates.back() = {a, b, offset, count};
        }
      } else {
        candidates.push_back({a, b, offset, count});
      }
    }
    start = end;
  }
  std::vector<TAudioMatch> matches;
  for (const TCandidate& candidate : candidates) {
    const auto& a = prints[candidate.a];
    const auto& b = prints[candidate.b];
    TAudioMatch best{candidate.a, candidate.b, 0, candidate.offset};
    // The indexed values may sit a step off the best alignment.
    for (int step = -2; step <= 2; ++step) {
      const double score =
          BitScore(a, b, candidate.offset + step, std::min({kMinOverlap, a.size() / 2, b.size() / 2}));
      if (score > best.score) {
        best.score = score;
        best.offset = candidate.offset + step;
      }
    }
    if (best.score >= threshold) {
      matches.push_back(best);
    }
  }
  return matches;
}

std::vector<std::vector<std::size_t>> GroupMatches(std::size_t count,
                                                   const std::vector<TAudioMatch>& matches) {
  std::vector<std::size_t> parent(count);
  std::iota(parent.begin(), parent.end(), 0);
  const auto root = [&parent](std::size_t x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  for (const TAudioMatch& match : matches) {
    const std::size_t a = root(match.a);
    const std::size_t b = root(match.b);
    if (a != b) {
      parent[std::max(a, b)] = std::min(a, b);
    }
  }
  std::vector<std::vector<std::size_t>> byRoot(count);
  for (std::size_t i = 0; i < count; ++i) {
    byRoot[root(i)].push_back(i);
  }
  std::vector<std::vector<std::size_t>> groups;
  for (auto& group : byRoot) {
    if (group.size() >= 2) {
      groups.push_back(std::move(group));
    }
  }
  return groups;
}
