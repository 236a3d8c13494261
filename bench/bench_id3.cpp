// SPDX-License-Identifier: GPL-3.0-or-later
// The tag library against its floors, for files of 1 MB and 100 MB: reading both tags, ID3v1
// StoreTag, ID3v2 StoreTag in place and by rebuild; beside them the plain file work each needs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "id3/ID3v1.h"
#include "id3/ID3v2.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    return pattern;
  }();
  return folder;
}

// A file of `megabytes` MB that starts with a 2048-byte ID3v2 tag and ends with an ID3v1 block.
std::string MakeFile(std::int64_t megabytes) {
  const std::string path = Folder() + "/song" + std::to_string(megabytes) + ".mp3";
  TID3v2 v2;
  v2.SetTitle("Canção");
  std::string bytes = v2.Render(2048);
  bytes.resize(static_cast<std::size_t>(megabytes) << 20, '\x5A');
  TID3v1 v1;
  v1.SetTitle("Canção");
  bytes.replace(bytes.size() - 128, 128, v1.Render());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

void LoadBoth(benchmark::State& state) {
  const std::string path = MakeFile(state.range(0));
  TID3v1 v1;
  TID3v2 v2;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v1.LoadTag(path) && v2.LoadTag(path));
  }
}

void FloorOpenReadClose(benchmark::State& state) {
  const std::string path = MakeFile(state.range(0));
  char head[10];
  char tail[128];
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY);
    benchmark::DoNotOptimize(pread(fd, head, sizeof head, 0));
    benchmark::DoNotOptimize(pread(fd, tail, sizeof tail, lseek(fd, 0, SEEK_END) - 128));
    close(fd);
  }
}

void V1Store(benchmark::State& state) {
  const std::string path = MakeFile(state.range(0));
  TID3v1 v1;
  v1.SetArtist("Intérprete");
  for (auto _ : state) {
    benchmark::DoNotOptimize(v1.StoreTag(path));
  }
}

void V2StoreInPlace(benchmark::State& state) {
  const std::string path = MakeFile(state.range(0));
  TID3v2 v2;
  v2.SetArtist("Intérprete");
  for (auto _ : state) {
    benchmark::DoNotOptimize(v2.StoreTag(path));
  }
}

void FloorPwrite4096(benchmark::State& state) {
  const std::string path = MakeFile(state.range(0));
  const std::string block(4096, 'x');
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDWR);
    benchmark::DoNotOptimize(pwrite(fd, block.data(), block.size(), 0));
    close(fd);
  }
}

// A tag that needs more than the 2048 bytes there: every StoreTag rebuilds the file.
void V2Rebuild(benchmark::State& state) {
  const std::string path = MakeFile(state.range(0));
  TID3v2 v2;
  v2.SetComment(std::string(3000, 'c'));
  TID3v2 small;
  for (auto _ : state) {
    state.PauseTiming();
    {
      const int fd = open(path.c_str(), O_RDWR);
      const std::string tag = small.Render(2048);  // back to a tag too small
      benchmark::DoNotOptimize(pwrite(fd, tag.data(), tag.size(), 0));
      close(fd);
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(v2.StoreTag(path));
  }
}

// Copy of the whole file to a new one, flushed, as a rebuild must do.
void FloorCopyFsync(benchmark::State& state) {
  const std::string path = MakeFile(state.range(0));
  const std::string copy = path + ".copy";
  for (auto _ : state) {
    const int in = open(path.c_str(), O_RDONLY);
    const int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const off_t size = lseek(in, 0, SEEK_END);
    off_t inPos = 0;
    while (inPos < size) {
      if (copy_file_range(in, &inPos, out, nullptr, static_cast<std::size_t>(size - inPos), 0) <= 0) {
        break;
      }
    }
    fsync(out);
    close(out);
    close(in);
  }
  std::filesystem::remove(copy);
}

}  // namespace

BENCHMARK(LoadBoth)->Arg(1)->Arg(100);
BENCHMARK(FloorOpenReadClose)->Arg(1)->Arg(100);
BENCHMARK(V1Store)->Arg(1)->Arg(100);
BENCHMARK(V2StoreInPlace)->Arg(1)->Arg(100);
BENCHMARK(FloorPwrite4096)->Arg(1)->Arg(100);
BENCHMARK(V2Rebuild)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorCopyFsync)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Folder());
  return 0;
}
