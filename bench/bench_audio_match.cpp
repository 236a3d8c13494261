// SPDX-License-Identifier: GPL-3.0-or-later
// Matching made-up fingerprints: N prints of two minutes each (968 values), one in ten with a copy
// (bits flipped, a second cut), through the index; the time per print at each N shows whether the
// matching stays linear.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "audio/AudioMatch.h"

namespace {

std::vector<std::vector<std::uint32_t>> MadeUpPrints(std::size_t count) {
  std::mt19937 random(42);
  std::vector<std::vector<std::uint32_t>> prints(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto& print = prints[i];
    if (i % 10 == 9) {
      // A copy of the print before it: eight values cut, one bit in twenty-five flipped.
      print.assign(prints[i - 1].begin() + 8, prints[i - 1].end());
      for (auto& value : print) {
        for (unsigned bit = 0; bit < 32; ++bit) {
          value ^= random() % 25 == 0 ? 1U << bit : 0U;
        }
      }
      continue;
    }
    print.resize(968);
    for (auto& value : print) {
      value = static_cast<std::uint32_t>(random());
    }
  }
  return prints;
}

void Match(benchmark::State& state) {
  const auto prints = MadeUpPrints(static_cast<std::size_t>(state.range(0)));
  std::size_t matches = 0;
  for (auto _ : state) {
    const auto found = MatchFingerprints(prints, kDefaultAudioThreshold);
    matches = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["pares"] = static_cast<double>(matches);
  // Seconds per print, shown by the counter as microseconds.
  state.counters["por_arquivo"] =
      benchmark::Counter(static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(Match)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
