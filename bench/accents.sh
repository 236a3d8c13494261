#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What checking names for garbled accents costs: `consertar-acentos --nomes --simular` over
# 100,000 files (one in ten garbled in one of the known ways), against `ver-tag` over the same
# files, which opens each and reads its first bytes (target: at most 1.5). Then the tags' repair
# over 1,000 and 10,000 files with tags (one in ten with garbled frames and ID3v1 fields):
# `--tags --simular` (every tag read and planned) and the run itself (history on, each round on a
# fresh copy), against `ver-tag` over the same files. Rounds alternate so that a drift of the
# machine falls on all; prints the medians and the ratios.
# Usage: bench/accents.sh [work folder] [rounds] [files]   (QUARN_CLI=path picks a built CLI)
set -euo pipefail

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-$(mktemp -d /var/tmp/quarn-bench-accents-XXXXXX)}"
rounds="${2:-5}"
files="${3:-100000}"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

cli="${QUARN_CLI:-}"
if [ -z "$cli" ]; then
  build="$source_dir/build-bench-accents"
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_GUI=OFF \
    -DQUARN_TESTS=OFF >/dev/null
  cmake --build "$build" --target quarn-m3u-cli >/dev/null
  cli="$build/cli/quarn-m3u-cli"
fi

python3 - "$work/music" "$files" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
frame = b"\xff\xfb\x90\x64" + bytes(413)
for i in range(count):
    name = "Intérprete %04d - Canção do coração %06d.mp3" % (i % 5000, i)
    kind = i % 40
    if kind == 1:
        name = name.encode("utf-8").decode("cp1252", "replace")  # UTF-8 read as Windows-1252
    raw = name.encode("utf-8")
    if kind == 2:
        raw = name.encode("cp1252")  # a name in Windows-1252 bytes
    elif kind == 3:
        raw = name.encode("cp850")  # a DOS rip
    with open(os.path.join(os.fsencode(folder), raw), "wb") as f:
        f.write(frame)
PY
export XDG_STATE_HOME="$work/state"

timed() {
  local TIMEFORMAT='%R'
  { time "$@" >/dev/null 2>&1; } 2>&1
}
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

: >"$work/check" && : >"$work/read"
for ((r = 0; r < rounds + 1; r++)); do
  c=$(timed "$cli" consertar-acentos "$work/music" --nomes --simular)
  v=$(timed "$cli" ver-tag "$work/music")
  if [ "$r" -gt 0 ]; then
    echo "$c" >>"$work/check" && echo "$v" >>"$work/read"
  fi
done
check=$(median <"$work/check")
read=$(median <"$work/read")
printf "consertar-acentos --nomes --simular, %d names %6.3f s  ver-tag %6.3f s  ratio %s\n" "$files" "$check" \
  "$read" "$(echo "scale=3; $check / $read" | bc)"
rm -rf "$work/music"

for count in 1000 10000; do
  python3 - "$work/tags" "$count" <<'PY'
import os, struct, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
audio = (b"\xff\xfb\x90\x64" + bytes(413)) * 8
def frame(fid, text):
    body = b"\x00" + text
    return fid + struct.pack(">I", len(body)) + b"\x00\x00" + body
def tag(frames):
    size = len(frames) + 256
    syncsafe = bytes([(size >> s) & 0x7F for s in (21, 14, 7, 0)])
    return b"ID3\x03\x00\x00" + syncsafe + frames + bytes(256)
def field(raw, width):
    return raw[:width].ljust(width, b"\x00")
for i in range(count):
    title = "Canção do coração %06d" % i
    artist = "Intérprete %04d" % (i % 500)
    if i % 10 == 1:
        raw = lambda t: t.encode("utf-8")  # UTF-8 bytes in encoding 0 and in ID3v1
    else:
        raw = lambda t: t.encode("cp1252")
    v2 = tag(frame(b"TIT2", raw(title)) + frame(b"TPE1", raw(artist)) + frame(b"TALB", raw("Álbum")))
    v1 = b"TAG" + field(raw(title), 30) + field(raw(artist), 30) + field(raw("Álbum"), 30) + b"2001" + bytes(30) + b"\xff"
    with open(os.path.join(folder, "%06d.mp3" % i), "wb") as f:
        f.write(v2 + audio + v1)
PY
  : >"$work/plan" && : >"$work/run" && : >"$work/read"
  for ((r = 0; r < rounds + 1; r++)); do
    rm -rf "$work/copy" "$work/state" && cp -a "$work/tags" "$work/copy" && sync
    p=$(timed "$cli" consertar-acentos "$work/copy" --tags --simular)
    w=$(timed "$cli" consertar-acentos "$work/copy" --tags)
    v=$(timed "$cli" ver-tag "$work/tags")
    if [ "$r" -gt 0 ]; then
      echo "$p" >>"$work/plan" && echo "$w" >>"$work/run" && echo "$v" >>"$work/read"
    fi
  done
  plan=$(median <"$work/plan")
  run=$(median <"$work/run")
  read=$(median <"$work/read")
  printf "consertar-acentos --tags, %5d files: --simular %6.3f s (ratio %s)  run %6.3f s (ratio %s)  ver-tag %6.3f s\n" \
    "$count" "$plan" "$(echo "scale=3; $plan / $read" | bc)" "$run" "$(echo "scale=3; $run / $read" | bc)" "$read"
  rm -rf "$work/tags" "$work/copy"
done
