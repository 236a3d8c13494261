#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmark of salvar-tag on files without tags, paired in each round with its floors on the same
# machine. Every tag grows: by blocks inserted at each file's start on ext4 and XFS, else by a
# rebuild of the file (run it on tmpfs, or over exFAT or NFS, for the rebuild):
#   salvar-tag                   a fresh copy of the set, every tag grown and flushed to disk
#   floor: cp -r + sync          the same folder copied and flushed
#   mutagen                      the same tags written by mutagen in one process, without fsync
#   (QUARN_CLI_BEFORE=path)      another build of quarn-m3u-cli on the same set, for a before/after
# Sets: 1,000 files of 200 KB and 10,000 files of 20 KB. Each round runs the steps in turn on
# fresh copies (made and flushed outside the timing); the ratios are taken round by round and
# printed as min - median - max.
# Usage: bench/rebuild.sh [work folder] [rounds]   (QUARN_CLI=path picks a built quarn-m3u-cli)
set -euo pipefail

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-$(mktemp -d /var/tmp/quarn-bench-rebuild-XXXXXX)}"
rounds="${2:-5}"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

cli="${QUARN_CLI:-}"
if [ -z "$cli" ]; then
  build="$source_dir/build-bench-rebuild"
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_GUI=OFF \
    -DQUARN_TESTS=OFF >/dev/null
  cmake --build "$build" --target quarn-m3u-cli >/dev/null
  cli="$build/cli/quarn-m3u-cli"
fi
before="${QUARN_CLI_BEFORE:-}"
python=/usr/bin/python3
[ -x "$python" ] || python=python3

# Files without tags, named by the tag tools' convention, audio bytes that differ in each file.
cat >"$work/make.py" <<'PY'
import os, sys
folder, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(folder)
base = bytes((i * 131 + 7) % 251 for i in range(size))
for i in range(count):
    name = "Banda %03d - Album %02d - %02d Musica %06d.mp3" % (i % 500, i % 37, i % 20, i)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(i.to_bytes(4, "big") + base[4:])
PY

cat >"$work/mutagen_tag.py" <<'PY'
import os, sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, TYER, WXXX
folder = sys.argv[1]
for name in sorted(os.listdir(folder)):
    parts = name[:-4].split(" - ")
    tag = ID3()
    tag.add(TPE1(encoding=0, text=parts[0]))
    tag.add(TALB(encoding=0, text=parts[1]))
    tag.add(TIT2(encoding=0, text=parts[2][3:]))
    tag.add(TRCK(encoding=0, text=parts[2][:2]))
    tag.add(TYER(encoding=0, text="2002"))
    tag.add(WXXX(encoding=0, url="github.com/quarn/quarn-m3u"))
    tag.save(os.path.join(folder, name), v1=2, v2_version=3)
PY

# Seconds a command takes, wall clock.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>"$work/stderr" || cat "$work/stderr" >&2
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc
}

# A fresh copy of the set, on disk before the timing starts.
fresh() {
  rm -rf "$2"
  cp -r "$1" "$2"
  sync
}

copy_and_sync() {
  cp -r "$1" "$2"
  sync
}

# "min - median - max" of the numbers given.
spread() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f - %.3f - %.3f", v[1], m, v[NR] }'
}

run_set() {
  local count="$1" size="$2"
  local master="$work/master-$count"
  echo "== $count files of $((size / 1024)) KB, $rounds rounds"
  "$python" "$work/make.py" "$master" "$count" "$size"
  local -a ours=() floor=() mutagen=() old=() vsFloor=() vsMutagen=() oldVsFloor=()
  for ((round = 0; round < rounds; ++round)); do
    fresh "$master" "$work/ours"
    local a b c
    a=$(seconds "$cli" salvar-tag "$work/ours")
    rm -rf "$work/floor"
    sync
    b=$(seconds copy_and_sync "$master" "$work/floor")
    fresh "$master" "$work/mutagen"
    c=$(seconds "$python" "$work/mutagen_tag.py" "$work/mutagen")
    ours+=("$a") floor+=("$b") mutagen+=("$c")
    vsFloor+=("$(echo "scale=4; $a / $b" | bc)") vsMutagen+=("$(echo "scale=4; $a / $c" | bc)")
    if [ -n "$before" ]; then
      fresh "$master" "$work/before"
      local d
      d=$(seconds "$before" salvar-tag "$work/before")
      old+=("$d")
      oldVsFloor+=("$(echo "scale=4; $d / $b" | bc)")
    fi
  done
  printf "  %-40s %s s\n" "salvar-tag, every tag grows" "$(spread "${ours[@]}")"
  printf "  %-40s %s s\n" "floor: cp -r + sync" "$(spread "${floor[@]}")"
  printf "  %-40s %s s\n" "mutagen, no fsync" "$(spread "${mutagen[@]}")"
  printf "  %-40s %s   (target <= 1.5)\n" "salvar-tag / floor" "$(spread "${vsFloor[@]}")"
  printf "  %-40s %s   (target <= 1)\n" "salvar-tag / mutagen" "$(spread "${vsMutagen[@]}")"
  if [ -n "$before" ]; then
    printf "  %-40s %s s\n" "before: salvar-tag" "$(spread "${old[@]}")"
    printf "  %-40s %s\n" "before: salvar-tag / floor" "$(spread "${oldVsFloor[@]}")"
  fi
  rm -rf "$master" "$work/ours" "$work/floor" "$work/mutagen" "$work/before"
}

run_set 1000 $((200 * 1024))
run_set 10000 $((20 * 1024))
