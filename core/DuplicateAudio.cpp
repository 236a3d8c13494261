// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DuplicateAudio.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "audio/Fingerprint.h"
#include "audio/FingerprintCache.h"
#include "codec/Utf8.h"
#include "core/RenameRun.h"
#include "core/TagToolFiles.h"
#include "core/TrackFacts.h"
#include "fsys/Paths.h"
#include "text/NameText.h"

namespace {

// The processors this process may run on.
unsigned Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts only the processors this process may be scheduled on, which can be
  // fewer than the machine has; a count of 0 is raised to 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
  // When the mask cannot be read, hardware_concurrency is used instead; it may report 0, so the
  // result is at least 1.
  return std::max(1U, std::thread::hardware_concurrency());
}

// Makes the fingerprints of `paths` on every processor; the calling thread tells the progress.
std::vector<TFingerprint> FingerprintAll(const std::vector<std::string>& paths, int before, int total,
                                         const TProgress& progress) {
  // Each slot is sized up front so that a worker writes only the slot of the index it claimed,
  // without taking the lock.
  std::vector<TFingerprint> prints(paths.size());
  std::atomic<std::size_t> next{0};
  std::size_t done = 0;
  std::mutex mutex;
  std::condition_variable changed;
  const auto work = [&] {
    // Workers claim indices from the shared atomic counter until one passes the end, so each path
    // is fingerprinted exactly once, whichever thread takes it.
    for (std::size_t i = next++; i < paths.size(); i = next++) {
      prints[i] = FingerprintFile(paths[i]);
      // The lock guards only the done count, so that the waiting calling thread sees each
      // increment and is woken for it.
      const std::lock_guard<std::mutex> lock(mutex);
      ++done;
      changed.notify_one();
    }
  };
  // There are never more threads than paths; with no paths one thread starts and finds nothing to
  // claim.
  const unsigned threads =
      std::min<unsigned>(Processors(), static_cast<unsigned>(std::max<std::size_t>(paths.size(), 1)));
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back(work);
  }
  std::unique_lock<std::mutex> lock(mutex);
  std::size_t told = 0;
  while (told < paths.size()) {
    // The predicate is checked under the lock, so a notify sent before this wait is not lost;
    // several finished files may be reported at once.
    changed.wait(lock, [&] { return done != told; });
    told = done;
    if (progress) {
      // The lock is released around the callback so that workers finishing meanwhile are not held
      // up by it.
      lock.unlock();
      // The value is the count still to make: with total 10 and before 4 (six missing), told 2
      // gives 4.
      progress(total - before - static_cast<int>(told));
      lock.lock();
    }
  }
  lock.unlock();
  // Joining after the last count is safe because every worker leaves its loop once the counter
  // passes the end.
  for (std::thread& worker : workers) {
    worker.join();
  }
  return prints;
}

std::string Clock(double seconds) {
  // A negative duration is the unknown value -1 of TAudioCopy; for example 125.4 seconds rounds to
  // 125 and shows as "2:05".
  if (seconds < 0) {
    return "?:??";
  }
  const long whole = std::lround(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

// For example a score of 0.876 rounds to 88 and shows as "88%".
std::string Percent(double score) { return std::to_string(static_cast<int>(std::lround(score * 100))) + "%"; }

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

TAudioReport DuplicateAudio(const TToolInput& input, const TAudioOptions& options,
                            const TProgress& progress) {
  TAudioReport result;
  const std::size_t count = input.entries.size();
  const int total = static_cast<int>(count);
  TFingerprintCache cache;
  if (options.cache) {
    cache.Load();
  }
  std::vector<TFingerprint> prints(count);
  std::vector<std::size_t> missing;
  std::vector<std::string> paths;
  std::vector<TFileIdentity> identities(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& entry = input.entries[i];
    // A folder entry gets an error but is neither fingerprinted nor counted as missing.
    if (IsFolderEntry(entry)) {
      prints[i].error = "é uma pasta";
      continue;
    }
    const std::string path = JoinPath(input.folder, entry);
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      identities[i] = TFileIdentity::Of(info);
      // Cached prints are found by the file's identity from stat; a path that stat rejects is
      // always fingerprinted anew.
      if (const TFingerprint* kept = options.cache ? cache.Find(identities[i]) : nullptr) {
        prints[i] = *kept;
        ++result.cached;
        continue;
      }
    }
    missing.push_back(i);
    paths.push_back(path);
  }
  if (progress && total > 0) {
    // Folder and cached entries count as already done, so the first report is the number of files
    // still to fingerprint.
    progress(static_cast<int>(missing.size()));  // what the cache held is done
  }
  std::vector<TFingerprint> made =
      FingerprintAll(paths, total - static_cast<int>(missing.size()), total, progress);
  for (std::size_t m = 0; m < missing.size(); ++m) {
    const std::size_t i = missing[m];
    // Only identities with a nonzero inode, which stat set, are put in the cache.
    if (identities[i].inode != 0 && options.cache) {
      cache.Put(identities[i], made[m]);
    }
    prints[i] = std::move(made[m]);
    ++result.fingerprinted;
  }
  if (options.cache && result.fingerprinted > 0) {
    cache.Save();
  }

  std::vector<std::vector<std::uint32_t>> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    // A print that is not Ok becomes an outcome (Skipped for a folder, else Failed with its error)
    // and leaves its values empty.
    if (!prints[i].Ok()) {
      TFileOutcome outcome;
      outcome.entry = input.entries[i];
      const bool folder = IsFolderEntry(input.entries[i]);
      outcome.kind = folder ? TFileOutcome::TKind::Skipped : TFileOutcome::TKind::Failed;
      outcome.reason = prints[i].error;
      result.run.files.push_back(std::move(outcome));
    } else {
      values[i] = std::move(prints[i].values);
    }
  }
  const std::vector<TAudioMatch> matches = MatchFingerprints(values, options.threshold);
  std::vector<double> best(count, 0);
  // Each copy's score is the highest of the matches it takes part in.
  for (const TAudioMatch& match : matches) {
    best[match.a] = std::max(best[match.a], match.score);
    best[match.b] = std::max(best[match.b], match.score);
  }
  for (const auto& members : GroupMatches(count, matches)) {
    TAudioGroup group;
    for (const std::size_t i : members) {
      const TTrackFacts facts = LoadTrackFacts(JoinPath(input.folder, input.entries[i]));
      group.copies.push_back({i, facts.audio.duration, facts.audio.bitrate,
                              !facts.artist.empty() || !facts.title.empty(), best[i]});
    }
    // Durations are compared rounded to whole seconds, so 180.2 and 179.9 tie and the tag decides;
    // the stable sort keeps list order for full ties, and an unknown duration of -1 sorts after
    // known ones.
    std::stable_sort(group.copies.begin(), group.copies.end(), [](const TAudioCopy& x, const TAudioCopy& y) {
      if (x.bitrate != y.bitrate) {
        return x.bitrate > y.bitrate;
      }
      if (std::lround(x.duration) != std::lround(y.duration)) {
        return x.duration > y.duration;
      }
      return x.tagged && !y.tagged;
    });
    result.groups.push_back(std::move(group));
  }

  // The report is written after all groups are built; if it cannot be created or a line fails, the
  // result still holds every group.
  TReportFile file(JoinPath(input.folder, kAudioDuplicateReport), result.run);
  if (!file.Create()) {
    return result;
  }
  for (std::size_t g = 0; g < result.groups.size(); ++g) {
    for (const std::string& line : AudioGroupLines(input, result.groups[g], g + 1)) {
      if (!file.WriteLine(line)) {
        file.CloseQuietly();
        return result;
      }
    }
  }
  file.Close();
  return result;
}

std::vector<std::string> AudioGroupLines(const TToolInput& input, const TAudioGroup& group,
                                         std::size_t number) {
  std::vector<std::string> lines;
  // The header counts the copies, and the sort above put the one to keep first.
  lines.push_back("Gravação " + std::to_string(number) + " (" + std::to_string(group.copies.size()) +
                  " arquivos; o primeiro é o que vale manter):");
  for (const TAudioCopy& copy : group.copies) {
    lines.push_back("  " + DecodeName(input.entries[copy.entry]) + " | " + Clock(copy.duration) + " | " +
                    (copy.bitrate > 0 ? std::to_string(copy.bitrate) + " kbit/s" : std::string("? kbit/s")) +
                    " | " + Percent(copy.score) + (copy.tagged ? " | com tag" : " | sem tag"));
  }
  // An empty line ends each group and separates it from the next.
  lines.emplace_back();
  return lines;
}

std::string AudioGroupJson(const TToolInput& input, const TAudioGroup& group, std::size_t number) {
  std::string json = "{\"grupo\": " + std::to_string(number) + ", \"arquivos\": [";
  for (std::size_t c = 0; c < group.copies.size(); ++c) {
    const TAudioCopy& copy = group.copies[c];
    char numbers[96];
    // Numbers are formatted by snprintf: duration to two decimals, score to three, bit rate as
    // written (0 when unknown).
    std::snprintf(numbers, sizeof numbers, ", \"duracao\": %.2f, \"kbps\": %d, \"nota\": %.3f", copy.duration,
                  copy.bitrate, copy.score);
    json += (c == 0 ? "" : ", ");
    json += "{\"caminho\": " + JsonText(DecodeName(input.entries[copy.entry])) + numbers +
            ", \"tag\": " + (copy.tagged ? "true" : "false") + "}";
  }
  return json + "]}";
}
