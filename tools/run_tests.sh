#!/usr/bin/env bash
# Builds and runs every test: a Release build with warnings as errors, which also compiles the
# benchmarks and the tools that make their inputs; the same tests under the address and
# undefined-behaviour sanitizers; then the tests that run threads under the thread sanitizer.
# build/ is configured by the same preset as the README's first command, so a tool built there
# is not built again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh
jobs=$(nproc)

cmake --preset release -DCLOUDTHIN_BENCH=ON
cmake --build build -j "$jobs" --target all cloudthin_tools
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
bash tools/skipped_tests.sh build

cmake --preset sanitize
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"
bash tools/skipped_tests.sh build-asan

cmake --preset tsan
cmake --build build-tsan -j "$jobs" --target cloudthin_tests
ctest --preset tsan -j "$jobs"
bash tools/skipped_tests.sh build-tsan
