# shellcheck shell=bash disable=SC2154  # the variables are the caller's, as said below
# Shared by the scripts that put a Debian 12 source package where the Windows build takes a
# library from (mpg123-source.sh, ebur128-source.sh, cue-source.sh); sourced, not run.
#
# The caller sets:
#   name      the library as the messages name it ("libcue")
#   pool      its folder in the archive's pool ("main/libc/libcue")
#   version   the Debian version
#   files     "SHA256 FILE" of each file to fetch, the .dsc first, as bookworm's signed Sources
#             index lists them; the files are checked against these sums, which is why the .dsc's
#             own signature need not be checked (a plain Debian machine has no key for it)
#   dest      the folder to fill, under the user's cache unless its variable names another
#   variable  that variable's name, for the messages
#   stamp     the file that marks the folder as completely prepared, and of which version
# and defines unpack WORK TARGET, which makes the source folder TARGET from the files fetched
# into WORK. Then it calls fetch_debian_source. Where the folder already holds this version,
# nothing is done. The files come from the Debian 12 archive apt's sources name
# (VELKARO_DEBIAN_MIRROR names another). No root rights are needed.

fetch_debian_source() {
  mkdir -p "$(dirname "$dest")"
  # One set-up at a time prepares the folder; another one waits and then finds it done.
  exec 9>"$dest.lock"
  flock 9

  if [[ -f "$dest/$stamp" && "$(cat "$dest/$stamp")" == "$version" ]]; then
    echo "setup: Debian's $name $version source is in $dest"
    return 0
  fi
  if [[ -e "$dest" ]]; then
    # Only a folder this script made, of another version, or an empty one is replaced.
    if [[ -f "$dest/$stamp" ]]; then
      rm -rf "$dest"
    elif ! rmdir "$dest" 2>/dev/null; then
      echo "setup: $dest is not a folder of $name's source made by $0;" \
        "remove it, or name another folder in $variable" >&2
      exit 1
    fi
  fi

  # The Debian 12 archive the machine's own apt sources name: its mirror and proxy serve this too.
  local mirror=${VELKARO_DEBIAN_MIRROR:-} field
  if [[ -z "$mirror" ]]; then
    for field in Codename Release; do
      mirror=$(apt-get indextargets --format '$(REPO_URI)' "$field: bookworm" \
        'Identifier: Packages' 'Component: main' | head -n 1)
      [[ -z "$mirror" ]] || break
    done
  fi
  if [[ -z "$mirror" ]]; then
    echo "setup: apt's sources name no Debian 12 (bookworm) main archive to fetch $name's source" \
      "from; name a Debian mirror in VELKARO_DEBIAN_MIRROR" >&2
    exit 1
  fi

  work=$(mktemp -d "$dest.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  echo "setup: fetching Debian's $name $version source into $dest"
  local sandbox=() entry sum file
  # Run as root, apt's downloader hands each download to the user _apt, who cannot write into
  # root's home folder, and falls back to root with a warning; it is told to stay root instead.
  ((EUID != 0)) || sandbox=(-o APT::Sandbox::User=root)
  for entry in "${files[@]}"; do
    sum=${entry%% *}
    file=${entry#* }
    # apt's own downloader checks the sum, and keeps nothing that does not match.
    if ! /usr/lib/apt/apt-helper "${sandbox[@]}" download-file \
      "${mirror%/}/pool/$pool/$file" "$work/$file" "SHA256:$sum" >/dev/null; then
      echo "setup: could not fetch $file with the expected SHA-256 from $mirror; where the" \
        "mirror has a newer Debian revision of $name, $0 needs its version and sums" >&2
      exit 1
    fi
  done

  unpack "$work" "$work/source"
  echo "$version" >"$work/source/$stamp"
  mv -T "$work/source" "$dest"
  echo "setup: Debian's $name $version source is in $dest"
}
