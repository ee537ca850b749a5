#!/usr/bin/env bash
# scripts/run without a display it can reach: one line on stderr that says so
# and names the way on, status 1, and nothing started, neither the packages'
# set-up nor a build nor the local service nor the keyring, in every mode.
# scripts/run runs in a copy of the scripts folder whose set-up, service and
# keyring scripts, and cmake on PATH, only note that they were started.
#
#   run_display_test.sh SCRATCH_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
[ $# -eq 1 ] || { echo "usage: $0 SCRATCH_DIR" >&2; exit 2; }
rm -rf "$1"
mkdir -p "$1/repo/scripts" "$1/bin"
scratch="$(cd "$1" && pwd)"
started="$scratch/started"
cp "$repo/scripts/run" "$scratch/repo/scripts/run"
for name in repo/scripts/setup repo/scripts/local-service repo/scripts/test-keyring bin/cmake; do
  printf '#!/bin/sh\necho %s >>"%s"\n' "${name##*/}" "$started" >"$scratch/$name"
  chmod +x "$scratch/$name"
done

# A display number with no server behind it.
number=4711
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
command -v xdpyinfo >/dev/null || { echo "run_display: xdpyinfo is missing; run scripts/setup" >&2; exit 1; }

failures=0
# check NAME PATTERN [VAR=VALUE ...] -- [ARG ...]: scripts/run with only the
# given display variables, and ARGs.
check() {
  local name="$1" pattern="$2"
  shift 2
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  rm -f "$started"
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$scratch/bin:$PATH" "${settings[@]}" \
    "$scratch/repo/scripts/run" "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
  local problem=""
  if [ "$status" -ne 1 ]; then
    problem="ended with status $status, not 1"
  elif [ -s "$scratch/out" ]; then
    problem="wrote to stdout"
  elif [ "$(wc -l <"$scratch/err")" -ne 1 ]; then
    problem="wrote $(wc -l <"$scratch/err") lines, not one"
  elif ! grep -Eq "^run: $pattern, so nothing was started: run it in a desktop session, or as xvfb-run scripts/run\$" \
      "$scratch/err"; then
    problem="said something else"
  elif [ -e "$started" ]; then
    problem="started $(tr '\n' ' ' <"$started")"
  elif [ -e "$scratch/state" ]; then
    problem="made its throw-away location"
  fi
  if [ -n "$problem" ]; then
    echo "run_display: $name: $problem" >&2
    sed 's/^/  | /' "$scratch/out" "$scratch/err" >&2
    failures=$((failures + 1))
  fi
}

no_display='no display to show the window on \(neither DISPLAY nor WAYLAND_DISPLAY is set\)'
check "no display" "$no_display" -- --state "$scratch/state"
check "no display, with a build" "$no_display" -- --build-dir "$scratch/build"
check "no display, the user's own settings" "$no_display" -- --configured
check "no display, another program" "$no_display" -- --program /bin/true
check "an X display that cannot be opened" "the display :$number cannot be opened" DISPLAY=":$number" -- \
  --state "$scratch/state"
check "a Wayland display that cannot be opened" "the Wayland display kelvo-test-none cannot be opened" \
  WAYLAND_DISPLAY=kelvo-test-none XDG_RUNTIME_DIR="$scratch" -- --state "$scratch/state"

# A platform of Qt's that draws without a display needs none: the run goes on
# to the set-up (and then stops, there being no build).
rm -f "$started"
env -u DISPLAY -u WAYLAND_DISPLAY PATH="$scratch/bin:$PATH" QT_QPA_PLATFORM=offscreen \
  "$scratch/repo/scripts/run" >/dev/null 2>&1 || true
if [ "$(head -n 1 "$started" 2>/dev/null)" != setup ]; then
  echo "run_display: QT_QPA_PLATFORM=offscreen was refused a display" >&2
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1
echo "run_display: refused in one line, with nothing started, in every case"
