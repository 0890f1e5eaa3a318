#!/usr/bin/env bash
# Cross-compiles Velkaro for Windows and runs its tests under Wine: headless under Xvfb, in a
# throw-away Wine prefix and home, with a silent sound device.
# Usage: scripts/test-windows.sh [build folder]   (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-debian.sh windows

build=${1:-build-windows}
jobs=$(nproc)

echo "== Windows build (MinGW-w64) =="
cmake -S . -B "$build" -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$jobs"

echo "== Windows tests under Wine =="
scratch=$(mktemp -d)
cleanup() {
  WINEPREFIX="$scratch/prefix" wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

export HOME="$scratch/home"
export WINEPREFIX="$scratch/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would wait for a click.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$HOME" "$WINEPREFIX"
# No sound card on a build machine: ALSA's null device swallows the sound and keeps the clock.
printf 'pcm.!default { type null }\n' >"$HOME/.asoundrc"
unset DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR

xvfb-run -a -s "-screen 0 1024x768x24" bash -s "$build" "$jobs" <<'INNER'
set -euo pipefail
build=$1
jobs=$2
# One Wine server for the prefix's set-up and all the tests rather than one each.
wineserver -p
# wineboot reports the 32-bit half of Wine missing; 64-bit programs need none of it.
wineboot -i >/dev/null 2>&1 || true
# A Wine desktop of its own: Wine places, activates and decorates the windows itself, as
# Windows does, instead of waiting for a window manager that is not there.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
# Wine's own dialogs and message boxes draw Chinese through the fonts linked to their font, which
# end in SimSun; Wine has none, so the CJK font of the system stands in for it. (A FontLink entry
# does not last: Wine writes its default links back when a program starts.)
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v SimSun /d 'Noto Sans CJK SC' /f >/dev/null 2>&1
# The desktop is read when Wine's session starts: start it again.
wineserver -k
wineserver -w
wineserver -p
# The first program of a session waits for Wine's desktop and services to come up; the tests'
# listing has a few seconds only.
wine cmd /c exit >/dev/null 2>&1 || true
status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300 || status=$?
wineserver -k || true
exit "$status"
INNER
