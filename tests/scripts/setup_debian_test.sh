#!/usr/bin/env bash
# scripts/setup-debian.sh while another package manager holds apt's or dpkg's lock: it waits,
# says so once, and gives up with a clear message after VELKARO_APT_LOCK_WAIT seconds. apt-get
# and dpkg-query are stand-ins on PATH, so that nothing is installed and no lock of the machine
# is touched: the stand-in apt-get fails on a held lock with apt's own messages, and waits for
# dpkg's lock as long as DPkg::Lock::Timeout says, as apt does.
set -euo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/setup-debian.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/locks"

cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_LOG"
timeout=0
for arg in "$@"; do
  [[ "$arg" == DPkg::Lock::Timeout=* ]] && timeout=${arg#*=}
done
case " $* " in
  *" update "*)
    if [[ -e "$FAKE_LOCKS/lists" ]]; then
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
      echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
      exit 100
    fi
    ;;
  *" install "*)
    end=$((SECONDS + timeout))
    while [[ -e "$FAKE_LOCKS/frontend" ]] && ((SECONDS < end)); do sleep 0.2; done
    if [[ -e "$FAKE_LOCKS/frontend" ]]; then
      echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
      echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
      exit 100
    fi
    if [[ -e "$FAKE_LOCKS/no-package" ]]; then
      echo "E: Unable to locate package xauth" >&2
      exit 100
    fi
    ;;
esac
FAKE
printf '#!/bin/sh\necho "unknown ok not-installed"\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

failures=0
fail() {
  echo "FAIL: $case_name: $*" >&2
  failures=$((failures + 1))
}

# run NAME WAIT [LOCK HELD-SECONDS]: the set-up of the smallest purpose, with LOCK ("lists",
# "frontend", "no-package") there for HELD-SECONDS, or for good where that is "forever".
run() {
  case_name=$1
  local wait=$2 lock=${3:-} held=${4:-}
  rm -f "$work/locks/"* "$work/log" "$work/err"
  : >"$work/log"
  local releaser=
  if [[ -n "$lock" ]]; then
    touch "$work/locks/$lock"
    if [[ "$held" != forever ]]; then
      (sleep "$held" && rm -f "$work/locks/$lock") &
      releaser=$!
    fi
  fi
  status=0
  PATH="$work/bin:$PATH" FAKE_LOG="$work/log" FAKE_LOCKS="$work/locks" \
    VELKARO_APT_LOCK_WAIT="$wait" bash "$script" headless >/dev/null 2>"$work/err" || status=$?
  [[ -z "$releaser" ]] || wait "$releaser"
  err=$(cat "$work/err")
  updates=$(grep -c ' update ' "$work/log" || true)
  installs=$(grep -c ' install ' "$work/log" || true)
  told=$(grep -c 'waiting up to' "$work/err" || true)
}

run "no lock held" 600
((status == 0)) || fail "exit $status: $err"
((updates == 1 && installs == 1)) || fail "apt-get update $updates, install $installs times"
((told == 0)) || fail "told of a wait: $err"
grep -q '^-o DPkg::Lock::Timeout=0 install -y -qq --no-install-recommends xvfb xauth$' \
  "$work/log" || fail "install not as expected: $(cat "$work/log")"

run "package lists locked for a while" 30 lists 3
((status == 0)) || fail "exit $status: $err"
((told == 1)) || fail "told $told times: $err"
grep -q 'waiting up to 30 s' <<<"$err" || fail "no wait told: $err"
((updates >= 2 && installs == 1)) || fail "apt-get update $updates, install $installs times"

# apt waits for dpkg's lock itself once it is given the time left.
run "dpkg locked for a while" 30 frontend 3
((status == 0)) || fail "exit $status: $err"
((told == 1)) || fail "told $told times: $err"
((updates == 1 && installs == 2)) || fail "apt-get update $updates, install $installs times"
last=$(grep ' install ' "$work/log" | tail -1 | sed -n 's/.*Timeout=\([0-9]*\) .*/\1/p')
((last >= 20 && last <= 30)) || fail "the second install waited ${last:-no} seconds"

started=$SECONDS
run "package lists locked for good" 2 lists forever
((status != 0)) || fail "succeeded"
((SECONDS - started < 30)) || fail "took $((SECONDS - started)) s"
((told == 1)) || fail "told $told times: $err"
grep -q 'still holds the package lock after 2 s' <<<"$err" || fail "no clear failure: $err"
grep -q 'Could not get lock' <<<"$err" || fail "apt's own message hidden: $err"
((installs == 0)) || fail "installed after giving up"

run "dpkg locked for good, no wait allowed" 0 frontend forever
((status != 0)) || fail "succeeded"
((told == 0 && installs == 1)) || fail "told $told times, install $installs times: $err"
grep -q 'still holds the package lock after 0 s' <<<"$err" || fail "no clear failure: $err"

# Other failures are apt's own, at once.
started=$SECONDS
run "a package that is not there" 600 no-package forever
((status == 100)) || fail "exit $status"
((told == 0 && installs == 1)) || fail "told $told times, install $installs times: $err"
grep -q 'Unable to locate package' <<<"$err" || fail "apt's message hidden: $err"
((SECONDS - started < 10)) || fail "took $((SECONDS - started)) s"

run "a wait that is not a number" soon
((status == 2)) || fail "exit $status"
grep -q 'VELKARO_APT_LOCK_WAIT must be a number of seconds' <<<"$err" || fail "message: $err"
((updates == 0)) || fail "apt-get ran"

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "setup-debian.sh lock waits: all cases passed"
