#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What checking names for garbled accents costs: `consertar-acentos --simular` over 100,000 files
# (one in ten garbled in one of the known ways), against `ver-tag` over the same files, which
# opens each and reads its first bytes (target: at most 1.5). Rounds alternate so that a drift of
# the machine falls on both; prints the medians and the ratio.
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
  c=$(timed "$cli" consertar-acentos "$work/music" --simular)
  v=$(timed "$cli" ver-tag "$work/music")
  if [ "$r" -gt 0 ]; then
    echo "$c" >>"$work/check" && echo "$v" >>"$work/read"
  fi
done
check=$(median <"$work/check")
read=$(median <"$work/read")
printf "consertar-acentos --simular, %d names %6.3f s  ver-tag %6.3f s  ratio %s\n" "$files" "$check" "$read" \
  "$(echo "scale=3; $check / $read" | bc)"
