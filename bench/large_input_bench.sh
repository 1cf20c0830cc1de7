#!/usr/bin/env bash
# Wall time and peak RSS of cloudthin on large inputs, every thinning mode, both PCD formats,
# optionally under a virtual memory limit and with the bytes written to temporary files.
#
#   bench/large_input_bench.sh [options] [DIR]
#
# Example:
#   bench/large_input_bench.sh -l 1048576 -i las,laz -m voxel:0.05,voxel:1 -f binary   # under a 1 GiB limit
#
# DIR (or $BENCH_DIR, default /work/bench-data; never inside the repository) holds the inputs,
# made on first use and reused afterwards:
#   las_N.las        gen_las, LAS 1.2 point format 1, N points (100 M: 2.8 GB)
#   laz_p1_N.laz     tile_laz of ../shared/bench/b12_p1_5M.laz (50 000-point chunks), whole copies
#   laz_c5M_N.laz    gen_las point format 0 -> encode_laz with 5 000 000-point chunks -> tile_laz
# The LAZ inputs hold N rounded up to whole copies of their 5 M-point (or smaller) source. Each
# tiled file is checked against its source with check_tiles when it is made.
#
# Options:
#   -n, --points N        points of each input (default $POINTS or 100000000)
#   -k, --repeat K        runs per case; the line shows the median wall time and the largest
#                         peak RSS (default 1)
#   -i, --inputs LIST     comma list of las, laz, laz5m (default all three)
#   -m, --modes LIST      comma list of none or MODE:PARAM (default none,uniform:10,random:0.1,
#                         random:1000000,voxel:1,voxel:0.2,voxel:0.05)
#   -f, --formats LIST    comma list of binary, ascii (default both)
#   -s, --skip GLOB       skip cases whose "input/mode/format" matches, e.g. 'las/*/ascii'
#                         (repeatable)
#   -b, --binary PATH     the cloudthin to time (default ./build/cloudthin)
#   -N, --nice N          run the timed commands at this niceness (default 0)
#   -t, --timeout SECS    give up a run after SECS seconds (shown as "timeout")
#   -l, --limit KIB       run every cloudthin command under `ulimit -v KIB` (virtual memory, set
#                         in a shell that then execs cloudthin, so the time and RSS are still
#                         cloudthin's own; default no limit; cp is never limited)
#   -w, --temp-bytes      after the timed runs of a case, run the same command once more, untimed,
#                         under strace (installed from the Debian package strace when missing)
#                         and count the bytes cloudthin wrote to its temporary files: the sum of
#                         what its successful pwrite64 calls returned (pwrite64 is used only for
#                         the spill files; the PCD output goes through write/writev)
#   --no-cp               skip the cp reference
#
# Output: a header of comment lines (binary, commit, points, repetitions, niceness, memory
# limit, the inputs, the cp time), then one line per case: input, mode, format, wall seconds,
# peak RSS MiB, output points, tmp_MiB (MiB written to temporary files, from the traced run of
# -w; "-" without -w, "timeout" or "failed(STATUS)" when the traced run did not finish), with
# -w also tmp_B/pt (those bytes per input point, the count cloudthin reports as read, one
# decimal), and a ratio for the targets: LAS -> binary PCD against cp of the LAS (cp is run
# once per repetition, to a file in DIR that is removed again); LAZ -> binary PCD against the
# reference decompressor's full decompression of b12_p1_5M.laz (1.92 s for 5 M points, from
# ../shared/bench/README.md, scaled by point count: that decoder cannot be run here, so the
# ratio is only as good as that machine's figure). Outputs are deleted after every run.
# Tools (gen_las, tile_laz, encode_laz, check_tiles) are built into ./build when missing.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

points=${POINTS:-100000000}
repeat=1
inputs=las,laz,laz5m
modes=none,uniform:10,random:0.1,random:1000000,voxel:1,voxel:0.2,voxel:0.05
formats=binary,ascii
skips=()
binary=./build/cloudthin
niceness=0
timeout_secs=
limit=
temp_bytes=
run_cp=1
dir=${BENCH_DIR:-/work/bench-data}
while [ $# -gt 0 ]; do
  case $1 in
    -n|--points) points=$2; shift ;;
    -k|--repeat) repeat=$2; shift ;;
    -i|--inputs) inputs=$2; shift ;;
    -m|--modes) modes=$2; shift ;;
    -f|--formats) formats=$2; shift ;;
    -s|--skip) skips+=("$2"); shift ;;
    -b|--binary) binary=$2; shift ;;
    -N|--nice) niceness=$2; shift ;;
    -t|--timeout) timeout_secs=$2; shift ;;
    -l|--limit) limit=$2; shift ;;
    -w|--temp-bytes) temp_bytes=1 ;;
    --no-cp) run_cp= ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
    *) dir=$1 ;;
  esac
  shift
done

mkdir -p "$dir"
dir=$(cd "$dir" && pwd -P)
case "$dir/" in
  "$(pwd -P)"/*) echo "the bench inputs must not live inside the repository: $dir" >&2; exit 2 ;;
esac
shared=$(cd "$repo/.." && pwd)/shared/bench
source_laz=$shared/b12_p1_5M.laz
reference_seconds_per_point=$(awk 'BEGIN { printf "%.12g", 1.92 / 5000000 }')
chunk_points=5000000

if [ ! -x /usr/bin/time ]; then
  echo "installing /usr/bin/time (Debian package time)" >&2
  apt-get install -y time >/dev/null
fi
if [ -n "$temp_bytes" ] && ! command -v strace >/dev/null; then
  echo "installing strace (Debian package strace)" >&2
  apt-get install -y strace >/dev/null
fi
[ -x "$binary" ] || { echo "no cloudthin at $binary: build it first" >&2; exit 2; }
tools=(gen_las tile_laz encode_laz check_tiles)
for tool in "${tools[@]}"; do
  if [ ! -x "build/$tool" ]; then
    cmake --build build -j2 --target "${tools[@]}" >/dev/null
    break
  fi
done

# ---- inputs -------------------------------------------------------------------------------
copies_for() { echo $(( ($1 + $2 - 1) / $2 )); } # points, points per copy

make_las() {
  las=$dir/las_$points.las
  [ -s "$las" ] && return
  echo "making $las" >&2
  nice -n 19 build/gen_las "$las.tmp" "$points" 2 1 && mv "$las.tmp" "$las"
}

make_laz() {
  local source_points=5000000 copies
  copies=$(copies_for "$points" "$source_points")
  laz=$dir/laz_p1_$((copies * source_points)).laz
  [ -s "$laz" ] && return
  echo "making $laz ($copies copies of $(basename "$source_laz"))" >&2
  nice -n 19 build/tile_laz "$source_laz" "$laz.tmp" "$copies"
  nice -n 19 build/check_tiles "$source_laz" "$laz.tmp" 8 | tail -n 1 >&2
  mv "$laz.tmp" "$laz"
}

make_laz5m() {
  local base copies
  base=$(( points < chunk_points ? points : chunk_points ))
  copies=$(copies_for "$points" "$base")
  laz5m=$dir/laz_c5M_$((copies * base)).laz
  [ -s "$laz5m" ] && return
  local tile=$dir/laz_c5M_tile_$base.laz
  if [ ! -s "$tile" ]; then
    echo "making $tile (one chunk of $base points)" >&2
    nice -n 19 build/gen_las "$dir/p0_$base.las" "$base" 2 0
    nice -n 19 build/encode_laz "$dir/p0_$base.las" "$tile.tmp" "$chunk_points"
    rm -f "$dir/p0_$base.las"
    mv "$tile.tmp" "$tile"
  fi
  echo "making $laz5m ($copies copies)" >&2
  nice -n 19 build/tile_laz "$tile" "$laz5m.tmp" "$copies"
  nice -n 19 build/check_tiles "$tile" "$laz5m.tmp" 2 | tail -n 1 >&2
  mv "$laz5m.tmp" "$laz5m"
}

declare -A input_file
for name in ${inputs//,/ }; do
  case $name in
    las) make_las; input_file[las]=$las ;;
    laz) make_laz; input_file[laz]=$laz ;;
    laz5m) make_laz5m; input_file[laz5m]=$laz5m ;;
    *) echo "unknown input $name" >&2; exit 2 ;;
  esac
done

# ---- measuring ----------------------------------------------------------------------------
out=$dir/bench_out.pcd
log=$dir/bench_run.log
times=$dir/bench_time.txt
trace=$dir/bench_trace.txt
trap 'rm -f "$out" "$dir/bench_cp.las" "$log" "$times" "$trace"' EXIT

# The prefix that puts a cloudthin command under the memory limit (empty without -l); the shell
# execs the command, so the process that is timed and measured is cloudthin itself.
limited=()
# shellcheck disable=SC2016 # $1 and $@ belong to the inner shell
[ -n "$limit" ] && limited=(bash -c 'ulimit -v "$1" && shift && exec "$@"' _ "$limit")

# Runs a command once under /usr/bin/time; sets wall, rss (KiB) and status.
timed_run() {
  local prefix=()
  [ -n "$timeout_secs" ] && prefix=(timeout "$timeout_secs")
  status=0
  /usr/bin/time -o "$times" -f "%e %M" "${prefix[@]}" nice -n "$niceness" "$@" >"$log" 2>&1 ||
    status=$?
  read -r wall rss < <(tail -n 1 "$times")
}

# Runs a command once, untimed, under strace; sets tmp_bytes (the sum of what the successful
# pwrite64 calls returned) and status.
traced_run() {
  local prefix=()
  [ -n "$timeout_secs" ] && prefix=(timeout "$timeout_secs")
  status=0
  "${prefix[@]}" nice -n "$niceness" \
    strace -f -qq -e trace=pwrite64 -e signal=none -o "$trace" "$@" >"$log" 2>&1 || status=$?
  # A line ends in ") = N" when the call returned N, whether it was printed whole or as the
  # "<... pwrite64 resumed>" half of a call another thread interrupted; failures end in an errno.
  tmp_bytes=$(awk 'match($0, /\) = [0-9]+$/) { s += substr($0, RSTART + 4) } END { printf "%.0f", s }' \
    "$trace")
  rm -f "$trace"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

cp_seconds=
if [ -n "$run_cp" ] && [ -n "${input_file[las]:-}" ]; then
  walls=()
  for _ in $(seq "$repeat"); do
    timed_run cp "${input_file[las]}" "$dir/bench_cp.las"
    rm -f "$dir/bench_cp.las"
    walls+=("$wall")
  done
  cp_seconds=$(printf '%s\n' "${walls[@]}" | median)
fi

printf '# cloudthin %s (%s), %s points requested, median of %s, nice %s, %s%s\n' "$binary" \
  "$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?')" "$points" "$repeat" "$niceness" \
  "$([ -n "$limit" ] && echo "ulimit -v $limit KiB" || echo "no memory limit")" \
  "$([ -n "$temp_bytes" ] && echo ", temporary bytes from an extra traced run")"
for name in ${inputs//,/ }; do
  printf '# %-6s %s (%s bytes)\n' "$name" "${input_file[$name]}" "$(stat -c %s "${input_file[$name]}")"
done
[ -n "$cp_seconds" ] && printf '# cp of the LAS: %.2f s\n' "$cp_seconds"
if [ -n "$temp_bytes" ]; then
  printf '%-6s %-16s %-7s %9s %9s %11s %9s %8s  %s\n' input mode format wall_s rss_MiB points \
    tmp_MiB tmp_B/pt ratio
else
  printf '%-6s %-16s %-7s %9s %9s %11s %9s  %s\n' input mode format wall_s rss_MiB points tmp_MiB \
    ratio
fi

for name in ${inputs//,/ }; do
  file=${input_file[$name]}
  for mode_case in ${modes//,/ }; do
    mode_args=()
    [ "$mode_case" != none ] && mode_args=(--sample-mode "${mode_case%%:*}" --sample-param "${mode_case#*:}")
    for format in ${formats//,/ }; do
      skipped=
      for glob in "${skips[@]+"${skips[@]}"}"; do
        # shellcheck disable=SC2053 # the skip pattern is a glob on purpose
        [[ "$name/$mode_case/$format" == $glob ]] && skipped=1
      done
      [ -n "$skipped" ] && continue
      walls=() peak=0 result=ok kept='' read_points=
      command=("${limited[@]+"${limited[@]}"}" "$binary" "$file" "$out" --format "$format"
        "${mode_args[@]+"${mode_args[@]}"}")
      for _ in $(seq "$repeat"); do
        timed_run "${command[@]}"
        rm -f "$out"
        if [ "$status" -ne 0 ]; then
          result=$([ "$status" -eq 124 ] && echo timeout || echo "failed($status)")
          break
        fi
        walls+=("$wall")
        [ "$rss" -gt "$peak" ] && peak=$rss
        kept=$(sed -n 's/.*抽稀后点数: \([0-9]*\).*/\1/p; s/^原始点数: \([0-9]*\)$/\1/p' "$log" |
          tail -n 1)
        read_points=$(sed -n 's/^原始点数: \([0-9]*\)$/\1/p' "$log" | tail -n 1)
      done
      if [ "$result" != ok ]; then
        printf '%-6s %-16s %-7s %s\n' "$name" "$mode_case" "$format" "$result"
        continue
      fi
      w=$(printf '%s\n' "${walls[@]}" | median)
      tmp_column=-
      if [ -n "$temp_bytes" ]; then
        traced_run "${command[@]}"
        rm -f "$out"
        tmp_column="$([ "$status" -eq 124 ] && echo timeout || echo "failed($status)") -"
        if [ "$status" -eq 0 ]; then
          tmp_column=$(awk -v b="$tmp_bytes" -v n="$read_points" \
            'BEGIN { printf "%9.1f %8s", b / 1048576, (n > 0 ? sprintf("%.1f", b / n) : "-") }')
        fi
      fi
      ratio=
      if [ "$format" = binary ] && [ "$mode_case" = none ]; then
        if [ "$name" = las ] && [ -n "$cp_seconds" ]; then
          ratio=$(awk -v w="$w" -v c="$cp_seconds" 'BEGIN { printf "%.2f x cp", w / c }')
        elif [ "$name" != las ]; then
          ratio=$(awk -v w="$w" -v n="$kept" -v s="$reference_seconds_per_point" \
            'BEGIN { printf "%.2f x reference full decompression (scaled)", w / (n * s) }')
        fi
      fi
      read -r tmp_mib tmp_per_point <<<"$tmp_column"
      if [ -n "$temp_bytes" ]; then
        printf '%-6s %-16s %-7s %9.2f %9.1f %11s %9s %8s  %s\n' "$name" "$mode_case" "$format" "$w" \
          "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$kept" "$tmp_mib" "$tmp_per_point" "$ratio"
      else
        printf '%-6s %-16s %-7s %9.2f %9.1f %11s %9s  %s\n' "$name" "$mode_case" "$format" "$w" \
          "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$kept" "$tmp_mib" "$ratio"
      fi
    done
  done
done
