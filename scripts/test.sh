#!/usr/bin/env bash
# Sets up, builds and runs every test headless: once as built normally, once with
# AddressSanitizer and UndefinedBehaviorSanitizer, the folder batch's threads once more with
# ThreadSanitizer; then each fuzz target for a short while.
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

echo "== the folder batch's threads under ThreadSanitizer =="
# The batch measures and cuts songs on worker threads wherever the file system and the meter
# allow it: the real ones do, the fakes do not. Only the programs and tests that run a batch are
# built, so this stays a matter of minutes.
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKARO_SANITIZE_THREADS=ON
cmake --build build-tsan -j"$jobs" \
  --target posix_tests window_tests cli_tests velkaro_trim_tests velkaro-trim
build-tsan/tests/posix/posix_tests --gtest_filter='FolderBatchTest.*'
build-tsan/tests/window/window_tests
build-tsan/tests/cli/cli_tests
# Runs velkaro-trim as a process, on batches of songs as in the window; a report fails the run.
build-tsan/tests/cli/velkaro_trim_tests
# A folder of good and bad songs, many more than workers, as a user would give it. Songs that
# are no MP3 make the exit status 1; a report from the sanitizer makes it 66.
tsan_songs=$(mktemp -d)
trap 'rm -rf "$tsan_songs"' EXIT
for copy in 1 2 3 4 5 6; do
  for song in tests/fixtures/*.mp3; do cp "$song" "$tsan_songs/$copy-$(basename "$song")"; done
done
status=0
build-tsan/cli/velkaro-trim --head 0.2 --tail 0.2 "$tsan_songs" >/dev/null \
  2>"$tsan_songs/errors.txt" || status=$?
if ((status > 1)) || grep -q ThreadSanitizer "$tsan_songs/errors.txt"; then
  cat "$tsan_songs/errors.txt"
  echo "velkaro-trim over a folder failed under ThreadSanitizer (status $status)"
  exit 1
fi
echo "velkaro-trim over a folder under ThreadSanitizer:" \
  "$(find "$tsan_songs/剪辑后的文件" -name '*.mp3' | wc -l) of $(find "$tsan_songs" -maxdepth 1 -name '*.mp3' | wc -l) songs cut"

echo "== fuzz smoke: each target 20 s =="
JOBS=$jobs scripts/fuzz.sh 20

echo "== Windows build and tests under Wine =="
scripts/test-windows.sh
