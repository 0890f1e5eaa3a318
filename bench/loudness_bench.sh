#!/usr/bin/env bash
# velkaro-trim --normalize (each song decoded once and its loudness measured, then written with
# its gain) against ffmpeg's EBU R128 meter over the same songs (`ffmpeg -nostats -i SONG -af
# ebur128 -f null -`: decoded and measured, nothing written), one song at a time and two at a
# time, and against velkaro-trim's plain copy of the whole songs, in the same run on the same
# warm files, rounds interleaved. Prints the median wall time of each and the ratios; asserts
# nothing beyond velkaro-trim writing one file per song and ffmpeg succeeding on each.
#
#   bench/loudness_bench.sh [velkaro-trim=build-bench/cli/velkaro-trim] [songs=20] [seconds=60] [rounds=1]
#
# Needs lame and ffmpeg (scripts/setup-debian.sh bench installs them).
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

trim=$(realpath "${1:-build-bench/cli/velkaro-trim}")
songs=${2:-20}
length=${3:-60}
rounds=${4:-1}

for tool in lame ffmpeg; do
  command -v "$tool" >/dev/null || { echo "loudness_bench: $tool is not installed" >&2; exit 1; }
done
[[ -x $trim ]] || { echo "loudness_bench: no velkaro-trim at $trim" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The song folder of level_bench.sh: CBR with and without an Info header, VBR, CBR with check
# words and MPEG-2.
make_song_folder "$work" "$songs" "$length" "-b 128" "-b 128 -t" "-V 2" "-b 160 -p" \
  "-V 2 --resample 22.05"
bytes=$(du -sb "$work/songs" | cut -f1)

# The whole of each song, so that both measure the same audio.
run_normalize() { "$trim" --normalize "$work/songs" --output-dir "$work/normalized" >/dev/null; }
run_plain() { "$trim" "$work/songs" --output-dir "$work/plain" >/dev/null; }
ffmpeg_one() { ffmpeg -nostdin -hide_banner -nostats -i "$1" -af ebur128 -f null - 2>/dev/null; }
export -f ffmpeg_one
run_ffmpeg() { for song in "$work"/songs/*.mp3; do ffmpeg_one "$song"; done; }
# shellcheck disable=SC2016 # "$1" is the inner shell's: the song xargs hands it.
run_ffmpeg2() {
  find "$work/songs" -maxdepth 1 -name '*.mp3' -print0 |
    xargs -0 -P 2 -I SONG bash -c 'ffmpeg_one "$1"' _ SONG
}

kinds=(normalize plain ffmpeg ffmpeg2)
for kind in "${kinds[@]}"; do : >"$work/$kind.times"; done
for ((r = 0; r < rounds; r++)); do
  rm -rf "$work/normalized" "$work/plain"
  for kind in "${kinds[@]}"; do timed "run_$kind" >>"$work/$kind.times"; done
  for out in "$work/normalized" "$work/plain"; do
    if [[ $(count "$out") != "$songs" ]]; then
      echo "loudness_bench: $out holds $(count "$out") songs, not $songs" >&2
      exit 1
    fi
  done
done

normalize=$(median <"$work/normalize.times")
plain=$(median <"$work/plain.times")
ffmpeg=$(median <"$work/ffmpeg.times")
ffmpeg2=$(median <"$work/ffmpeg2.times")
audio=$((songs * length))
printf 'loudness_bench: %d songs of %d s, %.1f MB, median of %d rounds (warm cache)\n' \
  "$songs" "$length" "$(calc "$bytes / 1000000")" "$rounds"
printf '  %-36s %7.3f s  %6.0f × real time\n' "velkaro-trim --normalize" "$normalize" \
  "$(calc "$audio / $normalize")"
printf '  %-36s %7.3f s\n' "velkaro-trim, whole songs" "$plain"
printf '  %-36s %7.3f s  %6.0f × real time\n' "ffmpeg -af ebur128, one at a time" "$ffmpeg" \
  "$(calc "$audio / $ffmpeg")"
printf '  %-36s %7.3f s  %6.0f × real time\n' "ffmpeg -af ebur128, two at a time" "$ffmpeg2" \
  "$(calc "$audio / $ffmpeg2")"
printf '  --normalize / ffmpeg one at a time = %.2f\n' "$(calc "$normalize / $ffmpeg")"
printf '  --normalize / ffmpeg two at a time = %.2f\n' "$(calc "$normalize / $ffmpeg2")"
