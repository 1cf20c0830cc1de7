#!/usr/bin/env bash
# Wall time and peak RSS of cloudthin against point count, for the main thinning modes, binary
# PCD output, LAS and optionally LAZ input: a data file and a two-panel log-log plot per input.
#
#   bench/plot_scaling.sh [options] [DIR]
#
# Example:
#   taskset -c 4-7 bench/plot_scaling.sh -k 3                  # 1 M to 100 M points, 3 runs each
#   bench/plot_scaling.sh -n 100000,300000,1000000 -o /tmp/s   # a quick check of the script
#   taskset -c 4-7 bench/plot_scaling.sh -k 3 -i las,laz       # the LAZ plot as well
#   bench/plot_scaling.sh --plot-only                          # redraw the PNGs from the TSV
#
# DIR (or $BENCH_DIR, default /work/bench-data; never inside the repository) holds the inputs,
# made on first use and reused afterwards:
#   las_N.las      gen_las, LAS 1.2 point format 1, 28 bytes a point (100 M: 2.8 GB, the same
#                  file as large_input_bench.sh uses)
#   laz_p0_N.laz   gen_las point format 0 -> encode_laz with 50 000-point chunks (100 M: 0.23 GB)
#
# Options:
#   -n, --points LIST     comma list of point counts (default $POINTS_LIST or
#                         1000000,3000000,10000000,30000000,100000000)
#   -m, --modes LIST      comma list of none or MODE:PARAM (default none,uniform:10,random:0.1,
#                         voxel:1,voxel:0.05)
#   -i, --inputs LIST     comma list of las, laz (default las)
#   -k, --repeat K        runs per case; the row holds the median wall time and the largest peak
#                         RSS (default 1)
#   -b, --binary PATH     the cloudthin to time (default ./build/cloudthin)
#   -o, --out PREFIX      write PREFIX.tsv, PREFIX.png for LAS and PREFIX_laz.png for LAZ
#                         (default bench/scaling)
#   --plot-only           skip the runs and draw the PNGs from an existing PREFIX.tsv
#
# The TSV starts with comment lines (commit, machine, cores, date), then one row per case:
# input, points, mode, wall_s (from the shell's clock, 1 ms steps), time_e_s (%e of
# /usr/bin/time, 10 ms steps), rss_KiB (%M), points_out. Each PNG has two panels, wall time and
# peak RSS against input points, log-log, one line per mode. Outputs are deleted after every run.
# gnuplot (Debian package gnuplot-nox) is needed only to draw; without it the TSV is still
# written and the script says how to install it.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

points_list=${POINTS_LIST:-1000000,3000000,10000000,30000000,100000000}
modes=none,uniform:10,random:0.1,voxel:1,voxel:0.05
inputs=las
repeat=1
binary=./build/cloudthin
prefix=bench/scaling
plot_only=
dir=${BENCH_DIR:-/work/bench-data}
while [ $# -gt 0 ]; do
  case $1 in
    -n|--points) points_list=$2; shift ;;
    -m|--modes) modes=$2; shift ;;
    -i|--inputs) inputs=$2; shift ;;
    -k|--repeat) repeat=$2; shift ;;
    -b|--binary) binary=$2; shift ;;
    -o|--out) prefix=$2; shift ;;
    --plot-only) plot_only=1 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
    *) dir=$1 ;;
  esac
  shift
done
tsv=$prefix.tsv

# ---- plotting -----------------------------------------------------------------------------
png_for() { [ "$1" = las ] && echo "$prefix.png" || echo "${prefix}_$1.png"; }

# Draws the plot of one input (las, laz). One line per mode, in the order the modes first appear
# in the TSV; rows are sorted by points within a mode so that the lines run left to right
# whatever order the runs were made in.
plot() {
  local input=$1 png
  png=$(png_for "$input")
  if ! command -v gnuplot >/dev/null; then
    echo "gnuplot not found: install it with 'apt-get install gnuplot-nox', then run" >&2
    echo "  $0 --plot-only -o $prefix" >&2
    return 1
  fi
  local data mode_order
  data=$(mktemp)
  mode_order=$(awk -F '\t' -v i="$input" '$1 == i && !seen[$3]++ { printf "%s ", $3 }' "$tsv")
  # gnuplot reads one block per mode (two blank lines between blocks) and draws each with index.
  for mode in $mode_order; do
    awk -F '\t' -v i="$input" -v m="$mode" '$1 == i && $3 == m' "$tsv" | sort -t "$(printf '\t')" -k2,2n
    printf '\n\n'
  done >"$data"
  local machine
  machine=$(sed -n 's/^# machine: //p' "$tsv" | head -n 1)
  gnuplot <<EOF
set terminal pngcairo size 800,1000 font "DejaVu Sans,12" noenhanced
set output "$png"
set datafile separator "\t"
modes = "$mode_order"
# Dark colours that stay apart on white; lines also differ in dash and point type.
colours = "#000000 #1b9e77 #7570b3 #d95f02 #e7298a #66a61e #a6761d"
set multiplot layout 2,1 title "cloudthin, ${input^^} input, binary PCD output\n$machine"
set logscale xy
# The x axis spans the counts measured, with a little room so end points clear the border.
set autoscale xfix
set offsets graph 0.04, graph 0.04, 0, 0
set grid xtics ytics mxtics mytics lc rgb "#dddddd"
set key top left box opaque
set xlabel "input points"
set format x "%.0s%c"
set ylabel "wall time (s)"
set format y "%g"
plot for [i=1:words(modes)] "$data" index (i-1) using 2:4 \\
  with linespoints lw 2 pt (i+3) ps 1.3 dt i lc rgb word(colours, (i-1)%7+1) title word(modes, i)
set ylabel "peak RSS (MiB)"
plot for [i=1:words(modes)] "$data" index (i-1) using 2:(\$6/1024) \\
  with linespoints lw 2 pt (i+3) ps 1.3 dt i lc rgb word(colours, (i-1)%7+1) title word(modes, i)
unset multiplot
EOF
  rm -f "$data"
  echo "wrote $png" >&2
}

plot_all() {
  local input
  awk -F '\t' '!/^#/ && $1 != "input" && !seen[$1]++ { print $1 }' "$tsv" |
    while read -r input; do plot "$input"; done
}

if [ -n "$plot_only" ]; then
  [ -s "$tsv" ] || { echo "no data file $tsv" >&2; exit 2; }
  plot_all
  exit
fi

# ---- inputs -------------------------------------------------------------------------------
mkdir -p "$dir"
dir=$(cd "$dir" && pwd -P)
case "$dir/" in
  "$(pwd -P)"/*) echo "the bench inputs must not live inside the repository: $dir" >&2; exit 2 ;;
esac
if [ ! -x /usr/bin/time ]; then
  echo "installing /usr/bin/time (Debian package time)" >&2
  apt-get install -y time >/dev/null
fi
[ -x "$binary" ] || { echo "no cloudthin at $binary: build it first" >&2; exit 2; }
for tool in gen_las encode_laz; do
  [ -x "build/$tool" ] || cmake --build build -j2 --target gen_las encode_laz >/dev/null
done

input_file() { # input, points
  case $1 in
    las) echo "$dir/las_$2.las" ;;
    laz) echo "$dir/laz_p0_$2.laz" ;;
    *) echo "unknown input $1" >&2; exit 2 ;;
  esac
}

for input in ${inputs//,/ }; do
  for points in ${points_list//,/ }; do
    file=$(input_file "$input" "$points")
    [ -s "$file" ] && continue
    echo "making $file" >&2
    case $input in
      las) build/gen_las "$file.tmp" "$points" 2 1 ;;
      # encode_laz takes point format 0 only; the plain LAS it starts from is not kept.
      laz) build/gen_las "$dir/p0_$points.las" "$points" 2 0
           build/encode_laz "$dir/p0_$points.las" "$file.tmp"
           rm -f "$dir/p0_$points.las" ;;
    esac
    mv "$file.tmp" "$file"
  done
done

# ---- measuring ----------------------------------------------------------------------------
out=$dir/scaling_out.pcd
log=$dir/scaling_run.log
times=$dir/scaling_time.txt
trap 'rm -f "$out" "$log" "$times"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

{
  printf '# cloudthin %s (commit %s), median wall time of %s run(s), largest peak RSS\n' \
    "$binary" "$(git rev-parse --short HEAD 2>/dev/null || echo '?')" "$repeat"
  printf '# machine: %s, %s cores allowed (%s), %s GiB memory\n' \
    "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)" "$(nproc)" \
    "$(taskset -pc $$ 2>/dev/null | sed 's/.*: //' || echo '?')" \
    "$(awk '/^MemTotal/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo)"
  printf '# date: %s\n' "$(date -u '+%Y-%m-%d %H:%M UTC')"
  printf 'input\tpoints\tmode\twall_s\ttime_e_s\trss_KiB\tpoints_out\n'
} >"$tsv"

for input in ${inputs//,/ }; do
  for points in ${points_list//,/ }; do
    file=$(input_file "$input" "$points")
    for mode_case in ${modes//,/ }; do
      mode_args=()
      [ "$mode_case" != none ] && mode_args=(--sample-mode "${mode_case%%:*}" --sample-param "${mode_case#*:}")
      walls=() elapsed=() peak=0 kept=
      for _ in $(seq "$repeat"); do
        # %e has 10 ms steps, too coarse for the small inputs on a log axis, so the shell's clock
        # is read around the same command as well (it adds the start of /usr/bin/time, well
        # under a millisecond).
        start=$EPOCHREALTIME
        /usr/bin/time -o "$times" -f '%e %M' "$binary" "$file" "$out" --format binary \
          "${mode_args[@]+"${mode_args[@]}"}" >"$log" 2>&1 ||
          { echo "failed: $binary $file $mode_case" >&2; cat "$log" >&2; exit 1; }
        end=$EPOCHREALTIME
        rm -f "$out"
        read -r wall rss < <(tail -n 1 "$times")
        walls+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
        elapsed+=("$wall")
        [ "$rss" -gt "$peak" ] && peak=$rss
        # The kept count is on the thinning line; without thinning every point read is kept.
        kept=$(sed -n 's/.*抽稀后点数: \([0-9]*\).*/\1/p; s/^原始点数: \([0-9]*\)$/\1/p' "$log" |
          tail -n 1)
      done
      w=$(printf '%s\n' "${walls[@]}" | median)
      e=$(printf '%s\n' "${elapsed[@]}" | median)
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$input" "$points" "$mode_case" "$w" "$e" "$peak" \
        "$kept" >>"$tsv"
      printf '%s %10s %-12s %8s s %8.1f MiB %11s points out\n' "$input" "$points" "$mode_case" "$w" \
        "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$kept" >&2
    done
  done
done
echo "wrote $tsv" >&2
plot_all
