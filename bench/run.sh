#!/usr/bin/env bash
# Converter and writer benchmarks on the 2048 x 2048 data set (about 80 MB of XYZ
# text), converted from the page cache.
#   bench/run.sh [runs]    runs of each converter, alternating (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
. bench/common.sh
bench_setup
size=$(stat -c %s "$work/data.xyz")

: >"$work/ours"; : >"$work/classic"
for ((i = 0; i < runs; i++)); do
  measure $b/converter/gridconv -f "$work/data.xyz" "$work/ours.dat" >>"$work/ours"
  measure $b/bench/classic_convert "$work/data.xyz" "$work/classic.dat" >>"$work/classic"
done
cmp -s "$work/ours.dat" "$work/classic.dat" && same=yes || same=NO

t_ours=$(median <"$work/ours")
t_classic=$(median <"$work/classic")
rss_ours=$(peak <"$work/ours")
rss_classic=$(peak <"$work/classic")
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
