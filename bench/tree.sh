#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# "listas --recursivo" over a tree of empty files (performers / albums / songs, 20 songs a
# folder), beside its floor in the same run: find writing every file's path, sorted. Paired runs
# in turn (floor, listas, floor, listas...), medians and the median of the ratios; then the time
# per file at several sizes, warm and (as root) with the page cache dropped before each run.
# Usage: bench/tree.sh [path/to/quarn-m3u-cli]
#   QUARN_BENCH_FILES: the main size (100000); QUARN_BENCH_SIZES: the sizes of the line
#   ("10000 100000 300000"); QUARN_BENCH_RUNS: pairs per size (5).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cli=$(realpath "${1:-$root/build/cli/quarn-m3u-cli}")
main_size=${QUARN_BENCH_FILES:-100000}
sizes=${QUARN_BENCH_SIZES:-"10000 100000 300000"}
runs=${QUARN_BENCH_RUNS:-5}
[ -x "$cli" ] || { echo "tree.sh: $cli não existe; compile quarn-m3u-cli primeiro." >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUARN_M3U_SEM_HISTORICO=1 XDG_STATE_HOME="$work/state"

# A tree of `files` songs: 20 a folder, 20 albums a performer.
make_tree() {
  local dir=$1 files=$2
  mkdir -p "$dir"
  seq 0 $((files - 1)) | awk '{
      p = int($1 / 400); a = int($1 / 20) % 20
      printf "Intérprete %d/Álbum %d/Intérprete %d - Música %d.mp3\n", p, a, p, $1 }' >"$work/names"
  (cd "$dir" && sed 's|/[^/]*$||' "$work/names" | sort -u | xargs -d '\n' mkdir -p &&
    xargs -d '\n' touch <"$work/names")
}

drop_caches() {
  sync
  echo 3 >/proc/sys/vm/drop_caches 2>/dev/null
}

now() { date +%s.%N; }

# Seconds of one run of "$@", output thrown away.
timed() {
  local start
  start=$(now)
  "$@" >/dev/null 2>&1
  awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.4f\n", b - a }'
}

floor() { find "$1" -type f -iname '*.mp3' | LC_ALL=C.UTF-8 sort -f >"$work/floor.m3u"; }
listas() { "$cli" listas -r "$1" "$work/out"; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Paired runs over the tree `dir`: prints "files floor listas ratio µs-per-file"; `cold` drops the
# page cache before every run.
pairs() {
  local dir=$1 files=$2 cold=$3 f l
  : >"$work/f" && : >"$work/l" && : >"$work/r"
  for _ in $(seq "$runs"); do
    [ "$cold" = 1 ] && drop_caches
    f=$(timed floor "$dir")
    [ "$cold" = 1 ] && drop_caches
    l=$(timed listas "$dir")
    echo "$f" >>"$work/f" && echo "$l" >>"$work/l"
    awk -v a="$l" -v b="$f" 'BEGIN { printf "%.3f\n", a / b }' >>"$work/r"
  done
  f=$(median <"$work/f") && l=$(median <"$work/l")
  printf '%8d arquivos  floor %7.3f s  listas -r %7.3f s  razão %5.2fx  %6.2f µs/arquivo\n' "$files" "$f" "$l" \
    "$(median <"$work/r")" "$(awk -v l="$l" -v n="$files" 'BEGIN { print l * 1e6 / n }')"
}

mkdir -p "$work/out"
echo "== a mesma árvore, floor (find | sort) e listas -r em turnos, $runs pares por tamanho"
for files in $sizes; do
  rm -rf "$work/tree"
  make_tree "$work/tree" "$files"
  listas "$work/tree" >/dev/null && floor "$work/tree"  # warm
  if [ "$(wc -l <"$work/out/TODOS.m3u")" != "$files" ]; then
    echo "tree.sh: listas -r listou $(wc -l <"$work/out/TODOS.m3u") de $files arquivos" >&2
    exit 1
  fi
  pairs "$work/tree" "$files" 0
  if [ "$files" = "$main_size" ] && [ "$(id -u)" = 0 ] && drop_caches; then
    echo "   (cache frio)"
    pairs "$work/tree" "$files" 1
  fi
done
