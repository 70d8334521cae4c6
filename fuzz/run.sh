#!/bin/sh
# Runs every fuzz target of a build for SECONDS seconds each, JOBS at a time.
#   fuzz/run.sh BUILD_DIR [SECONDS] [JOBS]      (default 20 seconds, 2 jobs)
# Seeds: fuzz/corpus/<target>/ and the test fixtures that fit the target. New
# inputs go to BUILD_DIR/fuzz-work/<target>/, crashes to BUILD_DIR/fuzz-crashes/.
# Exits non-zero when any target crashes or is missing.
set -u
if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [SECONDS] [JOBS]" >&2
    exit 2
fi
build=$1
seconds=${2:-20}
jobs=${3:-2}
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../tests/fixtures"
crashes="$build/fuzz-crashes"
mkdir -p "$crashes" "$build/fuzz-work"

# fuzz_one NAME BINARY: one target's run; its log is BUILD_DIR/fuzz-work/NAME.log.
fuzz_one() {
    name=$1
    binary=$2
    work="$build/fuzz-work/$name"
    mkdir -p "$work"
    seeds=""
    [ -d "$here/corpus/$name" ] && seeds="$here/corpus/$name"
    [ -d "$fixtures/$name" ] && seeds="$seeds $fixtures/$name"
    # shellcheck disable=SC2086  # seeds is a list of directories
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=8192 -print_final_stats=1 \
        -artifact_prefix="$crashes/$name-" "$work" $seeds \
        > "$build/fuzz-work/$name.log" 2>&1
}

# report NAME STATUS: what a finished target found.
failed=0
report() {
    if [ "$2" -ne 0 ]; then
        echo "fuzz: fuzz_$1 FAILED; see $build/fuzz-work/$1.log and $crashes/" >&2
        tail -n 40 "$build/fuzz-work/$1.log" >&2
        failed=1
    else
        grep -E "stat::number_of_executed_units|stat::average_exec_per_sec" "$build/fuzz-work/$1.log" |
            sed "s/^/fuzz: $1 /"
    fi
}

# The running targets, oldest first, as "pid:name" words.
running=""
wait_oldest() {
    oldest=${running%% *}
    running=${running#"$oldest"}
    running=${running# }
    wait "${oldest%%:*}"
    report "${oldest#*:}" $?
}

for source in "$here"/fuzz_*.cpp; do
    target=$(basename "$source" .cpp)
    name=${target#fuzz_}
    binary="$build/fuzz/$target"
    if [ ! -x "$binary" ]; then
        echo "fuzz: $target not built in $build" >&2
        failed=1
        continue
    fi
    set -- $running
    [ $# -ge "$jobs" ] && wait_oldest
    echo "fuzz: $target for ${seconds}s"
    fuzz_one "$name" "$binary" &
    running="${running:+$running }$!:$name"
done
while [ -n "$running" ]; do
    wait_oldest
done
exit $failed
