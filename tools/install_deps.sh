#!/usr/bin/env bash
# Installs the build tools and libraries the project needs when they are missing (Debian).
set -euo pipefail
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v g++ >/dev/null || missing+=(g++)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
if [ "${CLOUDTHIN_FUZZ_DEPS:-}" = 1 ]; then
  command -v clang++ >/dev/null || missing+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    missing+=(libclang-rt-14-dev)
fi
# The format check runs one clang-format version, so that its verdict does not change with the
# machine: the one Debian 12 ships.
if [ "${CLOUDTHIN_FORMAT_DEPS:-}" = 1 ]; then
  command -v clang-format-14 >/dev/null || missing+=(clang-format-14)
fi
if [ "${CLOUDTHIN_PACKAGE_DEPS:-}" = 1 ]; then
  command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
  command -v groff >/dev/null || missing+=(groff-base)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
