#!/usr/bin/env bash
# Converter benchmarks: gridconv against a classic stdio converter and a pandas
# script on the 2048 x 2048 data set (about 80 MB of XYZ text) from the page
# cache, in alternating runs; where gridconv's time goes, phase by phase; the XYZ
# writer against fprintf; gridconv on the largest phase array the format allows
# (32767 x 32767, made at run time when the disk has room); and, for information,
# the Windows build under Wine when it has been built (build/windows).
#   bench/run.sh [runs]    runs of each converter (default 15)
#   BENCH_BIG=0            skip the 32767 x 32767 row
# Benchmarks report; they never fail on timing.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
. bench/common.sh
bench_setup gridconv classic_convert make_dataset phase_bench write_bench
bench_setup_pandas
size=$(stat -c %s "$work/data.xyz")
lines=$((2048 * 2048))
phase_kib=$((lines * 4 / 1024))

names=(gridconv classic)
[[ -n $pandas_python ]] && names+=(pandas)
run_one() {
  case $1 in
    gridconv) measure $b/converter/gridconv -f "$work/data.xyz" "$work/gridconv.dat" ;;
    classic) measure $b/bench/classic_convert "$work/data.xyz" "$work/classic.dat" ;;
    pandas) measure "$pandas_python" bench/pandas_convert.py "$work/data.xyz" "$work/pandas.dat" ;;
  esac >>"$work/$1"
}
for n in "${names[@]}"; do : >"$work/$n"; done
load_before=$(load)
# Each round starts with the next converter, so that none always runs in the wake
# of another's writes.
for ((i = 0; i < runs; i++)); do
  for ((k = 0; k < ${#names[@]}; k++)); do
    run_one "${names[(i + k) % ${#names[@]}]}"
  done
done
load_after=$(load)
same=yes
for n in "${names[@]}"; do cmp -s "$work/gridconv.dat" "$work/$n.dat" || same=NO; done

echo "converter: $(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1e6 }') MB of XYZ text, $lines point lines," \
     "$runs runs each, alternating; medians and ranges of wall time"
echo "  machine load (uptime 1/5/15 min): before $load_before; after $load_after"
printf "  %-18s %8s  %-19s %8s %8s %9s %8s\n" "" median range MB/s ns/line "peak MiB" ratio
t_ours=$(median <"$work/gridconv")
label() { case $1 in gridconv) echo gridconv ;; classic) echo "classic stdio" ;; pandas) echo "pandas read_csv" ;; esac; }
for n in "${names[@]}"; do
  read -r lo hi < <(range <"$work/$n")
  awk -v l="$(label "$n")" -v t="$(median <"$work/$n")" -v lo="$lo" -v hi="$hi" -v m="$(peak <"$work/$n")" \
      -v s="$size" -v n="$lines" -v o="$t_ours" -v us="$([[ $n == gridconv ]] && echo 1 || echo 0)" 'BEGIN {
    ratio = us ? "" : sprintf("%.1fx", t / o)
    printf "  %-18s %7.3fs  %6.3f .. %6.3f s %8.0f %8.1f %9.1f %8s\n", l, t, lo, hi, s / 1e6 / t, t * 1e9 / n, m / 1024, ratio
  }'
done
awk -v m="$(peak <"$work/gridconv")" -v p="$phase_kib" -v same="$same" 'BEGIN {
  printf "  gridconv peak = phase array %.1f MiB + %.1f MiB; outputs identical: %s\n", p / 1024, (m - p) / 1024, same
}'
[[ -n $pandas_python ]] || echo "  (pandas row left out: python3-pandas could not be installed)"

echo
# Each phase block mapped fresh and returned when freed, as in a converter's own
# process: otherwise the C library hands the benchmark the same, already present
# pages again and the page faults would not show.
GLIBC_TUNABLES=glibc.malloc.mmap_threshold=1048576 $b/bench/phase_bench "$work/data.xyz" "$work" 7
echo
$b/bench/write_bench "$work"

# The Windows build of gridconv under Wine, for information: Wine's own costs
# (start-up, its file layer) are part of the figure.
wine=$(command -v wine64 || command -v wine || true)
if [[ -n $wine && -x build/windows/converter/gridconv.exe ]]; then
  echo
  : >"$work/windows"
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineserver -p 2>/dev/null || true
  "$wine" build/windows/converter/gridconv.exe -f "$work/data.xyz" "$work/windows.dat" >/dev/null 2>&1 || true
  for ((i = 0; i < runs; i++)); do
    measure "$wine" build/windows/converter/gridconv.exe -f "$work/data.xyz" "$work/windows.dat" >>"$work/windows"
    run_one gridconv
  done
  cmp -s "$work/windows.dat" "$work/gridconv.dat" && wsame=yes || wsame=NO
  read -r lo hi < <(range <"$work/windows")
  awk -v t="$(median <"$work/windows")" -v lo="$lo" -v hi="$hi" -v o="$(median <"$work/gridconv")" -v s="$size" \
      -v same="$wsame" 'BEGIN {
    printf "windows build under wine: median %.3f s (%.3f .. %.3f), %.0f MB/s, %.1fx the native median; same bytes: %s\n",
           t, lo, hi, s / 1e6 / t, t / o, same }'
fi

# The largest phase array the format allows, 32767 x 32767 (4 GiB of output): the
# benchmark's surface, noise and one point in ten without data over the whole
# geometry, every point on its own line as xyz_write_file writes it (about 23 GB
# of text). Made here with the binary file a converter must make of it, and
# removed afterwards, only when the disk has room for all three. The phase arrays
# must match; the headers' text fields differ after their NUL (the converter keeps
# what the text file's fixed-width fields held there).
if [[ ${BENCH_BIG:-1} != 0 ]]; then
  echo
  big_side=32767
  need_kib=$((36 * 1024 * 1024))
  free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
  if ((free_kib < need_kib)); then
    echo "32767 x 32767: left out, $((free_kib / 1024 / 1024)) GiB free where 36 GiB are needed"
  else
    t0=$(date +%s%N)
    $b/bench/make_dataset "$work/big.xyz" $big_side "$work/big_expected.dat"
    t1=$(date +%s%N)
    sync "$work/big.xyz" "$work/big_expected.dat"  # no writing back of these during the run
    big_size=$(stat -c %s "$work/big.xyz")
    : >"$work/big"
    big_load=$(load)
    measure $b/converter/gridconv -f "$work/big.xyz" "$work/big.dat" >>"$work/big"
    out_size=$(stat -c %s "$work/big.dat" 2>/dev/null || echo 0)
    header_bytes=834
    cmp -s -i $header_bytes "$work/big.dat" "$work/big_expected.dat" && big_same=yes || big_same=NO
    awk -v t="$(median <"$work/big")" -v m="$(peak <"$work/big")" -v s="$big_size" -v o="$out_size" \
        -v g=$(((t1 - t0) / 1000000)) -v side=$big_side -v l="$big_load" -v same=$big_same 'BEGIN {
      n = side * side; p = n * 4 / 1024
      printf "32767 x 32767: %.1f GB of XYZ text (made with its expected binary file in %.0f s), %d point lines, load %s\n", s / 1e9, g / 1000, n, l
      printf "  gridconv %.1f s  %.0f MB/s  %.1f ns/line  peak %.0f MiB = phase array %.0f MiB + %.1f MiB\n",
             t, s / 1e6 / t, t * 1e9 / n, m / 1024, p / 1024, (m - p) / 1024
      printf "  output %.0f bytes; phase array as generated: %s\n", o, same }'
    rm -f "$work/big.xyz" "$work/big.dat" "$work/big_expected.dat"
  fi
fi
