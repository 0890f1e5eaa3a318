#!/usr/bin/env bash
# velkaro-trim --gain -3 and --fade-in 3 --fade-out 3 against the plain cut (the same --head 1
# --tail 1.5) over the same folder of generated songs, in the same run on the same warm files,
# rounds interleaved. Prints the median wall time of each and their ratios to the plain cut (the
# goal for --gain: at most 1.2), with the lowest and highest ratio of a single round; asserts
# nothing beyond each run writing one file per song.
#
#   bench/level_bench.sh [velkaro-trim=build-bench/cli/velkaro-trim] [songs=200] [seconds=60] [rounds=5]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

trim=$(realpath "${1:-build-bench/cli/velkaro-trim}")
songs=${2:-200}
length=${3:-60}
rounds=${4:-5}

command -v lame >/dev/null || { echo "level_bench: lame is not installed" >&2; exit 1; }
[[ -x $trim ]] || { echo "level_bench: no velkaro-trim at $trim" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The kinds of song whose granules a level change edits differently: CBR with an Info header,
# CBR without one (no LAME tag), VBR with a Xing header, CBR with check words (each frame's
# CRC-16 is taken anew), and MPEG-2 (one granule a frame).
make_song_folder "$work" "$songs" "$length" "-b 128" "-b 128 -t" "-V 2" "-b 160 -p" \
  "-V 2 --resample 22.05"
bytes=$(du -sb "$work/songs" | cut -f1)

# Each writes into a new folder; what velkaro-trim prints for each song is not kept.
run_plain() { "$trim" --head 1 --tail 1.5 "$work/songs" --output-dir "$work/plain" >/dev/null; }
run_gain() {
  "$trim" --gain -3 --head 1 --tail 1.5 "$work/songs" --output-dir "$work/gain" >/dev/null
}
run_fade() {
  "$trim" --fade-in 3 --fade-out 3 --head 1 --tail 1.5 "$work/songs" --output-dir "$work/fade" \
    >/dev/null
}

kinds=(plain gain fade)
for kind in "${kinds[@]}"; do : >"$work/$kind.times"; done
: >"$work/gain.ratios"
: >"$work/fade.ratios"
for ((r = 0; r < rounds; r++)); do
  rm -rf "$work/plain" "$work/gain" "$work/fade"
  for kind in "${kinds[@]}"; do timed "run_$kind" >>"$work/$kind.times"; done
  for kind in "${kinds[@]}"; do
    if [[ $(count "$work/$kind") != "$songs" ]]; then
      echo "level_bench: $work/$kind holds $(count "$work/$kind") songs, not $songs" >&2
      exit 1
    fi
  done
  plain_s=$(tail -n 1 "$work/plain.times")
  calc "$(tail -n 1 "$work/gain.times") / $plain_s" >>"$work/gain.ratios"
  calc "$(tail -n 1 "$work/fade.times") / $plain_s" >>"$work/fade.ratios"
done

plain=$(median <"$work/plain.times")
gain=$(median <"$work/gain.times")
fade=$(median <"$work/fade.times")
range() { sort -g "$1" | sed -n '1p;$p' | paste -sd' ' | awk '{ printf "%.2f–%.2f", $1, $2 }'; }
printf 'level_bench: %d songs of %d s, %.1f MB, median of %d rounds (warm cache)\n' \
  "$songs" "$length" "$(calc "$bytes / 1000000")" "$rounds"
printf '  %-32s %7.3f s\n' "plain cut" "$plain"
printf '  %-32s %7.3f s  %.2f × the plain cut (rounds %s)\n' "--gain -3" "$gain" \
  "$(calc "$gain / $plain")" "$(range "$work/gain.ratios")"
printf '  %-32s %7.3f s  %.2f × the plain cut (rounds %s)\n' "--fade-in 3 --fade-out 3" "$fade" \
  "$(calc "$fade / $plain")" "$(range "$work/fade.ratios")"
