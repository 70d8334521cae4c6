#!/usr/bin/env bash
# gridinfo against gridconv on the 2048 x 2048 benchmark data set (about 80 MB of
# XYZ text), from the page cache: gridinfo reads the same text and reports on it,
# gridconv reads it and writes the binary file; gridinfo must take no longer. The
# two alternate, each first in every other round, so that neither always runs in
# the wake of the other's writes.
# Then, for the record: gridinfo on the binary file, its reverse conversion (-x)
# and its picture (-p).
#   bench/run_gridinfo.sh [runs]    runs of each (default 11)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-11}
. bench/common.sh
bench_setup gridconv gridinfo make_dataset
size=$(stat -c %s "$work/data.xyz")
$b/converter/gridconv -f "$work/data.xyz" "$work/data.dat" 2>/dev/null
png_ok=yes
$b/gridinfo/gridinfo -f -p "$work/map.png" "$work/data.dat" >/dev/null 2>&1 || png_ok=no

names=(gridconv info_xyz info_dat info_x info_p)
for n in "${names[@]}"; do : >"$work/$n"; done
conv() { measure $b/converter/gridconv -f "$work/data.xyz" "$work/out.dat" >>"$work/gridconv"; }
info() { measure $b/gridinfo/gridinfo "$work/data.xyz" >>"$work/info_xyz"; }
for ((i = 0; i < runs; i++)); do
  if ((i % 2)); then conv; info; else info; conv; fi
done
for ((i = 0; i < runs; i++)); do
  measure $b/gridinfo/gridinfo "$work/data.dat" >>"$work/info_dat"
  measure $b/gridinfo/gridinfo -f -x "$work/back.xyz" "$work/data.dat" >>"$work/info_x"
  if [[ $png_ok == yes ]]; then
    measure $b/gridinfo/gridinfo -f -p "$work/map.png" "$work/data.dat" >>"$work/info_p"
  fi
done
cmp -s "$work/back.xyz" "$work/data.xyz" && same=yes || same=NO

row() {  # name label
  awk -v t="$(median <"$work/$1")" -v m="$(peak <"$work/$1")" -v c="$(median_cpu <"$work/$1")" \
      -v g="$(median <"$work/gridconv")" -v gc="$(median_cpu <"$work/gridconv")" -v l="$2" 'BEGIN {
    printf "  %-30s %.3f s  %5.2f x gridconv   cpu %.2f s  %5.2f x   peak %6.1f MiB\n",
           l, t, t / g, c, (gc > 0 ? c / gc : 0), m / 1024 }'
}
echo "gridinfo: $(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1e6 }') MB of XYZ text, $runs runs each, median wall and CPU time"
row gridconv "gridconv XYZ -> binary"
row info_xyz "gridinfo on the XYZ text"
row info_dat "gridinfo on the binary file"
row info_x "gridinfo -x (binary -> XYZ)"
if [[ $png_ok == yes ]]; then
  row info_p "gridinfo -p (binary -> PNG)"
  echo "  picture: $(stat -c %s "$work/map.png") bytes"
fi
echo "  XYZ -> binary -> XYZ gives the same text: $same"
