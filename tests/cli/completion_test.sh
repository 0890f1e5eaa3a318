#!/usr/bin/env bash
# Completes a few command lines with the bash completion of velkaro-trim and checks the offers.
# Usage: completion_test.sh COMPLETION-FILE. Exits 77 (skipped) without bash-completion.
set -u
framework=/usr/share/bash-completion/bash_completion
if [[ ! -r $framework ]]; then
  echo "bash-completion is not installed"
  exit 77
fi
# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$1"

export LC_ALL=C
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
mkdir albums
touch -- a.mp3 B.MP3 c.Mp3 notes.txt -dash.mp3

# The offers for a command line whose last word is being completed, sorted, on one line.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _velkaro_trim
  ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
}

failed=0
check() {
  local expected=$1
  shift
  local got
  got=$(offers "$@")
  if [[ $got != "$expected" ]]; then
    echo "$*: offered '$got', expected '$expected'"
    failed=1
  fi
}

check "./-dash.mp3 B.MP3 a.mp3 albums c.Mp3 " velkaro-trim ""
check "./-dash.mp3 B.MP3 a.mp3 albums c.Mp3 " velkaro-trim --head 3 ""
check "--dry-run " velkaro-trim --dr
check "--sample-accurate " velkaro-trim --sa
check "--output --output-dir " velkaro-trim --outp
check "silence " velkaro-trim --head ""
check "silence " velkaro-trim --tail si
check "" velkaro-trim --tail 3
check "--silence-below " velkaro-trim --si
check "" velkaro-trim --head silence --keep-silence ""
check "albums " velkaro-trim --output-dir ""
check "./-dash.mp3 B.MP3 a.mp3 albums c.Mp3 " velkaro-trim a.mp3 -o ""
check "-dash.mp3 " velkaro-trim -- -
check "./-dash.mp3 " velkaro-trim ./-
exit $failed
