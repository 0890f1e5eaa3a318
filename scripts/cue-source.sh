#!/usr/bin/env bash
# Puts Debian 12's libcue source, with Debian's patch applied, where the Windows build takes
# libcue from (cmake/cue-windows.cmake): the folder VELKARO_CUE_SOURCE, by default
# ~/.cache/velkaro/cue-source (under XDG_CACHE_HOME where that is set). Where the folder already
# holds this version, it does nothing. The files come from the Debian 12 archive apt's sources
# name (VELKARO_DEBIAN_MIRROR names another). scripts/setup-debian.sh windows runs it once
# dpkg-dev is installed; it needs no root rights.
# Usage: scripts/cue-source.sh
set -euo pipefail
source "$(dirname "$0")/debian-source-lib.sh"

# The source package and the SHA-256 of each of its files, as bookworm's signed Sources index
# lists them (apt-cache showsrc libcue=VERSION with a deb-src entry; bookworm and
# bookworm-security list the same files). The files are checked against these sums, which is
# why the .dsc's own signature and sums need not be checked again (a plain Debian machine has no
# key for the former). A new Debian revision takes the old one's files off the mirror; then
# these lines are brought up to the new one.
#
# Debian's revision carries one patch, debian/patches/CVE-2023-43641.patch: a negative index
# number in a sheet (INDEX -1 ...) wrote outside the track's index table. A cue sheet is a file
# the user hands the program, so the library is never built without it.
version=2.2.1-4+deb12u1
files=(
  "49238913f5c62dbcf19ef9affe47276c4194a0c0bcb1e1e36b948a3298a3b625 libcue_2.2.1-4+deb12u1.dsc"
  "f27bc3ebb2e892cd9d32a7bee6d84576a60f955f29f748b9b487b173712f1200 libcue_2.2.1.orig.tar.gz"
  "059f6debd58a054ea5764f7edb39c1d78b309db6fa43fb0807cd16d6f009305c libcue_2.2.1-4+deb12u1.debian.tar.xz"
)

dest=${VELKARO_CUE_SOURCE:-${XDG_CACHE_HOME:-$HOME/.cache}/velkaro/cue-source}
# What marks a folder as one this script has completely prepared, and of which version.
stamp=.velkaro-cue-source

name=libcue
pool=main/libc/libcue
variable=VELKARO_CUE_SOURCE

# dpkg-source applies debian/patches/series (the security fix above) to the upstream tarball.
# --no-check: the sums were checked as they were fetched. Stopped here rather than built without
# the fix, should a later revision drop or rename the patch.
unpack() {
  dpkg-source --no-check -x "$1/${files[0]#* }" "$2" >/dev/null
  if ! grep -qxF 'CVE-2023-43641.patch' "$2/debian/patches/series" ||
    ! grep -qF 'if (i < 0 || i > MAXINDEX)' "$2/cd.c"; then
    echo "setup: Debian's patch for CVE-2023-43641 is not applied to libcue $version" >&2
    exit 1
  fi
}
fetch_debian_source
