#!/usr/bin/env bash
# Runs each libFuzzer target for SECONDS (default 60), seeded from the shared test corpus
# (whole files for the reader, their first chunks for the chunk decoders). The targets run side
# by side, as many at a time as there are cores, each on one core for the whole SECONDS.
#   tools/fuzz.sh [SECONDS]
# New inputs go to build-fuzz/corpus/<target>; crashes to build-fuzz/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shared=../shared
# Without the corpus the reader and chunk targets start from their saved corpus alone. That is
# fine on a developer's machine, but under continuous integration it would pass while fuzzing
# far less than it claims, so there it is an error.
if [ ! -d "$shared/fixtures" ]; then
  case "${CI:-}" in
    "" | 0 | false) echo "($shared/fixtures not found: fuzzing without its seeds)" >&2 ;;
    *) echo "$shared/fixtures not found and CI is set: the fuzz seeds are required" >&2; exit 1 ;;
  esac
fi
CLOUDTHIN_FUZZ_DEPS=1 bash tools/install_deps.sh
# -O1 with line tables: what libFuzzer is usually built with, and quicker to compile than -O2 -g.
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCLOUDTHIN_FUZZ=ON -DCLOUDTHIN_TESTS=OFF \
  >/dev/null
jobs=$(nproc)
cmake --build build-fuzz -j "$jobs"
mkdir -p build-fuzz/crashes build-fuzz/logs
# Starts a target in the background, its output in build-fuzz/logs/<target>.log.
started=()
start_target() {
  local target=$1 max_len=$2; shift 2
  mkdir -p "build-fuzz/corpus/$target"
  echo "fuzzing $target for ${seconds}s"
  "build-fuzz/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/crashes/ \
    "build-fuzz/corpus/$target" "$@" >"build-fuzz/logs/$target.log" 2>&1 &
  started+=("$target:$!")
}
# Waits for the targets started, printing the end of each one's output; fails if any failed.
failed=0
finish_targets() {
  local entry status
  for entry in "${started[@]}"; do
    status=0
    wait "${entry#*:}" || status=$?
    echo "== ${entry%%:*} (exit status $status)"
    tail -n 12 "build-fuzz/logs/${entry%%:*}.log"
    [ "$status" -eq 0 ] || failed=1
  done
  started=()
}
run_target() {
  start_target "$@"
  [ ${#started[@]} -lt "$jobs" ] || finish_targets
}
seeds=()
[ -d "$shared/fixtures" ] && seeds+=("$shared/fixtures")
[ -d "$shared/public/files" ] && seeds+=("$shared/public/files")
chunk_seeds=build-fuzz/seeds/fuzz_chunk
rm -rf "$chunk_seeds"
shopt -s nullglob
build-fuzz/fuzz/chunk_seeds "$chunk_seeds" "$shared"/fixtures/*.laz "$shared"/public/files/*
run_target fuzz_reader 131072 "${seeds[@]}"
run_target fuzz_chunk 65536 "$chunk_seeds"
run_target fuzz_command_line 4096 fuzz/seeds/command_line
finish_targets
[ "$failed" -eq 0 ] || { echo "a fuzz target failed: see build-fuzz/crashes" >&2; exit 1; }
