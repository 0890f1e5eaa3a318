#!/usr/bin/env bash
# Puts Debian 12's libcue source, with Debian's patch applied, where the Windows build takes
# libcue from (cmake/cue-windows.cmake): the folder VELKARO_CUE_SOURCE, by default
# ~/.cache/velkaro/cue-source (under XDG_CACHE_HOME where that is set). Where the folder already
# holds this version, it does nothing. The files come from the Debian 12 archive apt's sources
# name (VELKARO_DEBIAN_MIRROR names another). scripts/setup-debian.sh windows runs it once
# dpkg-dev is installed; it needs no root rights.
# Usage: scripts/cue-source.sh
set -euo pipefail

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

mkdir -p "$(dirname "$dest")"
# One set-up at a time prepares the folder; another one waits and then finds it done.
exec 9>"$dest.lock"
flock 9

if [[ -f "$dest/$stamp" && "$(cat "$dest/$stamp")" == "$version" ]]; then
  echo "setup: Debian's libcue $version source is in $dest"
  exit 0
fi
if [[ -e "$dest" ]]; then
  # Only a folder this script made, of another version, or an empty one is replaced.
  if [[ -f "$dest/$stamp" ]]; then
    rm -rf "$dest"
  elif ! rmdir "$dest" 2>/dev/null; then
    echo "setup: $dest is not a folder of libcue's source made by $0;" \
      "remove it, or name another folder in VELKARO_CUE_SOURCE" >&2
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
  echo "setup: apt's sources name no Debian 12 (bookworm) main archive to fetch libcue's source" \
    "from; name a Debian mirror in VELKARO_DEBIAN_MIRROR" >&2
  exit 1
fi

work=$(mktemp -d "$dest.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "setup: fetching Debian's libcue $version source into $dest"
sandbox=()
# Run as root, apt's downloader hands each download to the user _apt, who cannot write into
# root's home folder, and falls back to root with a warning; it is told to stay root instead.
((EUID != 0)) || sandbox=(-o APT::Sandbox::User=root)
for entry in "${files[@]}"; do
  sum=${entry%% *}
  file=${entry#* }
  # apt's own downloader checks the sum, and keeps nothing that does not match.
  if ! /usr/lib/apt/apt-helper "${sandbox[@]}" download-file \
    "${mirror%/}/pool/main/libc/libcue/$file" "$work/$file" "SHA256:$sum" >/dev/null; then
    echo "setup: could not fetch $file with the expected SHA-256 from $mirror; where the mirror" \
      "has a newer Debian revision of libcue, $0 needs its version and sums" >&2
    exit 1
  fi
done

# dpkg-source applies debian/patches/series (the security fix above) to the upstream tarball.
# --no-check: the sums were checked above.
dpkg-source --no-check -x "$work/${files[0]#* }" "$work/source" >/dev/null
# Stopped here rather than built without it, should a later revision drop or rename the patch.
if ! grep -qxF 'CVE-2023-43641.patch' "$work/source/debian/patches/series" ||
  ! grep -qF 'if (i < 0 || i > MAXINDEX)' "$work/source/cd.c"; then
  echo "setup: Debian's patch for CVE-2023-43641 is not applied to libcue $version" >&2
  exit 1
fi
echo "$version" >"$work/source/$stamp"
mv -T "$work/source" "$dest"
echo "setup: Debian's libcue $version source is in $dest"
