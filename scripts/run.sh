#!/usr/bin/env bash
# Sets up, builds and starts Velkaro.
set -euo pipefail
cd "$(dirname "$0")/.."

# Xvfb is installed only where there is no display to start Velkaro on.
headless=0
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  headless=1
fi
purposes=(run)
((headless)) && purposes+=(headless)
scripts/setup-debian.sh "${purposes[@]}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKARO_BUILD_TESTS=OFF
cmake --build build -j"$(nproc)"

if ((headless)); then
  echo "run: no display found; starting Velkaro inside a virtual X server (Xvfb)"
  exec xvfb-run -a -s "-screen 0 1024x768x24" build/app/velkaro
fi
exec build/app/velkaro
