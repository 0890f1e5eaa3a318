#!/usr/bin/env bash
# velkaro-trim --split-at against mp3splt on one long 320 kbit/s CBR song (60 minutes of noise by
# default, about 144 MB), split into 12 parts at the same 11 points, in the same run on the same
# warm file, rounds interleaved. The points are every 5 minutes plus 7.25 s, so none falls on a
# frame boundary. mp3splt is timed as it splits CBR by default (seeking by bitrate) and with -f
# (counting frames, as it must for VBR); cp of the whole song shows what writing its bytes once
# costs. Prints the median wall time of each and velkaro-trim's share of mp3splt's time (the goal:
# at most 1/5 of the default mode's); asserts nothing beyond each split writing 12 files.
#
#   bench/split_bench.sh [velkaro-trim=build-bench/cli/velkaro-trim] [minutes=60] [rounds=5]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

trim=$(realpath "${1:-build-bench/cli/velkaro-trim}")
minutes=${2:-60}
rounds=${3:-5}

for tool in lame mp3splt; do
  command -v "$tool" >/dev/null || { echo "split_bench: $tool is not installed" >&2; exit 1; }
done
[[ -x $trim ]] || { echo "split_bench: no velkaro-trim at $trim" >&2; exit 1; }
((minutes > 55)) || { echo "split_bench: the song must be longer than 55 minutes" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Noise, as bench_lib.sh's songs, piped into lame rather than kept as a file of raw samples.
head -c $((44100 * 4 * 60 * minutes)) /dev/urandom |
  lame -r -s 44.1 --bitwidth 16 --signed --little-endian --quiet -b 320 - "$work/song.mp3" \
    2>/dev/null
bytes=$(stat -c %s "$work/song.mp3")

# The same 11 points in each tool's form: m:ss.hh for velkaro-trim, m.ss.hh for mp3splt (which
# also takes the start and EOF, to write the first and the last part).
velkaro_points=()
mp3splt_points=(0.0)
for ((k = 1; k <= 11; k++)); do
  velkaro_points+=("$((5 * k)):07.25")
  mp3splt_points+=("$((5 * k)).07.25")
done
mp3splt_points+=(EOF)
parts=12

# Each writes into a new folder; what either prints is not kept.
run_velkaro() {
  "$trim" --split-at "$(IFS=,; echo "${velkaro_points[*]}")" "$work/song.mp3" \
    --output-dir "$work/velkaro" >/dev/null
}
run_mp3splt() { mp3splt -Q -d "$work/mp3splt" "$work/song.mp3" "${mp3splt_points[@]}" >/dev/null; }
run_mp3splt_f() {
  mp3splt -Q -f -d "$work/mp3splt_f" "$work/song.mp3" "${mp3splt_points[@]}" >/dev/null
}
run_cp() { mkdir "$work/cp" && cp "$work/song.mp3" "$work/cp/"; }

tools=(velkaro mp3splt mp3splt_f cp)
for tool in "${tools[@]}"; do : >"$work/$tool.times"; done
: >"$work/ratios"
for ((r = 0; r < rounds; r++)); do
  for tool in "${tools[@]}"; do rm -rf "${work:?}/$tool"; done
  for tool in "${tools[@]}"; do timed "run_$tool" >>"$work/$tool.times"; done
  for tool in "${tools[@]::3}"; do
    if [[ $(count "$work/$tool") != "$parts" ]]; then
      echo "split_bench: $work/$tool holds $(count "$work/$tool") parts, not $parts" >&2
      exit 1
    fi
  done
  calc "$(tail -n 1 "$work/velkaro.times") / $(tail -n 1 "$work/mp3splt.times")" >>"$work/ratios"
done

velkaro=$(median <"$work/velkaro.times")
mp3splt=$(median <"$work/mp3splt.times")
mp3splt_f=$(median <"$work/mp3splt_f.times")
copy=$(median <"$work/cp.times")
range() { sort -g "$1" | sed -n '1p;$p' | paste -sd' ' | awk '{ printf "1/%.1f–1/%.1f", 1 / $2, 1 / $1 }'; }
printf 'split_bench: one %d-minute 320 kbit/s CBR song, %.1f MB, into %d parts, median of %d rounds (warm cache)\n' \
  "$minutes" "$(calc "$bytes / 1000000")" "$parts" "$rounds"
printf '  %-26s %7.3f s\n' "velkaro-trim --split-at" "$velkaro"
printf '  %-26s %7.3f s  velkaro-trim 1/%.1f of it (rounds %s)\n' "mp3splt" "$mp3splt" \
  "$(calc "$mp3splt / $velkaro")" "$(range "$work/ratios")"
printf '  %-26s %7.3f s  velkaro-trim 1/%.1f of it\n' "mp3splt -f" "$mp3splt_f" \
  "$(calc "$mp3splt_f / $velkaro")"
printf '  %-26s %7.3f s  velkaro-trim %.2f × of it\n' "cp of the whole song" "$copy" \
  "$(calc "$velkaro / $copy")"
