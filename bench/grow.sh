#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Benchmark of tags that grow (every file of the set untagged, so each write inserts blocks at the
# file's start where the file system can, else rebuilds it) against tags written in place, and of
# the undo of each, with the history on, in rounds that take every step in turn on one folder:
#   salvar-tag, every tag grows        (durable: flushed before the command ends)
#   desfazer of it                     (the blocks cut again: the files untagged, byte for byte)
#   salvar-tag in place                (over the empty 4 KiB tags the write floor leaves)
#   desfazer of it
#   mutagen writing the same tags to a fresh untagged copy, without fsync
#   (QUARN_CLI_BEFORE=path)            another build's salvar-tag on a fresh untagged copy
# The ratios are taken round by round and printed as min - median - max. The folder must be on the
# file system to measure (ext4 and XFS insert blocks; tmpfs, exFAT and NFS rebuild).
# Usage: bench/grow.sh [work folder] [rounds]   (QUARN_CLI=path picks a built quarn-m3u-cli)
set -euo pipefail

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-$(mktemp -d /var/tmp/quarn-bench-grow-XXXXXX)}"
rounds="${2:-5}"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state"
unset QUARN_M3U_SEM_HISTORICO

cli="${QUARN_CLI:-}"
if [ -z "$cli" ]; then
  build="$source_dir/build-bench-grow"
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_GUI=OFF \
    -DQUARN_TESTS=OFF >/dev/null
  cmake --build "$build" --target quarn-m3u-cli >/dev/null
  cli="$build/cli/quarn-m3u-cli"
fi
before="${QUARN_CLI_BEFORE:-}"
python=/usr/bin/python3
[ -x "$python" ] || python=python3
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
ratio() { echo "scale=4; $1 / $2" | bc; }
# "min - median - max" of the numbers given.
spread() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f - %.3f - %.3f", v[1], m, v[NR] }'
}
fresh() {
  rm -rf "$2"
  cp -r "$1" "$2"
  sync
}

run_set() {
  local count="$1" size="$2"
  local master="$work/master-$count" set="$work/set-$count"
  echo "== $count files of $((size / 1024)) KB, $rounds rounds, history on"
  "$work/floors" make "$master" "$count" "$size" >/dev/null
  fresh "$master" "$set"
  local -a grow=() growUndo=() inPlace=() inPlaceUndo=() mutagen=() old=()
  local -a growVsInPlace=() growVsMutagen=() growUndoVsGrow=() inPlaceUndoVsInPlace=() oldVsMutagen=()
  for ((round = 0; round < rounds; ++round)); do
    sync
    local g gu p pu m
    g=$(seconds "$cli" salvar-tag "$set")
    gu=$(seconds "$cli" desfazer "$set")
    "$cli" salvar-tag "$set" >/dev/null 2>&1
    "$work/floors" write "$set" >/dev/null
    sync
    p=$(seconds "$cli" salvar-tag "$set")
    pu=$(seconds "$cli" desfazer "$set")
    # Untagged again for the next round: the 4 KiB tags cut off, the ID3v1 blocks too.
    (cd "$set" && find . -name '*.mp3' -print0 | xargs -0 "$cli" remover-tag --v1 --v2 >/dev/null 2>&1)
    fresh "$master" "$work/mutagen"
    m=$(seconds "$python" "$work/mutagen_tag.py" "$work/mutagen")
    grow+=("$g") growUndo+=("$gu") inPlace+=("$p") inPlaceUndo+=("$pu") mutagen+=("$m")
    growVsInPlace+=("$(ratio "$g" "$p")") growVsMutagen+=("$(ratio "$g" "$m")")
    growUndoVsGrow+=("$(ratio "$gu" "$g")") inPlaceUndoVsInPlace+=("$(ratio "$pu" "$p")")
    if [ -n "$before" ]; then
      fresh "$master" "$work/before"
      local d
      d=$(XDG_STATE_HOME="$work/state-before" seconds "$before" salvar-tag "$work/before")
      old+=("$d") oldVsMutagen+=("$(ratio "$d" "$m")")
    fi
  done
  printf "  %-40s %s s\n" "salvar-tag, every tag grows" "$(spread "${grow[@]}")"
  printf "  %-40s %s s\n" "desfazer of it" "$(spread "${growUndo[@]}")"
  printf "  %-40s %s s\n" "salvar-tag in place" "$(spread "${inPlace[@]}")"
  printf "  %-40s %s s\n" "desfazer of it" "$(spread "${inPlaceUndo[@]}")"
  printf "  %-40s %s s\n" "mutagen, no fsync" "$(spread "${mutagen[@]}")"
  printf "  %-40s %s   (target <= 1.3)\n" "grows / in place" "$(spread "${growVsInPlace[@]}")"
  printf "  %-40s %s   (target <= 0.33)\n" "grows / mutagen" "$(spread "${growVsMutagen[@]}")"
  printf "  %-40s %s   (target <= 2)\n" "desfazer / its batch, grown" "$(spread "${growUndoVsGrow[@]}")"
  printf "  %-40s %s   (target <= 2)\n" "desfazer / its batch, in place" "$(spread "${inPlaceUndoVsInPlace[@]}")"
  if [ -n "$before" ]; then
    printf "  %-40s %s s\n" "before: salvar-tag, every tag grows" "$(spread "${old[@]}")"
    printf "  %-40s %s\n" "before: grows / mutagen" "$(spread "${oldVsMutagen[@]}")"
  fi
  rm -rf "$master" "$set" "$work/mutagen" "$work/before" "$work/state" "$work/state-before"
}

run_set 1000 $((200 * 1024))
run_set 10000 $((20 * 1024))
