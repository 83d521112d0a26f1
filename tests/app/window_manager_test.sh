#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The demo under a real window manager (openbox on a virtual display of its
# own): openbox frames the main form at its stored outer rectangle, the
# window can be maximised and restored, it comes up although the command
# line names Qt options (the program reads no arguments), and closing it
# through the window manager ends the program with 0.
#
#   window_manager_test.sh <vantordemo>
#
# Exits 77 (skipped) when Xvfb or openbox is missing; every wait has a
# deadline, so it never hangs.
set -euo pipefail

demo=${1:?usage: window_manager_test.sh <vantordemo>}
for tool in Xvfb openbox; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
for tool in wmctrl xprop xwininfo xdotool; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/deps.sh installs it)"; exit 1; }
done

title='Demo Using TVantor Component'
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; }
  done
  exit 1
}

# Polls a command for up to $1 tenths of a second; true once it succeeds.
wait_for() {
  local tenths=$1
  shift
  for ((i = 0; i < tenths; i++)); do
    if "$@" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

# A display of its own: Xvfb picks a free number and writes it to the file.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 100 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 100 wmctrl -m >/dev/null || fail "openbox did not take the display"

# Under the sanitizers: what libdbus keeps to the end is not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/window_manager.supp"

# Qt options on the command line must change nothing: with -platform
# offscreen taken, no window would appear on the display.
QT_QPA_PLATFORM=xcb "$demo" -platform offscreen -reverse >"$work/demo.log" 2>&1 &
demo_pid=$!
pids+=("$demo_pid")

window_id() { wmctrl -l | awk -v t="$title" 'substr($0, index($0, $4)) == t { print $1; exit }'; }
has_window() { [ -n "$(window_id)" ]; }
wait_for 150 has_window || fail "no window titled '$title' appeared"
window=$(window_id)

# The outer rectangle: the client area (xwininfo) plus the frame openbox
# reports (_NET_FRAME_EXTENTS: left, right, top, bottom).
outer() {
  local info extents x y w h l r t b
  info=$(xwininfo -id "$window")
  x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
  w=$(awk '/^ *Width:/ { print $NF }' <<<"$info")
  h=$(awk '/^ *Height:/ { print $NF }' <<<"$info")
  extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
  [ -n "$extents" ] || return 1
  IFS=, read -r l r t b <<<"$extents"
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}
state() { xprop -id "$window" _NET_WM_STATE; }
is_outer() { [ "$(outer)" = "$1" ]; }
is_maximised() { state | grep -q _NET_WM_STATE_MAXIMIZED_VERT && state | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
not_maximised() { ! state | grep -q _NET_WM_STATE_MAXIMIZED; }

stored="200 104 321 266"
wait_for 50 is_outer "$stored" || fail "framed at '$(outer)', not at the stored outer rectangle '$stored'"

wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
wait_for 50 is_maximised || fail "not maximised: $(state), outer '$(outer)'"
# The form must not undo it once the window manager has resized it. A
# later event shows that it has had its chance: a letter typed into the
# first input box and Alt+E ("&Execute") bring up the conversion error box,
# a window of its own. The demo handles the keys after the resize, and the
# window manager the box after any resize the demo asked for, so once the
# box is listed an undoing would have been seen.
windows() { wmctrl -l | wc -l; }
alone=$(windows)
xdotool key --clearmodifiers x alt+e
more_windows() { (($(windows) > alone)); }
wait_for 50 more_windows || fail "no error box came up for the input 0x"
is_maximised || fail "maximising was undone: $(state), outer '$(outer)'"
xdotool key --clearmodifiers Return
alone_again() { (($(windows) == alone)); }
wait_for 50 alone_again || fail "the error box did not close"
read -r _ _ width height <<<"$(outer)"
if ((width != 1024 || height < 600)); then
  fail "maximised to ${width}x${height}, not to the screen (1024x768)"
fi

wmctrl -i -r "$window" -b remove,maximized_vert,maximized_horz
wait_for 50 not_maximised || fail "still maximised after restoring: $(state)"
wait_for 50 is_outer "$stored" || fail "restored to '$(outer)', not to '$stored'"

# Closed by the window manager, as the system menu or Alt+F4 would.
wmctrl -i -c "$window"
for ((i = 0; i < 100; i++)); do
  kill -0 "$demo_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$demo_pid" 2>/dev/null && fail "the demo did not end when its window was closed"
status=0
wait "$demo_pid" || status=$?
((status == 0)) || fail "the demo ended with $status"
echo "PASS: framed at $stored, maximised to ${width}x${height} and restored, closed with 0"
