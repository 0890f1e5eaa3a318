#!/usr/bin/env bash
# Runs a Windows test program under Wine: run-under-wine.sh WINE PROGRAM [ARGUMENTS...].
# Now and then, when several Wine processes start together on a busy machine, Wine ends at once
# with a failure and without a word: the program never ran. Such a start is tried once more. A
# program that ran says something (the test programs always do) and keeps its exit status.
set -u
wine=$1
shift
output=$(mktemp)
trap 'rm -f "$output"' EXIT
for attempt in 1 2; do
  "$wine" "$@" >"$output" 2>&1
  status=$?
  cat "$output"
  if ((status == 0)) || [[ -s $output ]]; then
    exit "$status"
  fi
  if ((attempt == 1)); then
    echo "run-under-wine: Wine ended with status $status before the program said anything; starting it again" >&2
  fi
done
exit "$status"
