#!/usr/bin/env bash
# Puts Debian 12's mpg123 source, with Debian's patches applied, where the Windows build takes
# libmpg123 from (cmake/mpg123-windows.cmake): the folder VELKARO_MPG123_SOURCE, by default
# ~/.cache/velkaro/mpg123-source (under XDG_CACHE_HOME where that is set). Where the folder already
# holds this version, it does nothing. The files come from the Debian 12 archive apt's sources
# name (VELKARO_DEBIAN_MIRROR names another). scripts/setup-debian.sh windows runs it once
# dpkg-dev is installed; it needs no root rights.
# Usage: scripts/mpg123-source.sh
set -euo pipefail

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

mkdir -p "$(dirname "$dest")"
# One set-up at a time prepares the folder; another one waits and then finds it done.
exec 9>"$dest.lock"
flock 9

if [[ -f "$dest/$stamp" && "$(cat "$dest/$stamp")" == "$version" ]]; then
  echo "setup: Debian's mpg123 $version source is in $dest"
  exit 0
fi
if [[ -e "$dest" ]]; then
  # Only a folder this script made, of another version, or an empty one is replaced.
  if [[ -f "$dest/$stamp" ]]; then
    rm -rf "$dest"
  elif ! rmdir "$dest" 2>/dev/null; then
    echo "setup: $dest is not a folder of mpg123's source made by $0;" \
      "remove it, or name another folder in VELKARO_MPG123_SOURCE" >&2
    exit 1
  fi
fi

# The Debian 12 archive the machine's own apt sources name: its mirror and proxy serve this too.
mirror=${VELKARO_DEBIAN_MIRROR:-}
if [[ -z "$mirror" ]]; then
  for field in Codename Release; do
    mirror=$(apt-get indextargets --format '$(REPO_URI)' "$field: bookworm" 'Identifier: Packages' \
      'Component: main' | head -n 1)
    [[ -z "$mirror" ]] || break
  done
fi
if [[ -z "$mirror" ]]; then
  echo "setup: apt's sources name no Debian 12 (bookworm) main archive to fetch mpg123's source" \
    "from; name a Debian mirror in VELKARO_DEBIAN_MIRROR" >&2
  exit 1
fi

work=$(mktemp -d "$dest.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "setup: fetching Debian's mpg123 $version source into $dest"
sandbox=()
# Run as root, apt's downloader hands each download to the user _apt, who cannot write into
# root's home folder, and falls back to root with a warning; it is told to stay root instead.
((EUID != 0)) || sandbox=(-o APT::Sandbox::User=root)
for entry in "${files[@]}"; do
  sum=${entry%% *}
  file=${entry#* }
  # apt's own downloader checks the sum, and keeps nothing that does not match.
  if ! /usr/lib/apt/apt-helper "${sandbox[@]}" download-file \
    "${mirror%/}/pool/main/m/mpg123/$file" "$work/$file" "SHA256:$sum" >/dev/null; then
    echo "setup: could not fetch $file with the expected SHA-256 from $mirror; where the mirror" \
      "has a newer Debian revision of mpg123, $0 needs its version and sums" >&2
    exit 1
  fi
done

# dpkg-source applies debian/patches/series (Debian's fixes, among them the security ones) to
# the upstream tarball. --no-check: the sums were checked above, and the signature file the .dsc
# names was not fetched.
dpkg-source --no-check -x "$work/${files[0]#* }" "$work/source" >/dev/null
echo "$version" >"$work/source/$stamp"
mv -T "$work/source" "$dest"
echo "setup: Debian's mpg123 $version source is in $dest"
