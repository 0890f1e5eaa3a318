#!/usr/bin/env bash
# The README's recipe for a library on many machines, run as written: GNU parallel feeds the
# songs of a library to velkaro-trim, one job per song, is stopped part way and resumed with
# --resume-failed. Then the same over SSH to a host on 127.0.0.1 (an sshd started here with
# throwaway keys), the songs sent with --transferfile and the cuts brought back with --return
# under the jobs' numbers, then put in their places.
# Every output must be byte-identical to one velkaro-trim -r run on one machine, no song cut
# twice, and the collected JSON one valid line per song.
#   parallel_recipe_test.sh VELKARO_TRIM FIXTURE_DIR
# Exits 77 (skipped) where parallel is not installed.
set -euo pipefail

trim=$(realpath "$1")
fixtures=$(realpath "$2")
command -v parallel >/dev/null || { echo "parallel is not installed"; exit 77; }

work=$(mktemp -d)
sshd_pid=
cleanup() {
  [[ -n $sshd_pid ]] && kill "$sshd_pid" 2>/dev/null || true
  [[ -n ${KEEP_WORK:-} ]] || rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A library of 16 songs two levels deep, names with spaces and Chinese, one file that is no song,
# and an output of an earlier run, which the song list leaves out.
make_library() {
  local lib=$1 i=0
  mkdir -p "$lib/专辑 一/CD 2" "$lib/live" "$lib/剪辑后的文件"
  for song in cbr_info cbr_no_info vbr_xing vbr_no_xing; do
    for folder in . "专辑 一" "专辑 一/CD 2" live; do
      i=$((i + 1))
      cp "$fixtures/$song.mp3" "$lib/$folder/歌 $i.mp3"
    done
  done
  cp "$fixtures/not_mp3_wave.mp3" "$lib/live/not a song.mp3"
  cp "$fixtures/cbr_info.mp3" "$lib/剪辑后的文件/old.mp3"
}

# The reference: the whole library on one machine.
make_library reference
status=0
"$trim" --head 0.3 --tail 0.2 -r reference --output-dir reference/剪辑后的文件 >/dev/null 2>&1 ||
  status=$?
((status == 1)) || fail "the one-machine run exited $status, not 1 (one file is no song)"

# The outputs of a library, by path, as "checksum path" lines.
outputs() {
  (cd "$1/剪辑后的文件" && find . -type f ! -name old.mp3 -print0 | sort -z | xargs -0 md5sum)
}

# --- The recipe, as the README gives it ---
# The songs by their paths in the library, without what earlier runs wrote.
list_songs() {
  find . -name 剪辑后的文件 -prune -o -type f -iname '*.mp3' -printf '%P\0' > songs.list
}
# Hosts that see the library at one path: one job per song, each writing its song's cut into the
# mirror of the library under 剪辑后的文件/ and printing one JSON line, kept per job in res/.
run_recipe() {
  parallel -0 -a songs.list --joblog cut.log --resume-failed --results 'res/{#}/' "$@" \
    "mkdir -p 剪辑后的文件/{//} && $trim --head 0.3 --tail 0.2 --json {} -o 剪辑后的文件/{}"
}
# Hosts that do not: each song is sent, cut there under its job's number, and the cut brought
# back (a name of digits: parallel 20221122 quotes names with spaces wrongly in --return).
run_recipe_sending() {
  parallel -0 -a songs.list --joblog cut.log --resume-failed --results 'res/{#}/' "$@" \
    --wd ... --transferfile {} --return '剪辑后的文件/{#}.mp3' --cleanup \
    "mkdir -p 剪辑后的文件 && $trim --head 0.3 --tail 0.2 --json {} -o 剪辑后的文件/{#}.mp3"
}
# Then each cut brought back goes to its song's place in the mirror.
place_cuts() {
  local number=0 song
  while IFS= read -r -d '' song; do
    number=$((number + 1))
    [[ -f 剪辑后的文件/$number.mp3 ]] || continue
    mkdir -p "剪辑后的文件/$(dirname "$song")"
    mv "剪辑后的文件/$number.mp3" "剪辑后的文件/$song"
  done < songs.list
}

# Checks a library cut by the recipe against the reference, its job log and its report.
check_run() {
  local lib=$1
  [[ "$(outputs "$lib")" == "$(outputs reference)" ]] || {
    diff <(outputs "$lib") <(outputs reference) >&2 || true
    fail "$lib: outputs differ from the one-machine run"
  }
  # The job log: every song that was written has one line, with exit value 0; only the file
  # that is no song ran again (exit value 1, its reason in its JSON line).
  awk -F'\t' 'NR > 1 { runs[$1]++; if ($7 == 0) ok[$1]++; else if ($7 != 1) bad = 1 }
    END {
      for (s in runs) if (ok[s] > 1 || (ok[s] == 1 && runs[s] != 1)) bad = 1
      if (length(runs) != 17) bad = 1
      exit bad
    }' "$lib/cut.log" || fail "$lib: the job log shows a song cut twice or one missing"
  cat "$lib"/res/*/stdout > "$lib/report.jsonl"
  python3 - "$lib/report.jsonl" <<'EOF' || fail "$1: the report is not one JSON line per song"
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
assert len(rows) == 17, len(rows)
assert len({r["path"] for r in rows}) == 17
results = sorted(r["result"] for r in rows)
assert results == ["not-mp3"] + ["written"] * 16, results
EOF
}

# --- Two local job slots, stopped part way and resumed ---
make_library local
(
  cd local
  list_songs
  # Jobs started a quarter second apart, so that the stop lands part way.
  run_recipe -S 2/: --delay 0.25 > /dev/null 2>&1 &
  pid=$!
  for _ in $(seq 200); do
    (($(wc -l 2>/dev/null < cut.log || echo 0) >= 5)) && break
    sleep 0.05
  done
  # TERM to parallel (the child of the background shell): no new jobs; those running finish
  # and are logged.
  pkill -TERM -P "$pid"
  wait "$pid" || true
  done_first=$(($(wc -l < cut.log) - 1))
  ((done_first >= 4 && done_first < 17)) || fail "the first run was not stopped part way ($done_first jobs)"
  status=0
  run_recipe -S 2/: > /dev/null 2>&1 || status=$?
  # parallel exits with the number of failed jobs: the file that is no song.
  ((status == 1)) || fail "the resumed run exited $status, not 1"
)
check_run local
echo "two local job slots: $(($(wc -l < local/cut.log) - 1)) jobs logged, outputs as one machine's"

# --- One host over SSH, the songs sent and the cuts brought back ---
sshd=/usr/sbin/sshd
if [[ ! -x $sshd ]]; then
  echo "openssh-server is not installed: the SSH part is skipped"
  exit 0
fi
mkdir -p ssh
ssh-keygen -q -t ed25519 -N '' -f ssh/host_key
ssh-keygen -q -t ed25519 -N '' -f ssh/user_key
cp ssh/user_key.pub ssh/authorized_keys
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > ssh/sshd_config <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $work/ssh/host_key
AuthorizedKeysFile $work/ssh/authorized_keys
PidFile $work/ssh/sshd.pid
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
EOF
# Root's sshd needs its privilege separation folder; another user's runs without one.
[[ $(id -u) != 0 ]] || mkdir -p /run/sshd
"$sshd" -D -e -f "$work/ssh/sshd_config" 2> ssh/log &
sshd_pid=$!
ssh_command="ssh -p $port -i $work/ssh/user_key -o BatchMode=yes -o StrictHostKeyChecking=no \
-o UserKnownHostsFile=/dev/null -o LogLevel=ERROR"
for _ in $(seq 100); do
  $ssh_command 127.0.0.1 true 2>/dev/null && break
  sleep 0.1
done
$ssh_command 127.0.0.1 true || { cat ssh/log >&2; fail "sshd on 127.0.0.1:$port did not let us in"; }

make_library remote
(
  cd remote
  list_songs
  status=0
  run_recipe_sending --ssh "$ssh_command" -S 2/127.0.0.1 > /dev/null 2> parallel.err || status=$?
  ((status == 1)) || { cat parallel.err >&2; fail "the run over SSH exited $status, not 1"; }
  place_cuts
)
check_run remote
echo "one host over SSH: songs sent and cuts returned, outputs as one machine's"
