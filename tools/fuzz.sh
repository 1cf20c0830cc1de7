#!/usr/bin/env bash
# Runs each libFuzzer target for SECONDS (default 60), seeded from the shared test corpus
# (whole files for the reader, their first chunks for the chunk decoders).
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
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCLOUDTHIN_FUZZ=ON -DCLOUDTHIN_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"
mkdir -p build-fuzz/crashes
run_target() {
  local target=$1 max_len=$2; shift 2
  mkdir -p "build-fuzz/corpus/$target"
  echo "fuzzing $target for ${seconds}s"
  "build-fuzz/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/crashes/ \
    "build-fuzz/corpus/$target" "$@" 2>&1 | tail -n 12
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
