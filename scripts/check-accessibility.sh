#!/usr/bin/env bash
# Checks what a screen reader hears from Velkaro: starts the program on a virtual X server
# with its own session bus and the AT-SPI accessibility bus, and runs check-accessibility.py
# against it, or another check of that folder: check-menu.py uses the menu from the keyboard.
# Usage: scripts/check-accessibility.sh [PROGRAM [CHECK]]
#        (default: build/app/velkaro check-accessibility.py)
# Exits 77 (a skip for CTest) when Xvfb or the AT-SPI packages are not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../build/app/velkaro}
check=${2:-check-accessibility.py}

skip() {
  echo "SKIP: $* (scripts/setup-debian.sh test installs it)"
  exit 77
}

command -v xvfb-run >/dev/null || skip "xvfb-run is missing: package xvfb"
command -v xauth >/dev/null || skip "xauth is missing: package xauth"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is missing: package dbus"
[[ -x /usr/libexec/at-spi-bus-launcher ]] || skip "the AT-SPI bus is missing: package at-spi2-core"
# pyatspi is Debian's package for Debian's own Python, whatever other python3 comes first.
python=
for candidate in /usr/bin/python3 "$(command -v python3 || true)"; do
  if [[ -x "$candidate" ]] && "$candidate" -c 'import pyatspi' 2>/dev/null; then
    python=$candidate
    break
  fi
done
[[ -n "$python" ]] || skip "pyatspi is missing: package python3-pyatspi"
if [[ $check == check-menu.py ]]; then
  command -v xdotool >/dev/null || skip "xdotool, which presses the keys, is missing: package xdotool"
fi
if [[ ! -x "$program" ]]; then
  echo "FAIL: no program at $program; build it first" >&2
  exit 1
fi

runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"

# The tests run with Qt's offscreen platform, which has no accessibility bridge; this check
# needs the real one on X.
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export XDG_RUNTIME_DIR=$runtime
export PYTHONIOENCODING=utf-8
export NO_AT_BRIDGE=0
# Under AddressSanitizer: the X platform's keyboard library (libxkbcommon-x11) calls strndup on
# names that are not NUL-terminated, which is legal but which strict string checks report as an
# overflow. The later flag wins.
if [[ -n "${ASAN_OPTIONS:-}" ]]; then
  export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi

xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24 -nolisten tcp" \
  dbus-run-session -- "$python" "$here/$check" "$program"
