#!/usr/bin/env bash
# Whole-process voxel thinning of one synthetic tile: cloudthin (LAS in, binary PCD out) next to
# pcl_voxel_grid (binary PCD in, its default output) on the same points.
#   bench/thinning_vs_pcl.sh [POINTS] [CLOUDTHIN]    (defaults: 20 000 000, build-bench/cloudthin)
# Figures are the fastest of 3 runs after a warm-up, on a warm page cache; pcl_voxel_grid comes
# from the pcl-tools package.
set -euo pipefail
cd "$(dirname "$0")/.."
points=${1:-20000000}
tool=${2:-build-bench/cloudthin}
command -v pcl_voxel_grid >/dev/null || { echo "pcl_voxel_grid not found (apt-get install pcl-tools)" >&2; exit 1; }
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCLOUDTHIN_TESTS=OFF \
  -DCLOUDTHIN_BENCH=ON >/dev/null
cmake --build build-bench --target cloudthin thinning_bench >/dev/null
work=$(mktemp -d /tmp/cloudthin-thin-XXXXXX)
trap 'rm -rf "$work"' EXIT
build-bench/bench/thinning_bench --points "$points" --export "$work" --only none >/dev/null

# fastest wall seconds, its user + system seconds and peak RSS (MiB) of 3 runs, after a warm-up
measure() {
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -n 1
  done | sort -n | head -n 1
}

printf '%-28s %10s %10s %10s\n' "" "wall s" "cpu s" "peak MiB"
for size in 1 0.05; do
  ours=$(measure "$tool" "$work/tile.las" "$work/ours.pcd" --sample-mode voxel --sample-param "$size")
  theirs=$(measure pcl_voxel_grid "$work/tile.pcd" "$work/pcl.pcd" -leaf "$size,$size,$size")
  for run in "cloudthin voxel $size:$ours" "pcl_voxel_grid $size:$theirs"; do
    name=${run%%:*}
    read -r wall user sys peak <<<"${run#*:}"
    printf '%-28s %10.2f %10.2f %10.0f\n' "$name" "$wall" "$(echo "$user + $sys" | bc)" \
      "$(echo "$peak / 1024" | bc)"
  done
  read -r our_wall _ <<<"$ours"
  read -r their_wall _ <<<"$theirs"
  printf '%-28s %10.2f\n' "ratio (wall)" "$(echo "scale=3; $our_wall / $their_wall" | bc)"
done
