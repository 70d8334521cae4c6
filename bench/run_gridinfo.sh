#!/usr/bin/env bash
# gridinfo against gridconv on the 2048 x 2048 benchmark data set (about 80 MB of
# XYZ text), from the page cache: gridinfo reads the same text and reports on it,
# gridconv reads it and writes the binary file; gridinfo must take no longer.
# Also timed, for the record: gridinfo on the binary file, its reverse conversion
# (-x) and its picture (-p).
#   bench/run_gridinfo.sh [runs]    runs of each, alternating (default 9)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-9}
. bench/common.sh
bench_setup
size=$(stat -c %s "$work/data.xyz")
$b/converter/gridconv -f "$work/data.xyz" "$work/data.dat" 2>/dev/null
png_ok=yes
$b/gridinfo/gridinfo -f -p "$work/map.png" "$work/data.dat" >/dev/null 2>&1 || png_ok=no

names=(gridconv info_xyz info_dat info_x info_p)
for n in "${names[@]}"; do : >"$work/$n"; done
for ((i = 0; i < runs; i++)); do
  measure $b/converter/gridconv -f "$work/data.xyz" "$work/out.dat" >>"$work/gridconv"
  measure $b/gridinfo/gridinfo "$work/data.xyz" >>"$work/info_xyz"
  measure $b/gridinfo/gridinfo "$work/data.dat" >>"$work/info_dat"
  measure $b/gridinfo/gridinfo -f -x "$work/back.xyz" "$work/data.dat" >>"$work/info_x"
  [[ $png_ok == yes ]] && measure $b/gridinfo/gridinfo -f -p "$work/map.png" "$work/data.dat" >>"$work/info_p"
done
cmp -s "$work/back.xyz" "$work/data.xyz" && same=yes || same=NO

row() {  # name label
  local t m
  t=$(median <"$work/$1")
  m=$(peak <"$work/$1")
  awk -v t="$t" -v m="$m" -v g="$(median <"$work/gridconv")" -v l="$2" 'BEGIN {
    printf "  %-34s %.3f s  peak %6.1f MiB  %5.2f x gridconv\n", l, t, m / 1024, t / g }'
}
echo "gridinfo: $(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1e6 }') MB of XYZ text, $runs runs each, alternating, median wall time"
row gridconv "gridconv XYZ -> binary"
row info_xyz "gridinfo on the XYZ text"
row info_dat "gridinfo on the binary file"
row info_x "gridinfo -x (binary -> XYZ)"
if [[ $png_ok == yes ]]; then
  row info_p "gridinfo -p (binary -> PNG)"
  echo "  picture: $(stat -c %s "$work/map.png") bytes"
fi
echo "  XYZ -> binary -> XYZ gives the same text: $same"
