#!/usr/bin/env bash
# Starts the host with the bundled staff page. Without a display it starts a virtual one,
# says so, and writes a screenshot of the window once the page has loaded.
# RUN_SECONDS=N ends the host cleanly after N seconds.
set -uo pipefail

build=${1:-build}
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
host="$here/$build/bin/plivox-desktop"
source "$here/scripts/virtual-display.sh"
screenshot="$here/$build/run-screenshot.png"
work=$(mktemp -d /tmp/plivox-run.XXXXXX)
xvfb_pid=""
host_pid=""

cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

virtual=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  virtual=1
  start_virtual_display "$work" || { echo "run: the virtual display did not start" >&2; exit 1; }
  # Nobody uses assistive technologies on a display nobody sees.
  export NO_AT_BRIDGE=1 GTK_A11Y=none
  echo "No display found: started a virtual display $DISPLAY."
fi

# The host is a single-instance application and talks to the desktop over the session bus.
launcher=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  launcher=(dbus-run-session --)
fi

"${launcher[@]}" "$host" "$@" 2>&1 | tee "$work/console.log" &
host_pid=$!

if [ "$virtual" = 1 ]; then
  for _ in $(seq 1 300); do
    grep -q "Page loaded" "$work/console.log" 2>/dev/null && break
    sleep 0.1
  done
  sleep 1 # let the first frame reach the screen
  # GTK 4 windows cannot be read one by one: take the screen and cut the window out of it.
  crop=()
  window=$(xdotool search --onlyvisible --name '^Plivox Desktop$' 2>/dev/null | head -n1)
  if [ -n "$window" ]; then
    eval "$(xdotool getwindowgeometry --shell "$window")"
    crop=(-crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage)
  fi
  if import -window root "${crop[@]}" "$screenshot" 2>"$work/import.log"; then
    echo "Screenshot of the window: $screenshot"
  else
    echo "run: could not take a screenshot: $(cat "$work/import.log")" >&2
  fi
fi

if [ -n "${RUN_SECONDS:-}" ]; then
  waited=0
  while [ "$waited" -lt "$RUN_SECONDS" ] && kill -0 "$host_pid" 2>/dev/null; do
    sleep 1
    waited=$((waited + 1))
  done
  pkill -TERM -f "^$host" 2>/dev/null
fi
wait "$host_pid"
status=$?
host_pid=""
exit $status
