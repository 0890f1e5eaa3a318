#!/usr/bin/env bash
# Puts Debian 12's mpg123 source, with Debian's patches applied, where the Windows build takes
# libmpg123 from (cmake/mpg123-windows.cmake): the folder VELKARO_MPG123_SOURCE, by default
# ~/.cache/velkaro/mpg123-source (under XDG_CACHE_HOME where that is set). Where the folder already
# holds this version, it does nothing. The files come from the Debian 12 archive apt's sources
# name (VELKARO_DEBIAN_MIRROR names another). scripts/setup-debian.sh windows runs it once
# dpkg-dev is installed; it needs no root rights.
# Usage: scripts/mpg123-source.sh
set -euo pipefail
source "$(dirname "$0")/debian-source-lib.sh"

# The source package and the SHA-256 of each of its files, as bookworm's signed Sources index
# lists them (apt-cache showsrc mpg123=VERSION with a deb-src entry). The files are checked
# against these sums, which is why the .dsc's own signature and sums need not be checked again
# (a plain Debian machine has no key for the former). A new Debian revision takes the old one's
# files off the mirror; then these lines are brought up to the new one.
version=1.31.2-1+deb12u1
files=(
  "a67b2daf33ecf2d2a720e0cd721ac44828f1edee644abac34d8022819abbbb1a mpg123_1.31.2-1+deb12u1.dsc"
  "b17f22905e31f43b6b401dfdf6a71ed11bb7d056f68db449d70b9f9ae839c7de mpg123_1.31.2.orig.tar.bz2"
  "9fc7eeeb4be67525fb7901022955b646832f095499612672ad7c24a1b3303599 mpg123_1.31.2-1+deb12u1.debian.tar.xz"
)
# The upstream signature, also named in the .dsc, is not on every mirror and is not fetched.

dest=${VELKARO_MPG123_SOURCE:-${XDG_CACHE_HOME:-$HOME/.cache}/velkaro/mpg123-source}
# What marks a folder as one this script has completely prepared, and of which version.
stamp=.velkaro-mpg123-source

name=mpg123
pool=main/m/mpg123
variable=VELKARO_MPG123_SOURCE

# dpkg-source applies debian/patches/series (Debian's fixes, among them the security ones) to
# the upstream tarball. --no-check: the sums were checked as they were fetched, and the signature
# file the .dsc names was not fetched.
unpack() {
  dpkg-source --no-check -x "$1/${files[0]#* }" "$2" >/dev/null
}
fetch_debian_source
