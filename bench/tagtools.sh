#!/usr/bin/env bash
# Benchmark of the tag tools against their floors, in one run on this machine:
#   salvar-tag on files without tags (each file rebuilt)  vs a copy of the folder, fsync per file
#   salvar-tag again (tags rewritten in place)            vs opening each file, reading its first
#   ver-tag                                                  10 and last 128 bytes, closing it
#   comparar-tags on 10,000 and 50,000 files (CPU time)
#   mutagen tagging the same kind of folder in one Python process
# Sets: 1,000 files of 200 KB and 10,000 files of 20 KB. The page cache is warm for every step.
# Usage: bench/tagtools.sh [work folder]   (QUARN_CLI=path picks a built quarn-m3u-cli;
# QUARN_BENCH_BINARY=path/bench_tagtools adds the pairing alone, without file access)
set -euo pipefail

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-$(mktemp -d /var/tmp/quarn-bench-XXXXXX)}"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

cli="${QUARN_CLI:-}"
if [ -z "$cli" ]; then
  build="$source_dir/build-bench-tagtools"
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_GUI=OFF \
    -DQUARN_TESTS=OFF >/dev/null
  cmake --build "$build" --target quarn-m3u-cli >/dev/null
  cli="$build/cli/quarn-m3u-cli"
fi
python=/usr/bin/python3
[ -x "$python" ] || python=python3

# The floors and the file sets, in C++ so they cost what the system calls cost.
cat >"$work/floors.cpp" <<'CPP'
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

static std::string Frame(const char* id, const std::string& text) {
  std::string c = std::string(1, '\0') + text;
  std::string f = id;
  for (int s = 24; s >= 0; s -= 8) f += static_cast<char>((c.size() >> s) & 0xFF);
  return f + std::string(2, '\0') + c;
}

static std::string Field(const std::string& t, size_t w) { std::string f = t.substr(0, w); f.resize(w, '\0'); return f; }

int main(int argc, char** argv) {
  std::string mode = argv[1];
  if (mode == "make") {  // make DIR COUNT SIZE [tagged]
    std::string dir = argv[2];
    int count = atoi(argv[3]);
    size_t size = strtoul(argv[4], nullptr, 10);
    bool tagged = argc > 5;
    mkdir(dir.c_str(), 0755);
    std::string audio(size, '\0');
    for (size_t i = 0; i < size; ++i) audio[i] = static_cast<char>((i * 131 + 7) % 251);
    for (size_t i = 0; i + 4 < size; i += 417) memcpy(&audio[i], "\xFF\xFB\x90\x64", 4);
    for (int i = 0; i < count; ++i) {
      char name[200];
      snprintf(name, sizeof name, "Banda %03d - Album %02d - %02d Musica %06d.mp3", i % 500, i % 37, i % 20, i);
      std::string bytes = audio;
      if (tagged) {  // one file in ten repeats the tags of another
        int k = i % 10 == 9 ? i - 9 : i;
        std::string title = "Musica " + std::to_string(k), artist = "Banda " + std::to_string(k % 500);
        std::string frames = Frame("TIT2", title) + Frame("TPE1", artist) + Frame("TALB", "Album");
        size_t tag = frames.size() + 256;
        std::string header = std::string("ID3\x03\x00\x00", 6);
        for (int s = 21; s >= 0; s -= 7) header += static_cast<char>((tag >> s) & 0x7F);
        std::string v1 = "TAG" + Field(title, 30) + Field(artist, 30) + Field("Album", 30) + "2002" +
                         Field("", 30) + std::string(1, '\xFF');
        bytes = header + frames + std::string(256, '\0') + audio + v1;
      }
      int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      WriteAll(fd, bytes.data(), bytes.size());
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
  } else if (mode == "read") {  // read DIR: first 10 and last 128 bytes of each file
    std::string dir = argv[2];
    char head[10], tail[128];
    long sum = 0;
    for (const auto& n : Names(dir)) {
      int fd = open((dir + "/" + n).c_str(), O_RDONLY);
      sum += read(fd, head, 10);
      struct stat st;
      fstat(fd, &st);
      sum += pread(fd, tail, 128, st.st_size - 128);
      close(fd);
    }
    printf("%ld\n", sum);
  }
  return 0;
}
CPP
g++ -O2 -std=c++20 -o "$work/floors" "$work/floors.cpp"

cat >"$work/mutagen_tag.py" <<'PY'
import os, sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, TYER, WXXX
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    parts = name[:-4].split(" - ")
    tag = ID3()
    tag.add(TPE1(encoding=0, text=parts[0]))
    tag.add(TALB(encoding=0, text=parts[1]))
    tag.add(TIT2(encoding=0, text=parts[2]))
    tag.add(TRCK(encoding=0, text=parts[2][:2]))
    tag.add(TYER(encoding=0, text="2002"))
    tag.add(WXXX(encoding=0, url="github.com/quarn/quarn-m3u"))
    tag.save(os.path.join(folder, name), v1=2, v2_version=3)
PY

# Runs a command; prints "label  wall  cpu" and keeps the wall seconds in $last_wall.
measure() {
  local label="$1"
  shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -o "$work/time" -f "%U %S" "$@" >/dev/null 2>"$work/stderr" || {
    cat "$work/stderr" >&2
  }
  end=$(date +%s%N)
  read -r user sys <"$work/time"
  last_wall=$(echo "scale=3; ($end - $start) / 1000000000" | bc)
  local wall="$last_wall"
  last_cpu=$(echo "$user + $sys" | bc)
  printf "  %-44s %8.2f s wall %8.2f s cpu\n" "$label" "$wall" "$last_cpu"
}
ratio() { echo "scale=2; $1 / $2" | bc; }

run_set() {
  local count="$1" size="$2"
  local set="$work/set-$count" 
  echo "== $count files of $((size / 1024)) KB"
  "$work/floors" make "$set" "$count" "$size"
  "$work/floors" make "$work/mutagen-$count" "$count" "$size"
  sync
  measure "floor: copy with fsync per file" "$work/floors" copy "$set" "$work/copy-$count"
  local copy="$last_wall"
  rm -rf "$work/copy-$count"
  measure "salvar-tag (every file rebuilt)" "$cli" salvar-tag "$set"
  local rebuild="$last_wall"
  measure "salvar-tag again (in place)" "$cli" salvar-tag "$set"
  local inplace="$last_wall"
  measure "floor: open, read 10 + last 128 bytes" "$work/floors" read "$set"
  local floor="$last_wall"
  measure "ver-tag" "$cli" ver-tag "$set"
  local report="$last_wall"
  measure "comparar-tags" "$cli" comparar-tags "$set"
  measure "mutagen tagging (one process)" "$python" "$work/mutagen_tag.py" "$work/mutagen-$count"
  echo "  rebuild / copy floor:  $(ratio "$rebuild" "$copy")   (target <= 1.5)"
  echo "  in place / read floor: $(ratio "$inplace" "$floor")   (target <= 3)"
  echo "  ver-tag / read floor:  $(ratio "$report" "$floor")   (target <= 3)"
  rm -rf "$set" "$work/mutagen-$count"
}

run_set 1000 $((200 * 1024))
run_set 10000 $((20 * 1024))

echo "== comparar-tags on 50,000 tagged files of 20 KB (one in ten a duplicate)"
"$work/floors" make "$work/dup-50000" 50000 $((20 * 1024)) tagged
measure "floor: open, read 10 + last 128 bytes" "$work/floors" read "$work/dup-50000"
measure "comparar-tags" "$cli" comparar-tags "$work/dup-50000"
echo "  comparar-tags cpu: $last_cpu s   (target < 1)"
if [ -x "${QUARN_BENCH_BINARY:-}" ]; then
  "$QUARN_BENCH_BINARY" --benchmark_filter=FindDuplicatePairs
fi
echo "  pairs written: $(( $(wc -l <"$work/dup-50000/Duplicidades.txt") / 3 ))"
