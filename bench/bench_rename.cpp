// SPDX-License-Identifier: GPL-3.0-or-later
// The renaming tools over 10,000 files, each beside its floor: a plain C loop of rename() (and
// mkdir() for the performer folders) over the very same old and new names.
//
//   cmake -B build -DQUARN_BENCH=ON && cmake --build build --target bench_rename
//   build/bench/bench_rename [--benchmark_filter=Upper]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/NameTransforms.h"
#include "core/NumberPrefixes.h"
#include "core/PerformerFolders.h"
#include "core/RenameRun.h"

namespace {

constexpr int kFiles = 10000;

enum TTool : int { kUpper, kLower, kCapitalize, kReplace, kPrepend, kAccents, kGenerate, kRemove, kMove };

// Lower-case words, an accented capital, a performer per hundred files: every tool changes every name.
std::vector<std::string> StartNames(TTool tool) {
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "banda " + std::to_string(i / 100) + " - Canção ação " + std::to_string(i) + ".mp3";
    names.push_back(tool == kRemove ? PrefixText(i + 1) + name : name);
  }
  return names;
}

TRenamePlan Plan(TTool tool, const TToolInput& input) {
  switch (tool) {
    case kUpper:
      return PlanNameTransform(input, {TNameTransform::Upper, "", ""});
    case kLower:
      return PlanNameTransform(input, {TNameTransform::Lower, "", ""});
    case kCapitalize:
      return PlanNameTransform(input, {TNameTransform::Capitalize, "", ""});
    case kReplace:
      return PlanNameTransform(input, {TNameTransform::Replace, "Canção", "Música"});
    case kPrepend:
      return PlanNameTransform(input, {TNameTransform::Prepend, "", "01 "});
    case kAccents:
      return PlanNameTransform(input, {TNameTransform::RemoveAccents, "", ""});
    case kGenerate:
      return PlanAddPrefixes(input, DrawPrefixNumbers(kFiles, PrefixSeedNow(), TProgress()));
    case kRemove:
      return PlanRemovePrefixes(input);
    case kMove:
      return PlanPerformerFolders(input, "-");
  }
  return {};
}

// A fresh folder of empty files, made and removed outside the timing.
class TBenchFolder {
 public:
  explicit TBenchFolder(const std::vector<std::string>& names) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    m_path = pattern;
    for (const auto& name : names) {
      const int fd = open((m_path + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) {
        std::abort();
      }
      close(fd);
    }
  }
  ~TBenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TBenchFolder(const TBenchFolder&) = delete;
  TBenchFolder& operator=(const TBenchFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// The tool as the window and the CLI run it: plan over the list, then apply.
void BM_Tool(benchmark::State& state) {
  const auto tool = static_cast<TTool>(state.range(0));
  const std::vector<std::string> names = StartNames(tool);
  for (auto _ : state) {
    state.PauseTiming();
    TBenchFolder folder(names);
    const TToolInput input{folder.Path(), names};
    state.ResumeTiming();
    const TRunReport report = ApplyRenamePlan(Plan(tool, input), TProgress([](int) {}));
    state.PauseTiming();
    if (report.Failures() != 0) {
      state.SkipWithError("a rename failed");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// The floor: rename() (and mkdir()) over the same names, planned outside the timing.
void BM_Floor(benchmark::State& state) {
  const auto tool = static_cast<TTool>(state.range(0));
  const std::vector<std::string> names = StartNames(tool);
  for (auto _ : state) {
    state.PauseTiming();
    TBenchFolder folder(names);
    const TRenamePlan plan = Plan(tool, {folder.Path(), names});
    std::vector<std::pair<std::string, std::string>> paths;
    std::vector<std::string> folders;
    for (const auto& item : plan.items) {
      if (!item.subfolder.empty()) {
        folders.push_back(folder.Path() + "/" + item.subfolder);
        paths.emplace_back(folder.Path() + "/" + item.entry, folders.back() + "/" + item.entry);
      } else {
        paths.emplace_back(folder.Path() + "/" + item.entry, folder.Path() + "/" + item.newName);
      }
    }
    state.ResumeTiming();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (!folders.empty()) {
        mkdir(folders[i].c_str(), 0777);  // one per file, as often as the tool tests for it
      }
      benchmark::DoNotOptimize(std::rename(paths[i].first.c_str(), paths[i].second.c_str()));
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void Tools(benchmark::internal::Benchmark* bench) {
  bench->ArgName("tool");
  for (int tool = kUpper; tool <= kMove; ++tool) {
    bench->Arg(tool);
  }
  bench->Iterations(5)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Floor)->Apply(Tools);
BENCHMARK(BM_Tool)->Apply(Tools);
BENCHMARK_MAIN();
