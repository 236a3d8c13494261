#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the undo journal costs: `maiusculas` (then `minusculas`, so that every run renames every
# file) and `salvar-tag` on 10,000 small files, with the journal on and off in the same run,
# rounds alternating on/off so that a drift of the machine falls on both. Prints each run's wall
# time, the medians of wall and processor time and the ratios on/off (target: at most 1.20).
# Then `desfazer` and `refazer` of those 10,000 renames against the batch itself: each writes a
# journal of its own and a line per file done; and `desfazer` of `salvar-tag` over 10,000 files
# whose every tag changes in place, byte for byte, against that batch (target: at most 2).
# Usage: bench/undo.sh [work folder] [rounds]   (QUARN_CLI=path picks a built quarn-m3u-cli)
set -euo pipefail

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
work="${1:-$(mktemp -d /var/tmp/quarn-bench-undo-XXXXXX)}"
rounds="${2:-5}"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

cli="${QUARN_CLI:-}"
if [ -z "$cli" ]; then
  build="$source_dir/build-bench-undo"
  cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_GUI=OFF \
    -DQUARN_TESTS=OFF >/dev/null
  cmake --build "$build" --target quarn-m3u-cli >/dev/null
  cli="$build/cli/quarn-m3u-cli"
fi
python=/usr/bin/python3
[ -x "$python" ] || python=python3

# 10,000 files of 4 KB: a few MPEG frames, no tags; names with an accent and the " - " parts.
"$python" - "$work/music" <<'PY'
import os, sys
folder = sys.argv[1]
os.makedirs(folder)
frame = b"\xff\xfb\x90\x64" + bytes((i * 7) % 251 for i in range(413))
for i in range(10000):
    name = "Banda %03d - Álbum %02d - %02d Canção %05d.mp3" % (i % 500, i % 37, i % 20, i)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(frame * 10)
PY
export XDG_STATE_HOME="$work/state"

# Runs the command with the journal on ("on") or off ("off"); prints its wall and processor
# (user + system) seconds.
timed() {
  local mode="$1"
  shift
  local TIMEFORMAT='%R %U %S'
  local figures
  if [ "$mode" = off ]; then
    figures=$( { time QUARN_M3U_SEM_HISTORICO=1 "$@" >/dev/null; } 2>&1)
  else
    figures=$( { time "$@" >/dev/null; } 2>&1)
  fi
  echo "$figures" | awk '{printf "%.3f %.3f\n", $1, $2 + $3}'
}
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
flip=maiusculas

# salvar-tag: run again over its own tags (every write leaves the tags as they were); changed:
# before each run, and untimed, the names' case is turned (maiusculas, then minusculas), so that
# every run changes every tag, in place; rebuilt: each run on a fresh copy of the untagged
# files, so that every file gets its first tag and is rebuilt.
cp -a "$work/music" "$work/untagged"
for tool in maiusculas salvar-tag changed rebuilt; do
  : >"$work/on" && : >"$work/off"
  for ((r = 0; r < rounds + 1; r++)); do
    for mode in on off; do
      case "$tool" in
        maiusculas) command=(sh -c "'$cli' maiusculas '$work/music' && '$cli' minusculas '$work/music'") ;;
        salvar-tag) command=("$cli" salvar-tag "$work/music") ;;
        changed)
          QUARN_M3U_SEM_HISTORICO=1 "$cli" "$flip" "$work/music" >/dev/null
          [ "$flip" = maiusculas ] && flip=minusculas || flip=maiusculas
          command=("$cli" salvar-tag "$work/music")
          ;;
        rebuilt)
          rm -rf "$work/fresh" && cp -a "$work/untagged" "$work/fresh" && sync
          command=("$cli" salvar-tag "$work/fresh")
          ;;
      esac
      t=$(timed "$mode" "${command[@]}")
      # The first round warms the cache (and writes the first tags) and is not counted.
      [ "$r" -gt 0 ] && echo "$t" >>"$work/$mode"
    done
    rm -rf "$work/state"
  done
  on=$(cut -d' ' -f1 "$work/on" | median)
  off=$(cut -d' ' -f1 "$work/off" | median)
  onCpu=$(cut -d' ' -f2 "$work/on" | median)
  offCpu=$(cut -d' ' -f2 "$work/off" | median)
  case "$tool" in
    maiusculas) label="maiusculas + minusculas" ;;
    salvar-tag) label="salvar-tag, tags as they were" ;;
    changed) label="salvar-tag, every tag changed" ;;
    rebuilt) label="salvar-tag, every file rebuilt" ;;
  esac
  printf "%-30s journal on %6.3f s  off %6.3f s  on/off %s   processor on %6.3f s  off %6.3f s  on/off %s\n" \
    "$label" "$on" "$off" "$(echo "scale=3; $on / $off" | bc)" "$onCpu" "$offCpu" \
    "$(echo "scale=3; $onCpu / $offCpu" | bc)"
  echo "  wall runs on: $(cut -d' ' -f1 "$work/on" | tr '\n' ' ')  off: $(cut -d' ' -f1 "$work/off" | tr '\n' ' ')"
done

# desfazer and refazer of a batch of 10,000 renames, against the batch they take back and do again.
: >"$work/batch" && : >"$work/undo" && : >"$work/redo"
for ((r = 0; r < rounds + 1; r++)); do
  rm -rf "$work/state"
  b=$(timed on "$cli" maiusculas "$work/music")
  u=$(timed on "$cli" desfazer "$work/music")
  d=$(timed on "$cli" refazer "$work/music")
  "$cli" desfazer "$work/music" >/dev/null  # the names as they were, for the next round
  if [ "$r" -gt 0 ]; then
    echo "$b" >>"$work/batch" && echo "$u" >>"$work/undo" && echo "$d" >>"$work/redo"
  fi
done
batch=$(cut -d' ' -f1 "$work/batch" | median)
for step in undo redo; do
  t=$(cut -d' ' -f1 "$work/$step" | median)
  printf "%-30s %6.3f s  maiusculas %6.3f s  ratio %s\n" "$([ "$step" = undo ] && echo desfazer || echo refazer), 10,000 renames" \
    "$t" "$batch" "$(echo "scale=3; $t / $batch" | bc)"
done

# desfazer of 10,000 tag writes in place, against the salvar-tag it takes back.
: >"$work/tags" && : >"$work/tagsundo"
for ((r = 0; r < rounds + 1; r++)); do
  rm -rf "$work/state"
  QUARN_M3U_SEM_HISTORICO=1 "$cli" "$flip" "$work/music" >/dev/null
  [ "$flip" = maiusculas ] && flip=minusculas || flip=maiusculas
  b=$(timed on "$cli" salvar-tag "$work/music")
  u=$(timed on "$cli" desfazer "$work/music")
  if [ "$r" -gt 0 ]; then
    echo "$b" >>"$work/tags" && echo "$u" >>"$work/tagsundo"
  fi
done
batch=$(cut -d' ' -f1 "$work/tags" | median)
t=$(cut -d' ' -f1 "$work/tagsundo" | median)
printf "%-30s %6.3f s  salvar-tag %6.3f s  ratio %s\n" "desfazer, 10,000 tag writes" "$t" "$batch" \
  "$(echo "scale=3; $t / $batch" | bc)"
