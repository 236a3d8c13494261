#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmark of ID3v2 writes that keep a 100 KB cover picture, against floors in the same run:
#   salvar-tag --v2, tags with room (every write in place)  vs  a C loop that reads each old tag
#                                                               and writes as many bytes back at 0
#   salvar-tag --v2, tags too small (every file rebuilt)    vs  a copy of the folder, fsync per file
# 1,000 files: 200 KB of audio behind a tag with TIT2, TPE1 and an APIC of 100 KB. The page cache
# is warm for every step; each figure is the median of three runs, each on a fresh set.
# Usage: bench/keepframes.sh [work folder]   (QUARN_CLI=path picks a built quarn-m3u-cli)
set -euo pipefail

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-$(mktemp -d /var/tmp/quarn-bench-XXXXXX)}"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
count="${QUARN_BENCH_FILES:-1000}"

cli="${QUARN_CLI:-}"
if [ -z "$cli" ]; then
  build="$source_dir/build-bench-keepframes"
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_GUI=OFF \
    -DQUARN_TESTS=OFF >/dev/null
  cmake --build "$build" --target quarn-m3u-cli >/dev/null
  cli="$build/cli/quarn-m3u-cli"
fi

cat >"$work/floors.cpp" <<'CPP'
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

static std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(d);
  return names;
}

static void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) { perror("write"); exit(1); }
    p += w; n -= static_cast<size_t>(w);
  }
}

static std::string Frame(const char* id, const std::string& content) {
  std::string f = id;
  for (int s = 24; s >= 0; s -= 8) f += static_cast<char>((content.size() >> s) & 0xFF);
  return f + std::string(2, '\0') + content;
}

int main(int argc, char** argv) {
  std::string mode = argv[1];
  if (mode == "make") {  // make DIR COUNT PADDING
    std::string dir = argv[2];
    int count = atoi(argv[3]);
    size_t padding = strtoul(argv[4], nullptr, 10);
    mkdir(dir.c_str(), 0755);
    std::string audio(200 * 1024, '\0');
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>((i * 131 + 7) % 251);
    std::string cover(100 * 1024, '\0');
    for (size_t i = 0; i < cover.size(); ++i) cover[i] = static_cast<char>((i * 17 + 3) % 253);
    for (int i = 0; i < count; ++i) {
      char name[200];
      snprintf(name, sizeof name, "Banda %03d - Album %02d - %02d Musica %06d.mp3", i % 500, i % 37, i % 20, i);
      std::string frames = Frame("TIT2", std::string(1, '\0') + "Velho") + Frame("TPE1", std::string(1, '\0') + "X") +
                           Frame("APIC", std::string(1, '\0') + "image/jpeg" + std::string(1, '\0') + "\x03" +
                                             std::string(1, '\0') + cover);
      size_t tag = frames.size() + padding;
      std::string header = std::string("ID3\x03\x00\x00", 6);
      for (int s = 21; s >= 0; s -= 7) header += static_cast<char>((tag >> s) & 0x7F);
      std::string bytes = header + frames + std::string(padding, '\0') + audio;
      int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      WriteAll(fd, bytes.data(), bytes.size());
      close(fd);
    }
  } else if (mode == "inplace") {  // inplace DIR: each old tag read whole and written back at 0
    std::string dir = argv[2];
    std::string tag;
    for (const auto& n : Names(dir)) {
      int fd = open((dir + "/" + n).c_str(), O_RDWR);
      unsigned char h[10];
      if (pread(fd, h, 10, 0) != 10) { perror("read"); exit(1); }
      size_t size = 10 + ((size_t{h[6]} << 21) | (size_t{h[7]} << 14) | (size_t{h[8]} << 7) | h[9]);
      tag.resize(size);
      if (pread(fd, tag.data(), size, 0) != static_cast<ssize_t>(size)) { perror("read"); exit(1); }
      if (pwrite(fd, tag.data(), size, 0) != static_cast<ssize_t>(size)) { perror("write"); exit(1); }
      close(fd);
    }
  } else if (mode == "copy") {  // copy SRC DST: each file read, written, fsync'ed
    std::string src = argv[2], dst = argv[3];
    mkdir(dst.c_str(), 0755);
    std::vector<char> buffer(1 << 16);
    for (const auto& n : Names(src)) {
      int in = open((src + "/" + n).c_str(), O_RDONLY);
      int out = open((dst + "/" + n).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      ssize_t r;
      while ((r = read(in, buffer.data(), buffer.size())) > 0) WriteAll(out, buffer.data(), static_cast<size_t>(r));
      fsync(out);
      close(out);
      close(in);
    }
  }
  return 0;
}
CPP
g++ -O2 -std=c++20 -o "$work/floors" "$work/floors.cpp"

# Runs a command; keeps its wall seconds in $last.
time_of() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  last=$(echo "scale=3; ($end - $start) / 1000000000" | bc)
}
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
ratio() { echo "scale=2; $1 / $2" | bc; }

echo "== $count files: 200 KB of audio, a 100 KB cover picture"
# The first write on a fresh set changes the fields' frames, so the picture moves and is written;
# a second write of the same fields finds nothing to change.
inplace=() floor=() again=()
for run in 1 2 3; do
  rm -rf "$work/roomy"
  "$work/floors" make "$work/roomy" "$count" 4096
  sync
  time_of "$cli" salvar-tag "$work/roomy" --v2
  inplace+=("$last")
  time_of "$work/floors" inplace "$work/roomy"
  floor+=("$last")
  time_of "$cli" salvar-tag "$work/roomy" --v2
  again+=("$last")
done
printf "  %-52s %8.3f s\n" "salvar-tag --v2 (in place, picture moved)" "$(median "${inplace[@]}")"
printf "  %-52s %8.3f s\n" "salvar-tag --v2 again (in place, nothing changes)" "$(median "${again[@]}")"
printf "  %-52s %8.3f s\n" "floor: read each tag, write it back at offset 0" "$(median "${floor[@]}")"
echo "  in place / floor: $(ratio "$(median "${inplace[@]}")" "$(median "${floor[@]}")")   (target <= 2)"

rebuild=() copy=()
for run in 1 2 3; do
  rm -rf "$work/small" "$work/copy"
  "$work/floors" make "$work/small" "$count" 0
  sync
  time_of "$work/floors" copy "$work/small" "$work/copy"
  copy+=("$last")
  sync
  time_of "$cli" salvar-tag "$work/small" --v2
  rebuild+=("$last")
done
printf "  %-52s %8.3f s\n" "salvar-tag --v2 (every file rebuilt, picture kept)" "$(median "${rebuild[@]}")"
printf "  %-52s %8.3f s\n" "floor: copy of the folder, fsync per file" "$(median "${copy[@]}")"
echo "  rebuild / copy: $(ratio "$(median "${rebuild[@]}")" "$(median "${copy[@]}")")   (target <= 1.5)"
