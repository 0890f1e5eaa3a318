#!/usr/bin/env bash
# Installs the Debian 12 packages Velkaro needs to build, run and test, and only those missing.
# Usage: scripts/setup-debian.sh [--with-display]   (the flag adds Xvfb for headless runs)
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n libmpg123-dev
  libgstreamer1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  fonts-noto-cjk
  googletest libgtest-dev libgmock-dev libbenchmark-dev lame twolame
  clang libclang-rt-14-dev
)
if [[ "${1:-}" == "--with-display" ]]; then
  packages+=(xvfb xauth)
fi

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
