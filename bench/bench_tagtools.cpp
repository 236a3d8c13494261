// SPDX-License-Identifier: GPL-3.0-or-later
// The CPU side of the tag tools, without file access: pairing 50,000 duplicate keys, and cutting
// names. bench/tagtools.sh measures the whole commands against their file-system floors.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/DuplicateTags.h"
#include "core/TagsFromNames.h"

namespace {

// One file in ten repeats the keys of another, as in bench/tagtools.sh.
std::vector<std::string> Keys(int count, int salt) {
  std::vector<std::string> keys(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int k = i % 10 == 9 ? i - 9 : i;
    keys[static_cast<std::size_t>(i)] =
        "Musica " + std::to_string(k) + "Banda " + std::to_string((k + salt) % 500) + "Album";
  }
  return keys;
}

void BM_FindDuplicatePairs(benchmark::State& state) {
  const auto keysV1 = Keys(static_cast<int>(state.range(0)), 0);
  const auto keysV2 = Keys(static_cast<int>(state.range(0)), 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindDuplicatePairs(keysV1, keysV2, {true, true}));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindDuplicatePairs)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_CutName(benchmark::State& state) {
  const std::string name = "Banda X - Ao Vivo - 05 Canção do Coração.mp3";
  for (auto _ : state) {
    benchmark::DoNotOptimize(CutName(name));
  }
}
BENCHMARK(BM_CutName);

}  // namespace

BENCHMARK_MAIN();
