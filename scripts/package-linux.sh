#!/usr/bin/env bash
# Builds Velkaro in Release and makes its Debian package; prints the package's path.
# Install it with: sudo apt install ./velkaro_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-debian.sh package-linux >&2

build=build-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKARO_BUILD_TESTS=OFF >&2
cmake --build "$build" -j"$(nproc)" >&2
rm -f "$build"/package/velkaro_*.deb
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/package" >&2

debs=("$build"/package/velkaro_*.deb)
[[ -f "${debs[0]}" ]] || { echo "package-linux: cpack made no package" >&2; exit 1; }
realpath "${debs[0]}"
