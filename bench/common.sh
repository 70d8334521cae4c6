# Shared by the benchmark scripts (sourced, from the top of the tree): builds the
# release preset, makes the 2048 x 2048 benchmark data set in a temporary folder
# and keeps it in the page cache, and times runs.
#   bench_setup [target...]   builds only the targets named (all when none)
#   after bench_setup: $b the build folder, $work the folder, $work/data.xyz

bench_setup() {
  scripts/setup.sh build
  command -v /usr/bin/time >/dev/null || { apt-get update -qq && apt-get install -y -qq time >/dev/null; }
  cmake --preset bench >/dev/null
  cmake --build --preset bench ${1:+--target "$@"} >/dev/null
  b=build/bench
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  $b/bench/make_dataset "$work/data.xyz"
  cat "$work/data.xyz" >/dev/null  # into the page cache
}

# Debian's numpy and pandas for the pandas yardstick (bench/pandas_convert.py), if
# they are missing and apt-get can bring them; Debian's own interpreter, since a
# python3 earlier on PATH may not see Debian's packages. Sets $pandas_python to
# that interpreter, or to nothing when pandas cannot be had.
bench_setup_pandas() {
  local py=/usr/bin/python3 sudo=""
  pandas_python=""
  [[ -x $py ]] || return 0
  if ! "$py" -c 'import numpy, pandas' 2>/dev/null && command -v apt-get >/dev/null; then
    [[ $(id -u) -eq 0 ]] || sudo=sudo
    { $sudo apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq python3-numpy python3-pandas; } >/dev/null 2>&1 || true
  fi
  "$py" -c 'import numpy, pandas' 2>/dev/null && pandas_python=$py
  return 0
}

# One run: prints "seconds peak_kib cpu_seconds" (wall time to the microsecond;
# /usr/bin/time only gives hundredths; CPU time is user + system, which a busy
# machine disturbs less than the wall time).
measure() {
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f "%M %U %S" -o "$work/time" "$@" 2>/dev/null >/dev/null
  t1=$(date +%s%N)
  echo "$(awk -v d=$((t1 - t0)) 'BEGIN { printf "%.6f", d / 1e9 }') $(awk '{ printf "%s %.2f", $1, $2 + $3 }' "$work/time")"
}

# The median of the first column of the lines on standard input.
median() { cut -d' ' -f1 | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# The smallest and the largest of the first column: "min max".
range() { cut -d' ' -f1 | sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {print lo, hi}'; }

# The largest of the second column (peak memory).
peak() { cut -d' ' -f2 | sort -n | tail -1; }

# The median of the third column (CPU time).
median_cpu() { cut -d' ' -f3 | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# The load averages, as uptime gives them.
load() { uptime | sed 's/.*load average: //'; }
