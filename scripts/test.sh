#!/usr/bin/env bash
# Sets up, builds and runs every test headless: once as built normally, once with
# AddressSanitizer and UndefinedBehaviorSanitizer; then each fuzz target for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-debian.sh test

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# Tests must not depend on the developer's desktop or sound server.
unset DISPLAY WAYLAND_DISPLAY

run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300
}

echo "== tests =="
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== tests with AddressSanitizer and UndefinedBehaviorSanitizer =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DVELKARO_SANITIZE=ON

echo "== fuzz smoke: each target 20 s =="
JOBS=$jobs scripts/fuzz.sh 20

echo "== Windows build and tests under Wine =="
scripts/test-windows.sh
