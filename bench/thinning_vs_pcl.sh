#!/usr/bin/env bash
# Whole-process voxel thinning of one synthetic tile: cloudthin (LAS in, binary PCD out) next to
# pcl_voxel_grid (binary PCD in, its default output) on the same points.
#   bench/thinning_vs_pcl.sh [POINTS] [CLOUDTHIN]    (defaults: 20 000 000, build-bench/cloudthin)
# Figures are the fastest of 3 runs after a warm-up, on a warm page cache; pcl_voxel_grid comes
# from the pcl-tools package.
#
# pcl_voxel_grid numbers its voxels with a 32-bit index: when the grid over the cloud's bounding
# box has more than 2^31 - 1 voxels it does not thin at all and writes the input unchanged, so
# its time is that of a copy. A voxel size is compared only where pcl_voxel_grid really thins:
# the script skips it when the grid is that large (counted from the tile's bounds) and refuses
# the comparison when pcl_voxel_grid's output holds as many points as its input. Both output
# counts are printed for every size.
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

# The tile's bounds from its LAS header (max x, min x, max y, min y, max z, min z at byte 179).
read -r max_x min_x max_y min_y max_z min_z <<<"$(od -A n -t f8 -j 179 -N 48 -v "$work/tile.las" | tr '\n' ' ')"

# Voxels of edge $1 in the grid over the bounding box: (floor(extent / size) + 1) per axis.
grid_voxels() {
  awk -v s="$1" -v ax="$max_x" -v ix="$min_x" -v ay="$max_y" -v iy="$min_y" -v az="$max_z" \
    -v iz="$min_z" 'BEGIN { printf "%.0f\n", (int((ax - ix) / s) + 1) * (int((ay - iy) / s) + 1) * (int((az - iz) / s) + 1) }'
}

# The POINTS count of a PCD header.
pcd_points() { grep -a -m 1 '^POINTS ' "$1" | cut -d ' ' -f 2; }

# fastest wall seconds, its user + system seconds and peak RSS (MiB) of 3 runs, after a warm-up
measure() {
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -n 1
  done | sort -n | head -n 1
}

row() { # name, measurement, output points
  local wall user sys peak
  read -r wall user sys peak <<<"$2"
  printf '%-28s %10.2f %10.2f %10.0f %12s\n' "$1" "$wall" "$(echo "$user + $sys" | bc)" \
    "$(echo "$peak / 1024" | bc)" "$3"
}

echo "input points: $points"
printf '%-28s %10s %10s %10s %12s\n' "" "wall s" "cpu s" "peak MiB" "points out"
for size in 1 0.05; do
  ours=$(measure "$tool" "$work/tile.las" "$work/ours.pcd" --sample-mode voxel --sample-param "$size")
  row "cloudthin voxel $size" "$ours" "$(pcd_points "$work/ours.pcd")"
  voxels=$(grid_voxels "$size")
  if [ "$(echo "$voxels > 2147483647" | bc)" = 1 ]; then
    echo "pcl_voxel_grid $size: skipped, its grid would have $voxels voxels (more than 2^31 - 1): it would copy the cloud unthinned"
    continue
  fi
  theirs=$(measure pcl_voxel_grid "$work/tile.pcd" "$work/pcl.pcd" -leaf "$size,$size,$size")
  their_points=$(pcd_points "$work/pcl.pcd")
  row "pcl_voxel_grid $size" "$theirs" "$their_points"
  if [ "$their_points" = "$(pcd_points "$work/tile.pcd")" ]; then
    echo "pcl_voxel_grid $size: not compared, its output holds every input point (it did not thin)"
    continue
  fi
  read -r our_wall _ <<<"$ours"
  read -r their_wall _ <<<"$theirs"
  printf '%-28s %10.2f\n' "ratio (wall)" "$(echo "scale=3; $our_wall / $their_wall" | bc)"
done
