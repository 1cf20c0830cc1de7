#!/usr/bin/env bash
# Builds and runs every test: a Release build with warnings as errors, then the same tests
# under the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCLOUDTHIN_WERROR=ON -DCLOUDTHIN_TESTS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLOUDTHIN_WERROR=ON \
  -DCLOUDTHIN_SANITIZE=ON -DCLOUDTHIN_TESTS=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"
