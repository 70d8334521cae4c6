#!/usr/bin/env bash
# Builds gridconv and converts the bundled example, showing what it made.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
cmake --preset native -DVEXA_BUILD_TESTS=OFF >/dev/null
cmake --build --preset native --target gridconv make_sample >/dev/null

out=build/example
mkdir -p "$out"
echo "== examples/sample.xyz (made by build/native/examples/make_sample), first lines:"
head -n 16 examples/sample.xyz
echo "..."
echo
echo "== build/native/converter/gridconv -f examples/sample.xyz $out/sample.dat"
status=0
build/native/converter/gridconv -f examples/sample.xyz "$out/sample.dat" || status=$?
echo "exit status: $status"
echo
echo "== $out/sample.dat: $(stat -c %s "$out/sample.dat") bytes (834-byte header + 64 x 48 x 4 phase bytes)"
echo "header start (magic, format, header size, identification, geometry):"
od -A d -t x1 -N 80 "$out/sample.dat"
echo "first phase elements, big-endian (7f ff ff f8 = no data):"
od -A d -t x1 -j 834 -N 16 "$out/sample.dat"
echo "phase elements at the centre of the cap (points 38..41, 44), counts big-endian:"
od -A d -t x1 -j $((834 + (24 * 64 + 28) * 4)) -N 16 "$out/sample.dat"
echo "the same points in the XYZ text:"
grep -E '^(38|39|40|41) 44 ' examples/sample.xyz
exit "$status"
