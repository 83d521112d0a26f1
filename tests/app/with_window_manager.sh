#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command on a virtual display of its own (Xvfb) under a real window
# manager (openbox), for tests that drive the program as a user of a
# desktop does: windows framed and focused by the window manager, keys
# that come through the display server.
#
#   with_window_manager.sh COMMAND [ARGUMENT...]
#
# Exits with the command's status, 77 (skipped) when Xvfb or openbox is
# missing, 1 when the display or the window manager does not come up.
set -euo pipefail

(($# > 0)) || { echo "usage: with_window_manager.sh COMMAND [ARGUMENT...]"; exit 2; }
for tool in Xvfb openbox; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
command -v wmctrl >/dev/null || { echo "FAIL: wmctrl is missing (scripts/deps.sh installs it)"; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Polls a command for up to $1 tenths of a second; true once it succeeds.
wait_for() {
  local tenths=$1
  shift
  for ((i = 0; i < tenths; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 100 test -s "$work/display" || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 100 wmctrl -m || { echo "FAIL: openbox did not take the display"; cat "$work/openbox.log"; exit 1; }

export QT_QPA_PLATFORM=xcb
# Under LeakSanitizer: libdbus, which Qt's xcb platform uses, keeps an
# allocation until the process ends (window_manager.supp).
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/window_manager.supp"
status=0
"$@" || status=$?
exit "$status"
