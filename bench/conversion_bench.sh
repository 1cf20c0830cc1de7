#!/usr/bin/env bash
# Whole-process wall time and peak memory of cloudthin conversions, next to cp of the same input.
#   bench/conversion_bench.sh [POINTS]        (default 20 000 000 for the LAS runs)
# Figures are medians of 3 runs after a warm-up, on a warm page cache. The LAZ runs use the large
# inputs in ../shared/bench, with all cores and pinned to one core (one decoding worker), next to
# an uncompressed twin of the same size.
set -euo pipefail
cd "$(dirname "$0")/.."
points=${1:-20000000}
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCLOUDTHIN_TESTS=OFF >/dev/null
cmake --build build-bench --target cloudthin gen_las las_twin >/dev/null
work=$(mktemp -d /tmp/cloudthin-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
tool=build-bench/cloudthin

# median wall seconds and peak RSS (MiB) of 3 runs of a command, after one warm-up run
measure() {
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -n 1
  done | sort -n | sed -n 2p | awk '{ printf "%7.3f s %8.1f MiB", $1, $2 / 1024 }'
}
row() { printf '%-44s %s\n' "$1" "$(measure "${@:2}")"; }

echo "== LAS input, $points points (LAS 1.2, format 1)"
build-bench/gen_las "$work/in.las" "$points" 2 1
ls -l "$work/in.las" | awk '{ printf "input size %.1f MiB\n", $5 / 1048576 }'
row "cp of the input" cp "$work/in.las" "$work/copy.las"
row "LAS -> binary PCD" "$tool" "$work/in.las" "$work/out.pcd"
row "LAS -> ascii PCD" "$tool" "$work/in.las" "$work/out.pcd" --format ascii
rm -f "$work/copy.las" "$work/in.las"

shared=../shared/bench
if [ -d "$shared" ]; then
  for name in b12_p1_5M b12_p3_5M b14_p6_5M; do
    laz="$shared/$name.laz"
    [ -f "$laz" ] || continue
    echo "== $name.laz"
    build-bench/las_twin "$laz" "$work/twin.las"
    row "LAZ -> binary PCD, all cores" "$tool" "$laz" "$work/out.pcd"
    row "LAZ -> binary PCD, one core" taskset -c 0 "$tool" "$laz" "$work/out.pcd"
    row "LAZ -> ascii PCD, all cores" "$tool" "$laz" "$work/out.pcd" --format ascii
    row "LAZ -> ascii PCD, one core" taskset -c 0 "$tool" "$laz" "$work/out.pcd" --format ascii
    row "LAS twin -> binary PCD" "$tool" "$work/twin.las" "$work/out.pcd"
    row "cp of the LAS twin" cp "$work/twin.las" "$work/copy.las"
    rm -f "$work/twin.las" "$work/copy.las"
  done
else
  echo "(../shared/bench not found: LAZ figures skipped)"
fi
