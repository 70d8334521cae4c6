#!/usr/bin/env bash
# Camera and gain-control benchmarks (see bench/camera_bench.cpp): frame copies,
# the simulated camera's synthesis, the gain control's histogram, how quickly gain
# control stops, and the closed loop on the simulated instrument; then the plot of
# the closed loop's convergence.
#   bench/run_camera.sh [OUT.png]    (default build/bench/agc_convergence.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/bench/agc_convergence.png}
cmake --preset bench >/dev/null
cmake --build --preset bench --target camera_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/bench/bench/camera_bench build/bench/modules/instrument "$work"
python3 bench/plot_agc.py "$work" "$out"
echo "convergence plot: $out"
