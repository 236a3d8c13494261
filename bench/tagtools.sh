#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmark of the tag tools against their floors, in one run on this machine:
#   salvar-tag on files without tags (each file rebuilt)  vs a copy of the folder, fsync per file
#   mutagen tagging the same kind of folder in one Python process
#     (sets: 1,000 files of 200 KB and 10,000 files of 20 KB)
#   paired runs over 50,000 tagged files, each job beside its floor, A B A B ...:
#     salvar-tag in place   vs open, read the first 10 bytes, write 4 KiB at the start and the
#                              last 128 bytes, close (the floor empties the tags, so every run
#                              of salvar-tag writes both tags anew)
#     ver-tag               vs open, read the first 10 bytes and the last 128, close
#     comparar-tags (CPU)   vs the same read floor
#   microseconds per file at 1,000, 10,000 and 100,000 files, to show the growth is linear
#   system calls per file of each job and floor (strace -c -f), when strace is there
# The page cache is warm for every step; min, median and max of the paired runs.
# Usage: bench/tagtools.sh [work folder]   (QUARN_CLI=path picks a built quarn-m3u-cli;
# QUARN_BENCH_RUNS=n pairs (5); QUARN_BENCH_SKIP_REBUILD=1 leaves out the rebuild rows;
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
g++ -O2 -std=c++20 -o "$work/floors" "$source_dir/bench/bench_tag_floors.cpp"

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
  "$work/floors" make "$set" "$count" "$size" >/dev/null
  "$work/floors" make "$work/mutagen-$count" "$count" "$size" >/dev/null
  sync
  measure "floor: copy with fsync per file" "$work/floors" copy "$set" "$work/copy-$count"
  local copy="$last_wall"
  rm -rf "$work/copy-$count"
  measure "salvar-tag (every file rebuilt)" "$cli" salvar-tag "$set"
  local rebuild="$last_wall"
  measure "mutagen tagging (one process)" "$python" "$work/mutagen_tag.py" "$work/mutagen-$count"
  echo "  rebuild / copy floor:  $(ratio "$rebuild" "$copy")   (target <= 1.5)"
  rm -rf "$set" "$work/mutagen-$count"
}

if [ -z "${QUARN_BENCH_SKIP_REBUILD:-}" ]; then
  run_set 1000 $((200 * 1024))
  run_set 10000 $((20 * 1024))
fi

runs="${QUARN_BENCH_RUNS:-5}"
# The sets below measure system calls and CPU, not a disk: they go to memory when it can hold them.
fast="$work"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  fast=$(mktemp -d /dev/shm/quarn-bench-XXXXXX)
  trap 'rm -rf "$work" "$fast"' EXIT
fi
# The figures of one timed run: "wall cpu" in seconds (the shell's own clock, to the millisecond).
timed() {
  local TIMEFORMAT="%R %U %S"
  { time "$@" >/dev/null 2>"$work/stderr" || cat "$work/stderr" >&2; } 2>"$work/time"
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time"
}
# min, median and max of the numbers given.
spread() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f  %.3f  %.3f", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
# paired LABEL FLOOR-LABEL -- A... -- B...: A and B in turn, after one warm-up pair; each one's
# wall and CPU seconds and the ratios A/B pair by pair, as min, median and max.
paired() {
  local label="$1" floor_label="$2"
  shift 3
  local a=() b=()
  while [ "$1" != "--" ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  local aw=() ac=() bw=() bc=() rw=() rc=()
  timed "${a[@]}" >/dev/null
  timed "${b[@]}" >/dev/null
  for _ in $(seq "$runs"); do
    read -r w1 c1 < <(timed "${a[@]}")
    read -r w2 c2 < <(timed "${b[@]}")
    aw+=("$w1"); ac+=("$c1"); bw+=("$w2"); bc+=("$c2")
    rw+=("$(awk -v x="$w1" -v y="$w2" 'BEGIN { printf "%.3f", (y > 0 ? x / y : 0) }')")
    rc+=("$(awk -v x="$c1" -v y="$c2" 'BEGIN { printf "%.3f", (y > 0 ? x / y : 0) }')")
  done
  printf "  %-24s wall %s   cpu %s\n" "$label" "$(spread "${aw[@]}")" "$(spread "${ac[@]}")"
  printf "  %-24s wall %s   cpu %s\n" "$floor_label" "$(spread "${bw[@]}")" "$(spread "${bc[@]}")"
  printf "  %-24s wall %s   cpu %s\n" "ratio" "$(spread "${rw[@]}")" "$(spread "${rc[@]}")"
}

files=50000
echo "== paired runs over $files tagged files (4 KiB audio; min  median  max of $runs pairs, seconds)"
"$work/floors" make "$fast/write-$files" "$files" 4096 tagged >/dev/null
"$work/floors" make "$fast/read-$files" "$files" 4096 tagged >/dev/null
paired "salvar-tag in place" "floor: write" -- "$cli" salvar-tag "$fast/write-$files" -- \
  "$work/floors" write "$fast/write-$files"
echo "  (target: within 2x)"
paired "ver-tag" "floor: read" -- "$cli" ver-tag "$fast/read-$files" -- "$work/floors" read "$fast/read-$files"
echo "  (target: within 2x)"
paired "comparar-tags" "floor: read" -- "$cli" comparar-tags "$fast/read-$files" -- \
  "$work/floors" read "$fast/read-$files"
echo "  (target: CPU within 1.5x)"
if [ -x "${QUARN_BENCH_BINARY:-}" ]; then
  "$QUARN_BENCH_BINARY" --benchmark_filter=FindDuplicatePairs
fi
echo "  pairs written: $(( $(wc -l <"$fast/read-$files/Duplicidades.txt") / 3 ))"
rm -rf "$fast/write-$files" "$fast/read-$files"

echo "== microseconds per file, less a run over an empty folder (medians of 3 runs: wall/cpu)"
printf "  %-8s %-14s %-14s %-14s %-14s %-14s\n" files "salvar-tag" "floor: write" "ver-tag" "comparar-tags" \
  "floor: read"
mkdir -p "$fast/empty"
median3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
# COUNT FOLDER command...: microseconds per file of the command run over FOLDER (its last word)
# less its run over an empty folder, as "wall/cpu".
per_file() {
  local count="$1" folder="$2" w=() c=() we=() ce=()
  shift 2
  for _ in 1 2 3; do
    read -r wall cpu < <(timed "$@" "$folder")
    w+=("$wall"); c+=("$cpu")
    read -r wall cpu < <(timed "$@" "$fast/empty")
    we+=("$wall"); ce+=("$cpu")
  done
  awk -v w="$(median3 "${w[@]}")" -v c="$(median3 "${c[@]}")" -v we="$(median3 "${we[@]}")" \
    -v ce="$(median3 "${ce[@]}")" -v n="$count" 'BEGIN { printf "%.1f/%.1f", (w - we) * 1e6 / n, (c - ce) * 1e6 / n }'
}
for count in 1000 10000 100000; do
  set="$fast/scale-$count"
  "$work/floors" make "$set" "$count" 4096 tagged >/dev/null
  ver=$(per_file "$count" "$set" "$cli" ver-tag)
  compare=$(per_file "$count" "$set" "$cli" comparar-tags)
  read_floor=$(per_file "$count" "$set" "$work/floors" read)
  timed "$cli" salvar-tag "$set" >/dev/null  # the tags become the program's own: in place from here
  save=$(per_file "$count" "$set" "$cli" salvar-tag)
  write_floor=$(per_file "$count" "$set" "$work/floors" write)
  printf "  %-8s %-14s %-14s %-14s %-14s %-14s\n" "$count" "$save" "$write_floor" "$ver" "$compare" "$read_floor"
  rm -rf "$set"
done
echo "  (salvar-tag over the tags it wrote: the same bytes, so only the ID3v1 block is written again)"

if command -v strace >/dev/null; then
  echo "== system calls per file (strace -c -f over 1,000 tagged files, less those of an empty folder)"
  calls() {  # command...: the calls strace counts
    strace -f -c -o "$work/strace" "$@" >/dev/null 2>&1 || true
    awk '$NF == "total" { print $4 }' "$work/strace"
  }
  per_call_file() {  # FOLDER EMPTY command... (the folder last): calls per file
    local folder="$1" empty="$2"
    shift 2
    local full base
    full=$(calls "$@" "$folder")
    base=$(calls "$@" "$empty")
    awk -v f="$full" -v b="$base" 'BEGIN { printf "%.2f", (f - b) / 1000 }'
  }
  "$work/floors" make "$fast/calls" 1000 4096 tagged >/dev/null
  "$cli" salvar-tag "$fast/calls" >/dev/null
  echo "  salvar-tag in place, same tags: $(per_call_file "$fast/calls" "$fast/empty" "$cli" salvar-tag)"
  echo "  floor: write                    $(per_call_file "$fast/calls" "$fast/empty" "$work/floors" write)"
  echo "  salvar-tag in place, new tags:  $(per_call_file "$fast/calls" "$fast/empty" "$cli" salvar-tag)"
  echo "  ver-tag:                        $(per_call_file "$fast/calls" "$fast/empty" "$cli" ver-tag)"
  echo "  comparar-tags:                  $(per_call_file "$fast/calls" "$fast/empty" "$cli" comparar-tags)"
  echo "  floor: read                     $(per_call_file "$fast/calls" "$fast/empty" "$work/floors" read)"
fi
