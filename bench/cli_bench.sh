#!/usr/bin/env bash
# Whole-process benchmark: velkaro-trim over a folder of generated songs, against a plain cp of
# the same folder and against mp3splt trimming the same head and tail (1 s and 1.5 s), in the
# same run on the same warm files. Prints the median wall time of each and their ratios; asserts
# nothing beyond every tool having written one file per song.
#
#   bench/cli_bench.sh [velkaro-trim=build-bench/cli/velkaro-trim] [songs=200] [seconds=60] [rounds=5]
#
# Needs lame and mp3splt (scripts/setup-debian.sh bench installs them).
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

trim=$(realpath "${1:-build-bench/cli/velkaro-trim}")
songs=${2:-200}
length=${3:-60}
rounds=${4:-5}

for tool in lame mp3splt; do
  command -v "$tool" >/dev/null || { echo "cli_bench: $tool is not installed" >&2; exit 1; }
done
[[ -x $trim ]] || { echo "cli_bench: no velkaro-trim at $trim" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Four kinds of song, each a different path through the meter: CBR with an Info header, CBR
# without one (every frame is counted), VBR with a Xing header, and CBR behind an ID3v2 tag.
make_song_folder "$work" "$songs" "$length" "-b 128" "-b 128 -t" "-V 4" \
  "-b 192 --id3v2-only --tt Velkaro --ta Bench"
bytes=$(du -sb "$work/songs" | cut -f1)

run_cp() { mkdir "$work/copy" && cp "$work"/songs/*.mp3 "$work/copy/"; }
run_trim() { "$trim" --head 1 --tail 1.5 "$work/songs" 2>"$work/trim.err"; }
run_mp3splt() { mp3splt -q -d "$work/split" "$work"/songs/*.mp3 0.01.00 EOF-0.01.50 >/dev/null 2>&1; }

: >"$work/cp.times"
: >"$work/trim.times"
: >"$work/mp3splt.times"
for ((r = 0; r < rounds; r++)); do
  rm -rf "$work/copy" "$work/songs/剪辑后的文件" "$work/split"
  timed run_cp >>"$work/cp.times"
  timed run_trim >>"$work/trim.times"
  timed run_mp3splt >>"$work/mp3splt.times"
  for out in "$work/copy" "$work/songs/剪辑后的文件" "$work/split"; do
    if [[ $(count "$out") != "$songs" ]]; then
      echo "cli_bench: $out holds $(count "$out") songs, not $songs" >&2
      cat "$work/trim.err" >&2
      exit 1
    fi
  done
done

cp_s=$(median <"$work/cp.times")
trim_s=$(median <"$work/trim.times")
split_s=$(median <"$work/mp3splt.times")
printf 'cli_bench: %d songs of %d s, %.1f MB, median of %d rounds (warm cache)\n' \
  "$songs" "$length" "$(calc "$bytes / 1000000")" "$rounds"
printf '  %-14s %8.3f s  %7.1f MB/s\n' cp "$cp_s" "$(calc "$bytes / $cp_s / 1000000")"
printf '  %-14s %8.3f s  %7.1f MB/s\n' velkaro-trim "$trim_s" \
  "$(calc "$bytes / $trim_s / 1000000")"
printf '  %-14s %8.3f s  %7.1f MB/s\n' mp3splt "$split_s" \
  "$(calc "$bytes / $split_s / 1000000")"
printf '  velkaro-trim / cp      = %.2f\n' "$(calc "$trim_s / $cp_s")"
printf '  mp3splt / velkaro-trim = %.2f\n' "$(calc "$split_s / $trim_s")"
