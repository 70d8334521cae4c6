#!/usr/bin/env bash
# CAN layer benchmarks, each in a process of its own (see bench/can_bench.cpp):
# SDO round trips, the PDO path, the PDO path end to end, a 10 s flood, a
# healthy power-on of each family at hardware time, and 100 on/off cycles.
#   bench/run_can.sh [seconds]    length of the SDO and end-to-end runs (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
s=${1:-3}
cmake --preset bench >/dev/null
cmake --build --preset bench --target can_bench can_power_bench >/dev/null
b=build/bench/bench/can_bench
$b sdo "$s"
$b pdo 2000000
$b pdo-live "$s"
$b flood 10
build/bench/bench/can_power_bench on 3
build/bench/bench/can_power_bench cycles 100
