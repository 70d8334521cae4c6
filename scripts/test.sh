#!/usr/bin/env bash
# Builds and runs the whole test suite: the native build (with the installed package
# consumed from C), the shared library, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, the ThreadSanitizer build of the threaded
# modules, the Windows build under Wine, and a short run of every fuzz target.
#   FUZZ_SECONDS=N   seconds per fuzz target (default 15; 0 skips fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test

export WINEDEBUG=-all
# No Mono or Gecko in the Wine prefix: the tests need neither, and a fresh prefix
# would otherwise try to fetch them.
export WINEDLLOVERRIDES="mscoree,mshtml="
export CTEST_OUTPUT_ON_FAILURE=1
start=$SECONDS
step() { echo; echo "=== $* ($((SECONDS - start)) s)"; }

# run_preset PRESET [MODULE...]: builds and tests everything, or only the given
# test modules (tests/<module>).
run_preset() {
  local preset=$1; shift
  local targets=() labels
  for m in "$@"; do targets+=(--target "test_$m"); done
  step "$preset: build"
  local configure=()
  # The Windows tests' native simulator program comes from the native build.
  [[ $preset == windows ]] && configure=(-DVEXA_HOST_TOOLS_DIR="$PWD/build/native")
  cmake --preset "$preset" "${configure[@]}" >/dev/null
  cmake --build --preset "$preset" "${targets[@]}"
  step "$preset: tests"
  local repeat=()
  # Under a loaded machine Wine now and then fails to start a test program at all
  # (no output, exit at once); such a test gets one more start. A test that fails
  # in its own code fails twice and is reported.
  [[ $preset == windows ]] && repeat=(--repeat until-pass:2)
  if (($#)); then
    labels=$(IFS='|'; echo "$*")
    ctest --preset "$preset" "${repeat[@]}" -L "^($labels)\$"
  else
    ctest --preset "$preset" "${repeat[@]}"
  fi
}

run_preset native
# The shared library, installed and used from C and from Python ctypes.
step "shared: build"
cmake --preset shared >/dev/null
cmake --build --preset shared --target vexacore_shared gridconv gridinfo
step "shared: tests"
ctest --preset shared -L '^install$'
run_preset asan
# The modules that run threads, again under ThreadSanitizer.
threaded=()
for m in platform devices can canopen datafiles gridinfo motion position acquisition agc; do [[ -d tests/$m ]] && threaded+=("$m"); done
if ((${#threaded[@]})); then
  run_preset tsan "${threaded[@]}"
fi
# Wine starts once and stays for the whole run, or every test pays its start-up
# (an already running server is fine); the first start also creates the prefix.
wineserver -p 2>/dev/null || true
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
run_preset windows

if [[ "${FUZZ_SECONDS:-15}" != 0 && -x fuzz/run.sh ]]; then
  step "fuzz: build"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz --target fuzz_targets
  step "fuzz: ${FUZZ_SECONDS:-15} s per target, two at a time"
  fuzz/run.sh build/fuzz "${FUZZ_SECONDS:-15}"
fi
step "all passed"
