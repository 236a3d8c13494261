// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Comparar o som": the copies of one recording among the list's files, found by their sound
// (audio/AudioMatch.h) whatever their names, tags or bit rates, reported as groups in
// "Duplicidades de áudio.txt" at the list's folder. Fingerprints are made on every processor the
// process may use and kept in the cache (audio/FingerprintCache.h). Nothing but the report and
// the cache is written.

#include <string>
#include <vector>

#include "audio/AudioMatch.h"
#include "core/ToolRun.h"

inline constexpr const char* kAudioDuplicateReport = "Duplicidades de áudio.txt";

struct TAudioOptions {
  double threshold = kDefaultAudioThreshold;  // the share of agreeing bits, 0..1
  bool cache = true;                          // read and write the cache of fingerprints
};

struct TAudioCopy {
  std::size_t entry = 0;  // position in the list
  double duration = -1;   // seconds; -1 when unknown
  int bitrate = 0;        // kbit/s; 0 when unknown
  bool tagged = false;    // an ID3 tag names its title or performer
  double score = 0;       // its best share of agreeing bits with another copy of the group
};

// One recording: its copies, the one to keep first (highest bit rate, then longest, then tagged).
struct TAudioGroup {
  std::vector<TAudioCopy> copies;
};

struct TAudioReport {
  TRunReport run;  // files that could not be decoded (Failed, with the reason); the report written
  std::vector<TAudioGroup> groups;
  int fingerprinted = 0;  // files fingerprinted by this run
  int cached = 0;         // files whose fingerprint the cache held
};

TAudioReport DuplicateAudio(const TToolInput& input, const TAudioOptions& options, const TProgress& progress);

// The report's lines for a group (numbered from 1), as the report file and the CLI show them.
std::vector<std::string> AudioGroupLines(const TToolInput& input, const TAudioGroup& group,
                                         std::size_t number);
// A group as one JSON object: {"grupo": N, "arquivos": [{"caminho", "duracao", "kbps", "nota", "tag"}]}.
std::string AudioGroupJson(const TToolInput& input, const TAudioGroup& group, std::size_t number);
