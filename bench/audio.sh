#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# comparar-audio beside its floor in the same run:
#  1. fingerprinting: comparar-audio (empty cache each run) against Chromaprint's own fpcalc -raw
#     over the same files on as many processors (xargs -P), paired runs in turn, medians;
#  2. a second run over 10,000 known files (every fingerprint from the cache);
#  3. the matching of 10,000 and 100,000 made-up fingerprints (bench_audio_match), µs per file.
# Usage: bench/audio.sh [build folder with QUARN_BENCH=ON]   (QUARN_BENCH_RUNS: pairs, 5)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=$(realpath "${1:-$root/build}")
cli="$build/cli/quarn-m3u-cli"
runs=${QUARN_BENCH_RUNS:-5}
for tool in sox lame fpcalc; do
  command -v "$tool" >/dev/null || { echo "audio.sh: falta $tool (scripts/install-deps)." >&2; exit 2; }
done
[ -x "$cli" ] || { echo "audio.sh: $cli não existe; compile quarn-m3u-cli primeiro." >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpus=$(nproc)

echo "== 16 arquivos de 2 minutos (8 peças, 2 codificações cada)"
mkdir -p "$work/songs"
for piece in $(seq 0 7); do
  python3 - "$piece" "$work/p.wav" <<'EOF'
import random, subprocess, sys
r = random.Random(int(sys.argv[1]))
notes = ['C4', 'D4', 'E4', 'F4', 'G4', 'A4', 'B4', 'C5', 'D5', 'E5', 'F5', 'G5']
chain = []
for _ in range(400):
    chain += ['synth', str(r.choice([0.2, 0.3, 0.4])), r.choice(['pluck', 'sine', 'square']), r.choice(notes), ':']
subprocess.run(['sox', '-n', '-r', '44100', '-c', '2', sys.argv[2]] + chain[:-1], check=True,
               stderr=subprocess.DEVNULL)
EOF
  lame --quiet -b 192 "$work/p.wav" "$work/songs/peça $piece.mp3"
  lame --quiet -V 5 "$work/p.wav" "$work/songs/peça $piece vbr.mp3"
done

now() { date +%s.%N; }
timed() {
  local start
  start=$(now)
  "$@" >/dev/null 2>&1 || true
  awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.4f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

fpcalc_all() { find "$work/songs" -name '*.mp3' -print0 | xargs -0 -P "$cpus" -n 1 fpcalc -raw; }
ours() {
  rm -rf "$work/cache"
  XDG_CACHE_HOME="$work/cache" "$cli" comparar-audio "$work/songs"
}

echo "== impressões: fpcalc -raw (xargs -P $cpus) e comparar-audio, $runs pares em turnos"
: >"$work/f" && : >"$work/o" && : >"$work/r"
for _ in $(seq "$runs"); do
  f=$(timed fpcalc_all)
  o=$(timed ours)
  echo "$f" >>"$work/f" && echo "$o" >>"$work/o"
  awk -v a="$o" -v b="$f" 'BEGIN { printf "%.3f\n", a / b }' >>"$work/r"
done
printf 'fpcalc %.3f s  comparar-audio %.3f s  razão %.2fx (meta: até 1,2x)\n' "$(median <"$work/f")" \
  "$(median <"$work/o")" "$(median <"$work/r")"
grep -c '^Gravação' "$work/songs/Duplicidades de áudio.txt" | sed 's/^/gravações achadas: /;s/$/ (de 8)/'

echo "== segunda execução sobre 10.000 arquivos conhecidos"
mkdir -p "$work/many"
# Slices of 96 KB (four seconds) of the songs, each from its own offset: 10,000 files of sound.
n=$(python3 - "$work/songs" "$work/many" <<'EOF'
import os, sys
songs, many = sys.argv[1], sys.argv[2]
n = 0
for name in sorted(os.listdir(songs)):
    if not name.endswith('.mp3'):
        continue
    data = open(os.path.join(songs, name), 'rb').read()
    for k in range(625):
        start = k * 625
        if start + 98304 > len(data):
            break
        open(os.path.join(many, f'trecho {n}.mp3'), 'wb').write(data[start:start + 98304])
        n += 1
print(n)
EOF
)
rm -rf "$work/cache"
first=$(timed env XDG_CACHE_HOME="$work/cache" "$cli" comparar-audio "$work/many")
: >"$work/s"
for _ in $(seq "$runs"); do
  timed env XDG_CACHE_HOME="$work/cache" "$cli" comparar-audio "$work/many" >>"$work/s"
done
printf '%d arquivos: primeira execução %.2f s; segunda %.3f s (mediana; meta: menos de 1 s)\n' "$n" "$first" \
  "$(median <"$work/s")"

if [ -x "$build/bench/bench_audio_match" ]; then
  echo "== correspondência de impressões inventadas"
  "$build/bench/bench_audio_match" | grep Match
else
  echo "(bench_audio_match: compile com -DQUARN_BENCH=ON)"
fi
