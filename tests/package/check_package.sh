#!/usr/bin/env bash
# Checks what Linux users get: the tree `cmake --install` lays out (mode "install") or the Debian
# package `cpack -G DEB` makes from it (mode "deb").
# Usage: check_package.sh install|deb SOURCE_DIR BUILD_DIR VERSION APP_ID HAS_TRIM_TOOL(0|1)
set -euo pipefail

mode=$1 source_dir=$2 build_dir=$3 version=$4 app_id=$5 has_trim_tool=$6
expected_list=$source_dir/tests/package/expected-files.txt

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Compares a sorted list of file paths (relative to the root) with the expected list.
check_file_list() {
  local actual=$1 what=$2
  local -a required=() optional=()
  local line
  while IFS= read -r line; do
    [[ -z "$line" || "$line" == \#* ]] && continue
    if [[ "$line" == "? "* ]]; then optional+=("${line#? }"); else required+=("$line"); fi
  done <"$expected_list"
  ((has_trim_tool)) && required+=(usr/bin/velkaro-trim)

  local path pattern allowed
  for path in "${required[@]}"; do
    grep -qxF "$path" "$actual" || fail "$what lacks $path"
  done
  while IFS= read -r path; do
    allowed=0
    for pattern in "${required[@]}" "${optional[@]}"; do
      # shellcheck disable=SC2053  # the pattern is meant to match as a glob
      [[ "$path" == $pattern ]] && allowed=1 && break
    done
    ((allowed)) || fail "$what holds $path, which is not in $expected_list"
  done <"$actual"
}

# The installed AppStream data, desktop entry and docs, checked together as a tree.
check_tree() {
  local root=$1
  local desktop=$root/usr/share/applications/$app_id.desktop
  local metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml

  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $app_id.desktop"
  # Offline: the screenshot and homepage are addresses on the web.
  appstreamcli validate-tree --no-net "$root" || fail "appstreamcli rejects the installed tree"

  # "Open with Velkaro": the file manager offers it for MP3 files and hands over the file.
  grep -qE '^MimeType=(.*;)?audio/mpeg;' "$desktop" || fail "the desktop entry does not open MP3 files"
  grep -qE '^Exec=velkaro .*%[fFuU]' "$desktop" || fail "the desktop entry does not pass the file on"

  # Every place that names the release names the one being built.
  local release changelog_version
  release=$(grep -m1 -oE '<release [^>]*version="[^"]+"' "$metainfo" | sed -E 's/.*version="([^"]+)"/\1/')
  [[ "$release" == "$version" ]] || fail "newest AppStream release is '$release', the build is $version"
  changelog_version=$(gzip -dc "$root/usr/share/doc/velkaro/changelog.gz" | sed -nE '1s/^velkaro \(([^)]+)\).*/\1/p')
  [[ "$changelog_version" == "$version" ]] || fail "newest changelog entry is '$changelog_version', the build is $version"
}

case "$mode" in
  install)
    DESTDIR=$work/root cmake --install "$build_dir" --prefix /usr >"$work/install.log" ||
      { cat "$work/install.log" >&2; fail "cmake --install failed"; exit 1; }
    (cd "$work/root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$work/files"
    check_file_list "$work/files" "the installed tree"
    check_tree "$work/root"
    ;;
  deb)
    cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
      { cat "$work/cpack.log" >&2; fail "cpack failed"; exit 1; }
    shopt -s nullglob
    debs=("$work"/out/velkaro_*.deb)
    ((${#debs[@]} == 1)) || { fail "cpack made ${#debs[@]} packages named velkaro_*.deb"; exit 1; }
    deb=${debs[0]}

    # Regular files only; the folders follow from them.
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort >"$work/files"
    check_file_list "$work/files" "the package"

    field() { dpkg-deb -f "$deb" "$1"; }
    [[ "$(field Package)" == velkaro ]] || fail "package name is '$(field Package)'"
    [[ "$(field Version)" == "$version" ]] || fail "package version is '$(field Version)', the build is $version"
    [[ "$(field Section)" == sound ]] || fail "package section is '$(field Section)'"
    [[ "$(field Description)" == *剪辑* ]] || fail "the package description has no Chinese text"
    # What the binary links comes from dpkg-shlibdeps; what it loads at run time (GStreamer's
    # elements for MP3, the Chinese font and toolkit texts) is named by hand. Both must be there.
    depends=$(field Depends | tr ',' '\n' | sed -E 's/^ +//; s/ .*//')
    for package in libqt6widgets6 libgstreamer1.0-0 libmpg123-0 \
      gstreamer1.0-plugins-base gstreamer1.0-plugins-good fonts-noto-cjk qt6-translations-l10n; do
      grep -qxF "$package" <<<"$depends" || fail "the package does not depend on $package"
    done

    # The binary is shipped stripped.
    dpkg-deb -x "$deb" "$work/root"
    [[ "$(file -b "$work/root/usr/bin/velkaro")" == *", stripped"* ]] || fail "usr/bin/velkaro is not stripped"
    check_tree "$work/root"

    # Errors and warnings fail; notes for information only do not.
    if ! lintian --fail-on error,warning "$deb"; then
      fail "lintian reports errors or warnings"
    fi
    ;;
  *)
    echo "usage: $0 install|deb SOURCE_DIR BUILD_DIR VERSION APP_ID HAS_TRIM_TOOL" >&2
    exit 2
    ;;
esac

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $mode: all checks passed"
