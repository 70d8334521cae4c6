#!/bin/sh
# Runs every fuzz target of a build for SECONDS seconds each.
#   fuzz/run.sh BUILD_DIR [SECONDS]      (default 20)
# Seeds: fuzz/corpus/<target>/ and the test fixtures that fit the target. New
# inputs go to BUILD_DIR/fuzz-work/<target>/, crashes to BUILD_DIR/fuzz-crashes/.
# Exits non-zero when any target crashes or is missing.
set -u
if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [SECONDS]" >&2
    exit 2
fi
build=$1
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../tests/fixtures"
crashes="$build/fuzz-crashes"
mkdir -p "$crashes"

failed=0
for source in "$here"/fuzz_*.cpp; do
    target=$(basename "$source" .cpp)
    name=${target#fuzz_}
    binary="$build/fuzz/$target"
    if [ ! -x "$binary" ]; then
        echo "fuzz: $target not built in $build" >&2
        failed=1
        continue
    fi
    work="$build/fuzz-work/$name"
    mkdir -p "$work"
    seeds=""
    [ -d "$here/corpus/$name" ] && seeds="$here/corpus/$name"
    [ -d "$fixtures/$name" ] && seeds="$seeds $fixtures/$name"
    echo "fuzz: $target for ${seconds}s"
    # shellcheck disable=SC2086  # seeds is a list of directories
    if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -max_len=8192 -print_final_stats=1 \
            -artifact_prefix="$crashes/$name-" "$work" $seeds \
            > "$build/fuzz-work/$name.log" 2>&1; then
        echo "fuzz: $target FAILED; see $build/fuzz-work/$name.log and $crashes/" >&2
        tail -n 40 "$build/fuzz-work/$name.log" >&2
        failed=1
    else
        grep -E "stat::number_of_executed_units|stat::average_exec_per_sec" "$build/fuzz-work/$name.log" |
            sed "s/^/fuzz: $name /"
    fi
done
exit $failed
