#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# "listas" over a folder of many empty files ("Artista NN - Música K.mp3", about 1,000
# performers), beside the floor of the same run: find + sort + awk writing the same playlists.
# Usage: bench/listas.sh [path/to/quarn-m3u-cli]   (QUARN_BENCH_FILES sets the number of files)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cli=$(realpath "${1:-$root/build/cli/quarn-m3u-cli}")
files=${QUARN_BENCH_FILES:-100000}
[ -x "$cli" ] || { echo "listas.sh: $cli não existe; compile quarn-m3u-cli primeiro." >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "listas.sh: falta /usr/bin/time (pacote time)." >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source_dir="$work/Música"
mkdir -p "$source_dir" "$work/cli" "$work/floor"

echo "== criando $files arquivos"
(cd "$source_dir" &&
  seq 1 "$files" | awk '{ printf "Artista %03d - Música %d.mp3\n", $1 % 1000, $1 }' | xargs -d '\n' touch)
ls -f "$source_dir" >/dev/null  # warm the folder's cache for both runs

# The floor: list, sort ignoring case, then one awk pass writes TODOS.m3u and every performer
# list (lines are the folder, "/" and the name, CR LF; the performer is the trimmed text before "-").
floor() {
  find "$source_dir" -mindepth 1 -maxdepth 1 -iname '*.mp3' -printf '%f\n' | LC_ALL=C.UTF-8 sort -f |
    awk -v prefix="$source_dir/" -v dest="$work/floor" '
      BEGIN { todos = dest "/TODOS.m3u" }
      {
        line = prefix $0 "\r\n"
        printf "%s", line > todos
        i = index($0, "-")
        p = i > 1 ? substr($0, 1, i - 1) : ""
        gsub(/^[ \t]+|[ \t]+$/, "", p)
        printf "%s", line >> (dest "/" p ".m3u")
      }'
}

measure() {  # name, command...: prints seconds and peak memory in KiB
  local name=$1 log="$work/$1.time"
  shift
  /usr/bin/time -v -o "$log" "$@" >/dev/null
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$log")
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
  printf '%-8s %8.2f s %10d KiB\n' "$name" "$wall" "$rss"
  echo "$wall" >"$work/$name.wall"
}

export -f floor
export source_dir work
echo "== medindo"
measure floor bash -c floor
measure listas "$cli" listas "$source_dir" "$work/cli"

ratio=$(awk -v a="$(cat "$work/listas.wall")" -v b="$(cat "$work/floor.wall")" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
echo "listas / floor: ${ratio}x (meta: até 3x)"
echo "listas gravadas: $(ls "$work/cli" | wc -l) (floor: $(ls "$work/floor" | wc -l))"
if diff -r "$work/cli" "$work/floor" >/dev/null; then
  echo "conteúdo: idêntico ao floor"
else
  echo "conteúdo: DIFERENTE do floor"
  exit 1
fi
