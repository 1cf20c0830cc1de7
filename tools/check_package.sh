#!/usr/bin/env bash
# Builds the Debian package into build-package/ from the Release build in build/ (configured by
# the release preset, so what tools/run_tests.sh built there is not built again), unpacks it
# with dpkg-deb and checks what it holds: the program, which converts the sample from the
# unpacked tree, both manual pages carrying the package's version, the bash completion and the
# licence. It also configures build-package/ without GoogleTest, which must leave the tests off
# and the tool alone to build: the package holds nothing the tests add.
set -euo pipefail
cd "$(dirname "$0")/.."
CLOUDTHIN_PACKAGE_DEPS=1 bash tools/install_deps.sh
fail() {
  echo "package check: $*" >&2
  exit 1
}

build=build-package
rm -rf "$build"
configure_log=$(cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCLOUDTHIN_WERROR=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
echo "$configure_log"
grep -q "GoogleTest not found: the tests are off" <<<"$configure_log" ||
  fail "configuring without GoogleTest did not say that the tests are off"
# Everything the tool alone would build there, none of it a test; build/ compiles the same
# sources with the same flags, so the package is made from there.
ninja -C "$build" -t targets all | grep -q "cloudthin_tests" &&
  fail "configured without GoogleTest, the build still has tests"
cmake --preset release >/dev/null
cmake --build build -j "$(nproc)" --target cloudthin
cpack -G DEB --config build/CPackConfig.cmake -B "$build"

shopt -s nullglob
debs=("$build"/cloudthin_*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one cloudthin_*.deb in $build, found ${#debs[@]}"
deb=${debs[0]}
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
version=$(dpkg-deb --field "$deb" Version)
[ -n "$(dpkg-deb --field "$deb" Depends)" ] || fail "$deb declares no dependencies"

root=$build/unpacked
dpkg-deb -x "$deb" "$root"
for file in usr/bin/cloudthin usr/share/man/man1/cloudthin.1 \
  usr/share/man/zh_CN/man1/cloudthin.1 usr/share/bash-completion/completions/cloudthin \
  usr/share/doc/cloudthin/LICENSE usr/share/doc/cloudthin/CHANGELOG.md; do
  [ -f "$root/$file" ] || fail "$deb lacks /$file"
done
[ -x "$root/usr/bin/cloudthin" ] || fail "/usr/bin/cloudthin is not executable"

# The manual pages carry the package's version and format without a warning.
for page in "$root"/usr/share/man/man1/cloudthin.1 "$root"/usr/share/man/zh_CN/man1/cloudthin.1; do
  grep -q "^\.TH CLOUDTHIN 1 .* \"cloudthin $version\" " "$page" ||
    fail "$page does not carry version $version"
  # Every warning but the line breaks, which groff cannot find in Chinese text without spaces.
  warnings=$(groff -k -man -Tutf8 -ww -Wbreak -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$page formats with warnings: $warnings"
done
bash tools/check_completion.sh "$root/usr/share/bash-completion/completions/cloudthin"

# The program from the package converts the sample: the reports, then a binary PCD of its
# 1000 points, 12 bytes each after the header.
out=$build/sample.pcd
reports=$("$root/usr/bin/cloudthin" data/sample.laz "$out" 2>/dev/null) ||
  fail "the packaged program failed on data/sample.laz"
expected_reports="读取: data/sample.laz
原始点数: 1000
未启用抽稀
写入: $out (format=binary)
完成"
[ "$reports" = "$expected_reports" ] || fail "unexpected reports: $reports"
header_size=$(head -n 11 "$out" | wc -c)
[ "$(sed -n 10p "$out")" = "POINTS 1000" ] || fail "$out does not hold 1000 points"
[ "$(stat -c %s "$out")" -eq $((header_size + 12 * 1000)) ] || fail "$out has the wrong size"
"$root/usr/bin/cloudthin" --help >/dev/null || fail "the packaged program's --help failed"
echo "package check: $deb ($version) holds what it should"
