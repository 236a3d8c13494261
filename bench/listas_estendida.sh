#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# "listas --estendida" over a folder of 10,000 MP3 files of about 200 KB (half constant rate with
# an Info header, half variable rate with a Xing header, each with ID3v2 and ID3v1 tags), beside
# the read floor of the same run: open each file, read its first 10 bytes and its last 128, close.
# Usage: bench/listas_estendida.sh [build-bench folder]   (QUARN_BENCH_FILES sets the number of files)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=$(realpath "${1:-$root/build-bench}")
cli="$build/cli/quarn-m3u-cli"
floor="$build/bench/bench_read_floor"
files=${QUARN_BENCH_FILES:-10000}
runs=${QUARN_BENCH_RUNS:-5}
for tool in "$cli" "$floor"; do
  [ -x "$tool" ] || { echo "listas_estendida.sh: $tool não existe; compile com -DQUARN_BENCH=ON." >&2; exit 2; }
done
for tool in sox lame python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "listas_estendida.sh: falta $tool (scripts/install-deps)." >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source_dir="$work/Música"
mkdir -p "$source_dir" "$work/listas"

echo "== criando $files arquivos de cerca de 200 KB"
sox -n -r 44100 -c 2 "$work/tom.wav" synth 12.8 sine 200-2000 2>/dev/null
sox -n -r 44100 -c 2 "$work/ruido.wav" synth 12.8 whitenoise vol 0.2 synth 12.8 sine mix 200-2000 2>/dev/null
lame --quiet -b 128 --tt "Canção" --ta "Artista" --add-id3v2 "$work/tom.wav" "$work/cbr.mp3"
lame --quiet -V 1 --tt "Canção" --ta "Artista" --add-id3v2 "$work/ruido.wav" "$work/vbr.mp3"
python3 - "$work" "$source_dir" "$files" <<'PY'
import sys
work, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
sources = [open(f"{work}/{name}.mp3", "rb").read() for name in ("cbr", "vbr")]
for i in range(count):
    with open(f"{folder}/Artista {i % 1000:03d} - Música {i}.mp3", "wb") as out:
        out.write(sources[i % 2])
PY
echo "tamanhos: cbr $(stat -c %s "$work/cbr.mp3") bytes, vbr $(stat -c %s "$work/vbr.mp3") bytes"
ls -f "$source_dir" >/dev/null  # the folder's cache warm for both

seconds() {  # command...: the wall seconds of one run
  /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null
  cat "$work/time"
}

echo "== medindo ($runs vezes cada, alternados)"
listas_times=()
floor_times=()
for _ in $(seq 0 "$runs"); do  # the first pair warms up and is not counted
  rm -rf "$work/listas" && mkdir "$work/listas"
  listas_times+=("$(seconds "$cli" listas "$source_dir" "$work/listas" --estendida)")
  floor_times+=("$(seconds "$floor" "$source_dir")")
done
median() { printf '%s\n' "${@:2}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
l=$(median "${listas_times[@]}")
f=$(median "${floor_times[@]}")
printf 'listas --estendida  %6.2f s (mediana)\n' "$l"
printf 'floor de leitura    %6.2f s (mediana)\n' "$f"
awk -v a="$l" -v b="$f" 'BEGIN { printf "listas / floor: %.2fx (meta: até 3x)\n", (b > 0 ? a / b : 0) }'
echo "linhas #EXTINF em TODOS.m3u: $(grep -c '^#EXTINF:1[23],Artista - Canção' "$work/listas/TODOS.m3u") de $files com a duração"
