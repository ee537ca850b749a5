#!/usr/bin/env bash
# scripts/run on a headless display, with the application already built in
# BUILD_DIR: against a local service of its own, its window must come up at
# 500x700 with the window icon, with every address of its settings on this
# computer and the recovery page answering, run for a few seconds, close on
# request with status 0, and afterwards no process of the service or of the
# private keyring may be left.
#
#   run_smoke_test.sh BUILD_DIR STATE_DIR
#
# STATE_DIR keeps what the run left: run.log and first-screen.png.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"

if [ "${1:-}" != --on-display ]; then
  [ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR STATE_DIR" >&2; exit 2; }
  rm -rf "$2"
  mkdir -p "$2"
  # The window goes to the X server, not to the offscreen platform of the
  # widget tests.
  unset QT_QPA_PLATFORM
  exec xvfb-run -a -s "-screen 0 1200x800x24" "$0" --on-display "$1" "$(cd "$2" && pwd)"
fi
build="$2"
state="$3"
x_window() { /usr/bin/python3 "$here/x_window.py" "$@"; }
fail() {
  echo "run_smoke: $*" >&2
  echo "--- run.log" >&2
  cat "$state/run.log" >&2 || true
  exit 1
}

"$repo/scripts/run" --build-dir "$build" --state "$state" >"$state/run.log" 2>&1 &
run=$!
# A failing check ends scripts/run too, which then stops the service and the
# keyring; run is cleared once it has been waited for, so that no pid used
# again meanwhile is signalled.
end_run() {
  if [ -n "$run" ]; then
    kill "$run" 2>/dev/null || true
    wait "$run" 2>/dev/null || true
  fi
}
trap end_run EXIT

shape="$(x_window wait 240)" || fail "no window appeared"
[ "$shape" = "500x700 icon" ] || fail "the window came up as $shape, not 500x700 with its icon"
grep -q '^run: demo account ' "$state/run.log" || fail "no demo account was printed"

# What is running now, to look for afterwards: the service's recorded
# processes and the keyring's, each by pid and start time, so that a pid
# used again meanwhile is not taken for ours.
/usr/bin/python3 - "$state/service/run/state.json" "$state/keyring" >"$state/processes" <<'PY'
import json, os, sys
pids = []
with open(sys.argv[1]) as f:
    pids += [entry["pid"] for entry in json.load(f)["processes"].values()]
for name in ("dbus.pid", "keyring.pid"):
    with open(os.path.join(sys.argv[2], name)) as f:
        pids.append(int(f.read().strip()))
for pid in pids:
    with open("/proc/%d/stat" % pid) as f:
        print(pid, f.read().rsplit(")", 1)[1].split()[19])
PY
[ -s "$state/processes" ] || fail "no service processes were recorded"

# Every address the application reads from its settings is the local
# service's, so that nothing it opens or asks leaves this computer; the
# recovery page answers.
conf="$state/config/orvak/kelvo.conf"
keys="$(sed -n 's/^const char\* const [a-z_]*_key = "\([a-z_]*_url\)";$/\1/p' \
  "$repo/src/model/model/service_addresses.cpp")"
[ -n "$keys" ] || fail "no address keys found in service_addresses.cpp"
for key in $keys; do
  grep -q "^$key=" "$conf" || fail "$conf lacks $key"
done
off_machine="$(grep -E '^[a-z_]+_url=' "$conf" | grep -Ev '^[a-z_]+_url=http://127\.0\.0\.1:[0-9]+(/|$)')" || true
[ -z "$off_machine" ] || fail "addresses off this machine in $conf: $off_machine"
recovery_url="$(sed -n 's/^recovery_url=//p' "$conf")"
curl -sS --fail --noproxy "*" --max-time 60 "$recovery_url" -o "$state/recovery.html" || fail "the recovery page $recovery_url does not answer"
grep -q "Password recovery is not part of the demo" "$state/recovery.html" ||
  fail "the recovery page does not say that recovery is not part of the demo"

# The first screen is drawn within a second or two on a quiet machine; the
# deadline only guards against one that never is.
x_window drawn 240 || fail "the window was never drawn"
x_window shot "$state/first-screen.png"
x_window close || fail "the window had gone before it was closed"
# A close that reaches the program while it is still busy starting may be
# dropped (a loaded machine shows it): ask again, as a person would click
# once more, until the program ends or three minutes have gone.
closing_deadline=$((SECONDS + 180))
while [ $SECONDS -lt $closing_deadline ]; do
  kill -0 "$run" 2>/dev/null || break
  sleep 5
  kill -0 "$run" 2>/dev/null || break
  x_window close >/dev/null 2>&1 || true
done
if kill -0 "$run" 2>/dev/null; then
  fail "scripts/run was still running three minutes after the window was asked to close"
fi

status=0
wait "$run" || status=$?
run=""
[ "$status" -eq 0 ] || fail "scripts/run ended with status $status"

left="$(/usr/bin/python3 - "$state/processes" <<'PY'
import sys
for line in open(sys.argv[1]):
    pid, start = line.split()
    try:
        fields = open("/proc/%s/stat" % pid).read().rsplit(")", 1)[1].split()
    except OSError:
        continue
    # A zombie is gone but for its exit status.
    if fields[19] == start and fields[0] != "Z":
        print(pid, end=" ")
PY
)"
[ -z "$left" ] || fail "still running after the window closed: $left"
echo "run_smoke: the window came up as $shape, closed with status 0, and the service was stopped"
