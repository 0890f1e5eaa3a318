#!/usr/bin/env bash
# velkaro-trim --sample-accurate against the byte cut over the same folder of generated songs, in
# the same run on the same warm files, rounds interleaved. Prints the median wall time of each and
# their ratio (the goal: at most 1.2); asserts nothing beyond each run writing one file per song.
#
#   bench/sample_bench.sh [velkaro-trim=build-bench/cli/velkaro-trim] [songs=200] [seconds=60] [rounds=5]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

trim=$(realpath "${1:-build-bench/cli/velkaro-trim}")
songs=${2:-200}
length=${3:-60}
rounds=${4:-5}

command -v lame >/dev/null || { echo "sample_bench: lame is not installed" >&2; exit 1; }
[[ -x $trim ]] || { echo "sample_bench: no velkaro-trim at $trim" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The kinds of song a cut to the sample treats differently: CBR with an Info header, CBR without
# one (no LAME tag), VBR with a Xing header, CBR with check words, and MPEG-2.
make_song_folder "$work" "$songs" "$length" "-b 128" "-b 128 -t" "-V 2" "-b 160 -p" \
  "-V 2 --resample 22.05"

run_bytes() { "$trim" --head 7.77 --tail 0.5 "$work/songs" --output-dir "$work/bytes"; }
run_samples() {
  "$trim" --sample-accurate --head 7.77 --tail 0.5 "$work/songs" --output-dir "$work/samples"
}

: >"$work/bytes.times"
: >"$work/samples.times"
for ((r = 0; r < rounds; r++)); do
  rm -rf "$work/bytes" "$work/samples"
  timed run_bytes >>"$work/bytes.times"
  timed run_samples >>"$work/samples.times"
  for out in "$work/bytes" "$work/samples"; do
    if [[ $(count "$out") != "$songs" ]]; then
      echo "sample_bench: $out holds $(count "$out") songs, not $songs" >&2
      exit 1
    fi
  done
done

bytes=$(median <"$work/bytes.times")
samples=$(median <"$work/samples.times")
echo "songs: $songs of $length s, $rounds rounds, medians"
echo "byte cut:          $bytes s"
echo "--sample-accurate: $samples s"
echo "ratio:             $(calc "$samples / $bytes")"
