#!/usr/bin/env bash
# Puts Debian 12's libebur128 source where the Windows build takes libebur128 from
# (cmake/ebur128-windows.cmake): the folder VELKARO_EBUR128_SOURCE, by default
# ~/.cache/velkaro/ebur128-source (under XDG_CACHE_HOME where that is set). Where the folder
# already holds this version, it does nothing. The files come from the Debian 12 archive apt's
# sources name (VELKARO_DEBIAN_MIRROR names another). scripts/setup-debian.sh windows runs it; it
# needs no root rights.
# Usage: scripts/ebur128-source.sh
set -euo pipefail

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

mkdir -p "$(dirname "$dest")"
# One set-up at a time prepares the folder; another one waits and then finds it done.
exec 9>"$dest.lock"
flock 9

if [[ -f "$dest/$stamp" && "$(cat "$dest/$stamp")" == "$version" ]]; then
  echo "setup: Debian's libebur128 $version source is in $dest"
  exit 0
fi
if [[ -e "$dest" ]]; then
  # Only a folder this script made, of another version, or an empty one is replaced.
  if [[ -f "$dest/$stamp" ]]; then
    rm -rf "$dest"
  elif ! rmdir "$dest" 2>/dev/null; then
    echo "setup: $dest is not a folder of libebur128's source made by $0;" \
      "remove it, or name another folder in VELKARO_EBUR128_SOURCE" >&2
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
  echo "setup: apt's sources name no Debian 12 (bookworm) main archive to fetch libebur128's" \
    "source from; name a Debian mirror in VELKARO_DEBIAN_MIRROR" >&2
  exit 1
fi

work=$(mktemp -d "$dest.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "setup: fetching Debian's libebur128 $version source into $dest"
sandbox=()
# Run as root, apt's downloader hands each download to the user _apt, who cannot write into
# root's home folder, and falls back to root with a warning; it is told to stay root instead.
((EUID != 0)) || sandbox=(-o APT::Sandbox::User=root)
for entry in "${files[@]}"; do
  sum=${entry%% *}
  file=${entry#* }
  # apt's own downloader checks the sum, and keeps nothing that does not match.
  if ! /usr/lib/apt/apt-helper "${sandbox[@]}" download-file \
    "${mirror%/}/pool/main/libe/libebur128/$file" "$work/$file" "SHA256:$sum" >/dev/null; then
    echo "setup: could not fetch $file with the expected SHA-256 from $mirror; where the mirror" \
      "has a newer Debian revision of libebur128, $0 needs its version and sums" >&2
    exit 1
  fi
done

mkdir "$work/source"
tar -xzf "$work/${files[1]#* }" -C "$work/source" --strip-components=1 --no-same-owner
echo "$version" >"$work/source/$stamp"
mv -T "$work/source" "$dest"
echo "setup: Debian's libebur128 $version source is in $dest"
