#!/usr/bin/env bash
# Installs the Debian 12 packages Velkaro needs to build, run and test, and only those missing.
# Usage: scripts/setup-debian.sh   (Xvfb is always installed: the accessibility check and the
# Windows tests run windows on it, and scripts/run.sh starts Velkaro on it without a display)
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n libmpg123-dev
  libgstreamer1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  fonts-noto-cjk
  googletest libgtest-dev libgmock-dev libbenchmark-dev lame twolame
  # The accessibility check: a virtual X server, a session bus, the AT-SPI bus and its client.
  xvfb xauth dbus at-spi2-core python3-pyatspi
  # velkaro-trim: its option parser, its man page, and its JSON and completion tests.
  libcli11-dev help2man python3 bash-completion
  # The readers test (tests/cli/readers_test.py): cut songs decoded by mpg123 and their length
  # and length frame read by mutagen, programs that share no code with Velkaro.
  mpg123 python3-mutagen
  # The fuzz targets: clang with libFuzzer and the sanitizer runtimes.
  clang libclang-rt-14-dev
  # The package checks: building the .deb, and the tools that judge it and its desktop data.
  dpkg-dev file lintian appstream desktop-file-utils
  # The Windows build and its tests under Wine, and its packages.
  g++-mingw-w64-x86-64-posix wine wine64 fonts-wine nsis zip
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "setup: every package is installed"
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=()
((EUID == 0)) || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
