#!/usr/bin/env bash
# Converter and writer benchmarks on the 2048 x 2048 data set (about 80 MB of XYZ
# text), converted from the page cache.
#   bench/run.sh [runs]    runs of each converter, alternating (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
scripts/setup.sh build
command -v /usr/bin/time >/dev/null || { apt-get update -qq && apt-get install -y -qq time >/dev/null; }
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
b=build/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

$b/bench/make_dataset "$work/data.xyz"
size=$(stat -c %s "$work/data.xyz")
cat "$work/data.xyz" >/dev/null  # into the page cache

# One run: prints "seconds peak_kib" (wall time to the microsecond; /usr/bin/time
# only gives hundredths).
measure() {
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time" "$@" 2>/dev/null >/dev/null
  t1=$(date +%s%N)
  echo "$(awk -v d=$((t1 - t0)) 'BEGIN { printf "%.6f", d / 1e9 }') $(cat "$work/time")"
}

: >"$work/ours"; : >"$work/classic"
for ((i = 0; i < runs; i++)); do
  measure $b/converter/gridconv -f "$work/data.xyz" "$work/ours.dat" >>"$work/ours"
  measure $b/bench/classic_convert "$work/data.xyz" "$work/classic.dat" >>"$work/classic"
done
cmp -s "$work/ours.dat" "$work/classic.dat" && same=yes || same=NO

median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
t_ours=$(cut -d' ' -f1 "$work/ours" | median)
t_classic=$(cut -d' ' -f1 "$work/classic" | median)
rss_ours=$(cut -d' ' -f2 "$work/ours" | sort -n | tail -1)
rss_classic=$(cut -d' ' -f2 "$work/classic" | sort -n | tail -1)
phase_kib=$((2048 * 2048 * 4 / 1024))

awk -v s="$size" -v to="$t_ours" -v tc="$t_classic" -v ro="$rss_ours" -v rc="$rss_classic" \
    -v p="$phase_kib" -v same="$same" -v n="$runs" 'BEGIN {
  printf "converter: %.1f MB of XYZ text, %d runs each, alternating, median wall time\n", s / 1e6, n
  printf "  gridconv         %.3f s  %7.1f MB/s  peak %6.1f MiB\n", to, s / 1e6 / to, ro / 1024
  printf "  classic stdio    %.3f s  %7.1f MB/s  peak %6.1f MiB\n", tc, s / 1e6 / tc, rc / 1024
  printf "  ratio %.2fx   gridconv peak = phase array (%.1f MiB) + %.1f MiB   outputs identical: %s\n",
         tc / to, p / 1024, (ro - p) / 1024, same
}'
$b/bench/write_bench "$work"
