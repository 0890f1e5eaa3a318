# What the whole-process benchmarks share; sourced, not run.

# A decimal point in $EPOCHREALTIME and in awk's numbers, whatever the user's locale.
export LC_ALL=C.UTF-8

# Fills "$work/songs" with `songs` songs of `length` seconds of noise, the kinds of song (lame's
# options) taken in turn. Needs lame.
make_song_folder() {
  local work=$1 songs=$2 length=$3
  shift 3
  local kinds=("$@")
  mkdir "$work/songs"
  head -c $((44100 * 4 * length)) /dev/urandom >"$work/noise.raw"
  local raw=(-r -s 44.1 --bitwidth 16 --signed --little-endian --quiet)
  local k i
  for k in "${!kinds[@]}"; do
    # shellcheck disable=SC2086
    lame "${raw[@]}" ${kinds[k]} "$work/noise.raw" "$work/kind$k.mp3" 2>/dev/null
  done
  rm "$work/noise.raw"
  for ((i = 0; i < songs; i++)); do
    cp "$work/kind$((i % ${#kinds[@]})).mp3" "$(printf '%s/songs/歌曲 %03d.mp3' "$work" "$i")"
  done
}

calc() { awk "BEGIN { print $1 }"; }

# Wall time of one run of a command, in seconds.
timed() {
  local start=$EPOCHREALTIME
  "$@"
  calc "$EPOCHREALTIME - $start"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

count() { find "$1" -maxdepth 1 -type f -name '*.mp3' | wc -l; }
