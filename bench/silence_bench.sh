#!/usr/bin/env bash
# velkaro-trim --head silence --tail silence against mp3splt -r (its silence trim) and cp, on one
# 4-minute 320 kbit/s song with 2 s of dithered silence at each end, and on the same song with a
# floor of brown noise at -60 dBFS under all of it, in the same run on the same warm files, rounds
# interleaved. Prints the median wall time of each and velkaro-trim's share of mp3splt's time
# (the goal: at most 1/20); asserts only that each writes its file.
#
#   bench/silence_bench.sh [velkaro-trim=build-bench/cli/velkaro-trim] [rounds=15]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

trim=$(realpath "${1:-build-bench/cli/velkaro-trim}")
rounds=${2:-15}

for tool in lame sox mp3splt; do
  command -v "$tool" >/dev/null || { echo "silence_bench: $tool is not installed" >&2; exit 1; }
done
[[ -x $trim ]] || { echo "silence_bench: no velkaro-trim at $trim" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Pink noise stands in for music; sox dithers the silence it pads, as a mastered song's is.
sox -n -r 44100 -c 2 -b 16 "$work/song.wav" synth 236 pinknoise vol 0.3 pad 2 2
# The same with the rumble of a room or a tape under it, at -60 dBFS RMS (brown noise's peaks lie
# about 12 dB over its RMS).
sox -n -r 44100 -c 2 -b 16 "$work/floor.wav" synth 240 brownnoise vol 0.001
sox -m -v 1 "$work/song.wav" -v 1 "$work/floor.wav" "$work/floored.wav"
lame --quiet -b 320 "$work/song.wav" "$work/song.mp3"
lame --quiet -b 320 "$work/floored.wav" "$work/floored.mp3"
rm "$work/song.wav" "$work/floor.wav" "$work/floored.wav"

run_velkaro() {
  "$trim" --head silence --tail silence "$work/song.mp3" -o "$work/velkaro.mp3" >/dev/null
}
run_floored() {
  "$trim" --head silence --tail silence "$work/floored.mp3" -o "$work/floored-cut.mp3" >/dev/null
}
run_mp3splt() { mp3splt -q -r -d "$work/mp3splt" "$work/song.mp3" >/dev/null 2>&1; }
run_cp() { cp "$work/song.mp3" "$work/cp.mp3"; }

tools=(velkaro floored mp3splt cp)
for tool in "${tools[@]}"; do : >"$work/$tool.times"; done
for ((r = 0; r < rounds; r++)); do
  rm -rf "$work/velkaro.mp3" "$work/floored-cut.mp3" "$work/mp3splt" "$work/cp.mp3"
  for tool in "${tools[@]}"; do timed "run_$tool" >>"$work/$tool.times"; done
  for out in "$work/velkaro.mp3" "$work/floored-cut.mp3" "$work/cp.mp3" "$work/mp3splt"/*.mp3; do
    [[ -s $out ]] || { echo "silence_bench: $out was not written" >&2; exit 1; }
  done
done

velkaro=$(median <"$work/velkaro.times")
floored=$(median <"$work/floored.times")
mp3splt=$(median <"$work/mp3splt.times")
copy=$(median <"$work/cp.times")
echo "one 4-minute 320 kbit/s song, $rounds rounds, medians"
echo "velkaro-trim --head silence --tail silence: $velkaro s"
echo "mp3splt -r:                                 $mp3splt s"
echo "cp:                                         $copy s"
echo "  the same over a floor of brown noise:     $floored s"
echo "velkaro-trim / mp3splt:                     $(calc "$velkaro / $mp3splt")  (1/$(calc "$mp3splt / $velkaro"))"
echo "  over the floor:                           $(calc "$floored / $mp3splt")  (1/$(calc "$mp3splt / $floored"))"
echo "velkaro-trim / cp:                          $(calc "$velkaro / $copy")"
