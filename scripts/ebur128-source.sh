#!/usr/bin/env bash
# Puts Debian 12's libebur128 source where the Windows build takes libebur128 from
# (cmake/ebur128-windows.cmake): the folder VELKARO_EBUR128_SOURCE, by default
# ~/.cache/velkaro/ebur128-source (under XDG_CACHE_HOME where that is set). Where the folder
# already holds this version, it does nothing. The files come from the Debian 12 archive apt's
# sources name (VELKARO_DEBIAN_MIRROR names another). scripts/setup-debian.sh windows runs it; it
# needs no root rights.
# Usage: scripts/ebur128-source.sh
set -euo pipefail
source "$(dirname "$0")/debian-source-lib.sh"

# The source package and the SHA-256 of the files fetched, as bookworm's signed Sources index
# lists them (apt-cache showsrc libebur128=VERSION with a deb-src entry). The files are checked
# against these sums, which is why the .dsc's own signature need not be checked (a plain Debian
# machine has no key for it).
#
# Debian builds libebur128 1.2.6-1 from the upstream tarball unchanged: its packaging has carried
# no patches since 1.2.3-1 (debian/changelog: "debian/patches: Removed, integrated upstream"),
# and the tarball built with Debian's compiler flags gives the same code and data, byte for
# byte, as Debian 12's libebur128.so.1.2.6. So the package's third file, which holds only the
# packaging, is not fetched (not every mirror serves it), and the tarball is unpacked as it is:
# fb020439bee55032fcd89c23d969054c203b74e3561fd642ee1335fd47da1368 libebur128_1.2.6-1.debian.tar.xz
# The .dsc is fetched all the same, though nothing is taken from it: a mirror carries the
# current Debian revision's only, so a new revision, which might bring patches, stops this script
# rather than hiding behind the upstream tarball it shares with the old one; then these lines
# are brought up to the new revision.
version=1.2.6-1
files=(
  "46140388068887be8fe9916e9c01f34a1117a7b37e972be512df5afb6aaa31fe libebur128_1.2.6-1.dsc"
  "baa7fc293a3d4651e244d8022ad03ab797ca3c2ad8442c43199afe8059faa613 libebur128_1.2.6.orig.tar.gz"
)

dest=${VELKARO_EBUR128_SOURCE:-${XDG_CACHE_HOME:-$HOME/.cache}/velkaro/ebur128-source}
# What marks a folder as one this script has completely prepared, and of which version.
stamp=.velkaro-ebur128-source

name=libebur128
pool=main/libe/libebur128
variable=VELKARO_EBUR128_SOURCE

# The upstream tarball as it is (see above).
unpack() {
  mkdir "$2"
  tar -xzf "$1/${files[1]#* }" -C "$2" --strip-components=1 --no-same-owner
}
fetch_debian_source
