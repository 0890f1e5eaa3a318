#!/usr/bin/env bash
# Installs the Debian 12 packages one or more purposes need, and only those missing.
# Usage: scripts/setup-debian.sh PURPOSE...
#   run            build Velkaro and start it (scripts/run.sh)
#   headless       a virtual X server to start the window on where there is no display
#                  (scripts/run.sh asks for it when it finds none)
#   package-linux  build the Debian package (scripts/package-linux.sh)
#   windows        cross-build for Windows, test under Wine and pack the zip and installer
#                  (scripts/test-windows.sh, scripts/package-windows.sh); then fetches
#                  Debian's mpg123, libebur128 and libcue sources, which the Windows build makes
#                  its libraries from (scripts/mpg123-source.sh, ebur128-source.sh, cue-source.sh)
#   bench          build and run the benchmarks (bench/)
#   lint           clang-tidy, for a build with -DVELKARO_CLANG_TIDY=ON (CONTRIBUTING.md)
#   test           everything scripts/test.sh runs: run, headless, package-linux and windows, and
#                  the test tools (GoogleTest, the song makers and readers, the accessibility
#                  check, the fuzzers' clang, the package checkers)
# Where another package manager holds the package lock (a fresh Debian machine upgrades itself in
# its first minutes), it waits for it, for at most VELKARO_APT_LOCK_WAIT seconds (600).
set -euo pipefail

usage() {
  sed -n '3,18s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

lock_wait=${VELKARO_APT_LOCK_WAIT:-600}
if [[ ! "$lock_wait" =~ ^[0-9]+$ ]]; then
  echo "setup: VELKARO_APT_LOCK_WAIT must be a number of seconds, not '$lock_wait'" >&2
  exit 2
fi

# What building and starting the program takes, and nothing more.
run=(
  # The compiler, CMake with Ninja, and pkg-config, which finds libmpg123 and GStreamer.
  g++ cmake ninja-build pkg-config
  # The window on Qt 6 Widgets, and the toolkit's own Chinese texts for its dialogs.
  qt6-base-dev qt6-translations-l10n
  # libmpg123, which the build looks for and the tests decode cut songs with, and the preview:
  # GStreamer with the elements that read, decode and play an MP3.
  libmpg123-dev libgstreamer1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # libebur128, which measures the loudness of the decoded songs (EBU R128 / ITU-R BS.1770).
  libebur128-dev
  # libcue, which reads cue sheets.
  libcue-dev
  # velkaro-trim, built by default: its option parser.
  libcli11-dev
  # A font with the Chinese captions.
  fonts-noto-cjk
)

# A virtual X server and what xvfb-run needs to hand out its authority.
headless=(xvfb xauth)

# The package: the Release build of run, the velkaro-trim man page (made from its --help), and
# what CPack's Debian generator calls to find the libraries the programs link.
package_linux=(
  "${run[@]}"
  help2man
  dpkg-dev file
)

# The Windows programs, their tests under Wine and their packages.
windows=(
  # The cross build: CMake with Ninja, MinGW-w64 with the posix thread model, CLI11's headers
  # (copied for the target) and GoogleTest's sources (built for the target).
  cmake ninja-build g++-mingw-w64-x86-64-posix libcli11-dev googletest
  # libmpg123 for the target: dpkg-source unpacks Debian's mpg123 source with Debian's patches,
  # and mpg123's own configure and make build it. (libebur128 is built by its own CMake.)
  dpkg-dev make
  # libcue for the target: dpkg-source unpacks Debian's libcue source with Debian's patch too,
  # and libcue's own CMake builds it, its scanner and parser made on the host by flex and bison.
  flex bison
  # The tests: 64-bit Wine with its own fonts and the CJK font the window falls back to, on a
  # virtual X server.
  wine wine64 fonts-wine fonts-noto-cjk xvfb xauth
  # The portable zip and the installer.
  zip nsis
)

# The benchmarks, configured beside the tests: GoogleTest, Google Benchmark, songs made with lame
# (and sox), and mp3splt and ffmpeg (its loudness meter) to compare velkaro-trim with.
bench=("${run[@]}" googletest libgtest-dev libgmock-dev libbenchmark-dev lame mp3splt sox ffmpeg)

# The build of run, checked by clang-tidy as it compiles.
lint=("${run[@]}" clang-tidy)

# Everything scripts/test.sh builds and runs.
tests=(
  "${run[@]}" "${headless[@]}" "${package_linux[@]}" "${windows[@]}"
  # GoogleTest and Qt Test (in qt6-base-dev); the tests make their songs with lame, twolame and zip.
  googletest libgtest-dev libgmock-dev lame twolame zip
  # The accessibility checks: a virtual X server, a session bus, the AT-SPI bus and its client,
  # and xdotool, which presses the keys a user would.
  xvfb xauth dbus at-spi2-core python3-pyatspi xdotool
  # velkaro-trim's JSON and completion tests.
  python3 bash-completion
  # The readers test (tests/cli/readers_test.py): cut songs decoded by mpg123 and their length
  # and length frame read by mutagen, programs that share no code with Velkaro.
  mpg123 python3-mutagen
  # The silence test (tests/cli/silence_test.py) makes its songs' samples with numpy.
  python3-numpy
  # The recipe for a library on many machines (tests/cli/parallel_recipe_test.sh): GNU parallel,
  # with rsync for the songs it sends, an sshd the test starts on 127.0.0.1 and ssh-keygen for
  # its throwaway keys, and pkill to stop a run part way.
  parallel rsync openssh-server openssh-client procps
  # The fuzz targets: clang with libFuzzer and the sanitizer runtimes.
  clang libclang-rt-14-dev
  # The package checks: the tools that judge the .deb and its desktop data, and man, which the
  # man page test renders both pages with.
  lintian appstream desktop-file-utils man-db
)

(($# > 0)) || usage
packages=()
windows_sources=
for purpose in "$@"; do
  case "$purpose" in
    run) packages+=("${run[@]}") ;;
    headless) packages+=("${headless[@]}") ;;
    package-linux) packages+=("${package_linux[@]}") ;;
    windows) packages+=("${windows[@]}") windows_sources=1 ;;
    bench) packages+=("${bench[@]}") ;;
    lint) packages+=("${lint[@]}") ;;
    test) packages+=("${tests[@]}") windows_sources=1 ;;
    *)
      echo "setup: unknown purpose '$purpose'" >&2
      usage
      ;;
  esac
done

missing=()
declare -A seen=()
for p in "${packages[@]}"; do
  [[ -z "${seen[$p]:-}" ]] || continue
  seen[$p]=1
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

# The Windows build's libmpg123, libebur128 and libcue sources, once the packages they are
# unpacked with are there. They live in the user's cache, so they are fetched as the user, not as
# root.
fetch_windows_sources() {
  [[ -n "$windows_sources" ]] || return 0
  "$(dirname "$0")/mpg123-source.sh"
  "$(dirname "$0")/ebur128-source.sh"
  "$(dirname "$0")/cue-source.sh"
}

if ((${#missing[@]} == 0)); then
  echo "setup: every package for $* is installed"
  fetch_windows_sources
  exit 0
fi

sudo=()
((EUID == 0)) || sudo=(sudo)
deadline=$((SECONDS + lock_wait))
told=

# apt-get, waiting while another package manager holds one of its locks. apt waits for dpkg's
# locks itself, for as long as DPkg::Lock::Timeout says, but not for the package lists' lock
# (update) or the downloads' lock (install): where apt gives up on a lock, it is asked again
# every few seconds until the deadline. A lock is taken before apt changes anything, so asking
# again is safe. The first try waits for nothing, so that the wait is told before it starts.
apt_get() {
  local errors status timeout=0
  errors=$(mktemp)
  while :; do
    status=0
    "${sudo[@]}" env LC_ALL=C DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout="$timeout" "$@" 2>"$errors" || status=$?
    if ((status == 0)) ||
      ! grep -qE 'Could not get lock|Unable to lock|Unable to acquire the dpkg' "$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return "$status"
    fi
    if ((SECONDS >= deadline)); then
      cat "$errors" >&2
      rm -f "$errors"
      echo "setup: another package manager still holds the package lock after ${lock_wait} s;" \
        "run this again once it has finished (VELKARO_APT_LOCK_WAIT sets how long to wait)" >&2
      return 1
    fi
    if [[ -z "$told" ]]; then
      told=1
      echo "setup: another package manager holds the package lock; waiting up to ${lock_wait} s" \
        "for it to finish" >&2
    fi
    timeout=$((deadline - SECONDS))
    sleep $((timeout < 5 ? timeout : 5))
    timeout=$((deadline - SECONDS))
  done
}

echo "setup: installing ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
fetch_windows_sources
