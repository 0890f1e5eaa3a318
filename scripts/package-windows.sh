#!/usr/bin/env bash
# Builds velkaro.exe and velkaro-trim.exe for Windows and packs them for users: a portable zip
# (the two programs, a short read-me in Chinese and English, the licence, and the licences of
# libmpg123, libebur128 and libcue, which the programs link, with the sources they were built
# from; they need nothing installed) and an installer that installs for the current user without
# administrator rights, with a Start-menu entry and an uninstaller.
# Usage: scripts/package-windows.sh [output folder]   (default dist)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-debian.sh windows

build=build-windows-release
out=$(mkdir -p "${1:-dist}" && cd "${1:-dist}" && pwd)
version=$(sed -n 's/^project(velkaro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

cmake -S . -B "$build" -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVELKARO_BUILD_TESTS=OFF
cmake --build "$build" --target velkaro velkaro-trim -j2

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
for program in velkaro velkaro-trim; do
  cp "$build/bin/$program.exe" "$stage/$program.exe"
  x86_64-w64-mingw32-strip "$stage/$program.exe"
done
# With an extension Windows opens them in a text editor; Windows' line ends, and a byte-order
# mark so that older Notepads read the Chinese as UTF-8.
to_windows_text() { printf '\xEF\xBB\xBF'; sed 's/\r*$/\r/' "$1"; }
to_windows_text LICENSE >"$stage/LICENSE.txt"
# Written by the build (cmake/mpg123-windows.cmake): libmpg123's own COPYING, and which Debian
# source it was built from.
to_windows_text "$build/mpg123/licence/libmpg123-COPYING.txt" >"$stage/libmpg123-COPYING.txt"
to_windows_text "$build/mpg123/licence/libmpg123.txt" >"$stage/libmpg123.txt"
# The same for libebur128 (cmake/ebur128-windows.cmake).
to_windows_text "$build/ebur128/licence/libebur128-COPYING.txt" >"$stage/libebur128-COPYING.txt"
to_windows_text "$build/ebur128/licence/libebur128.txt" >"$stage/libebur128.txt"
# And for libcue (cmake/cue-windows.cmake): its LICENSE (the GPL version 2), and a notice with the
# Debian source, what the GPL means for the programs, and the BSD notice of two of its files.
to_windows_text "$build/cue/licence/libcue-LICENSE.txt" >"$stage/libcue-LICENSE.txt"
to_windows_text "$build/cue/licence/libcue.txt" >"$stage/libcue.txt"
to_windows_text resources/windows/README.txt >"$stage/README.txt"
cp resources/velkaro.ico "$stage/velkaro.ico"

zip_file="$out/velkaro-$version-windows-x64.zip"
rm -f "$zip_file"
(cd "$stage" && zip -q -X "$zip_file" velkaro.exe velkaro-trim.exe README.txt LICENSE.txt \
  libmpg123.txt libmpg123-COPYING.txt libebur128.txt libebur128-COPYING.txt libcue.txt \
  libcue-LICENSE.txt)

cat >"$stage/velkaro.nsi" <<'NSIS'
; Velkaro's installer: per user, no administrator rights, Start-menu entry, uninstaller.
; A 64-bit installer for a 64-bit program: it runs where velkaro.exe runs, without the 32-bit
; subsystem.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velkaro"

Name "Velkaro"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Velkaro"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Velkaro"
VIAddVersionKey /LANG=0 "FileDescription" "Velkaro installer"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "Velkaro developers"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026 Velkaro developers, MIT License"

!include "MUI2.nsh"
!define MUI_ICON "velkaro.ico"
!define MUI_UNICON "velkaro.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\velkaro.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The installer speaks the user's display language where it can: Chinese or English.
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

Section
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "velkaro.exe"
  File "velkaro-trim.exe"
  File "README.txt"
  File "LICENSE.txt"
  File "libmpg123.txt"
  File "libmpg123-COPYING.txt"
  File "libebur128.txt"
  File "libebur128-COPYING.txt"
  File "libcue.txt"
  File "libcue-LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Velkaro.lnk" "$INSTDIR\velkaro.exe" "" "$INSTDIR\velkaro.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Velkaro"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velkaro.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Velkaro.lnk"
  Delete "$INSTDIR\velkaro.exe"
  Delete "$INSTDIR\velkaro-trim.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\libmpg123.txt"
  Delete "$INSTDIR\libmpg123-COPYING.txt"
  Delete "$INSTDIR\libebur128.txt"
  Delete "$INSTDIR\libebur128-COPYING.txt"
  Delete "$INSTDIR\libcue.txt"
  Delete "$INSTDIR\libcue-LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
NSIS

setup_file="$out/velkaro-$version-windows-x64-setup.exe"
# makensis reads the script's files relative to the script's own folder.
makensis -V2 -DVERSION="$version" -DOUTFILE="$setup_file" "$stage/velkaro.nsi"
echo "package-windows: $zip_file"
echo "package-windows: $setup_file"
