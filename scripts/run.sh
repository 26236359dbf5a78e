#!/usr/bin/env bash
# Starts the host with the bundled staff page on the session's display server: Wayland when
# WAYLAND_DISPLAY is set, X11 when DISPLAY is, and a virtual X display of its own when there is
# neither. Once the page has loaded it writes a screenshot of the window (on X), or says why not.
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
host_pid=""     # the host itself, the only process this script signals
launcher_pid="" # what was started: the host, or the private bus around it

cleanup() {
  if [ -n "$launcher_pid" ] && kill -0 "$launcher_pid" 2>/dev/null; then
    [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null
    wait "$launcher_pid" 2>/dev/null
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

virtual=0
if [ -n "${WAYLAND_DISPLAY:-}" ]; then
  backend=wayland
  echo "Wayland session found ($WAYLAND_DISPLAY): the host runs as a Wayland client."
elif [ -n "${DISPLAY:-}" ]; then
  backend=x11
  echo "X11 session found ($DISPLAY)."
else
  virtual=1
  backend=x11
  start_virtual_display "$work" || { echo "run: the virtual display did not start" >&2; exit 1; }
  # Nobody uses assistive technologies on a display nobody sees.
  export NO_AT_BRIDGE=1 GTK_A11Y=none
  echo "No display found: started a virtual display $DISPLAY."
fi
# A backend the user chose stays theirs.
export GDK_BACKEND=${GDK_BACKEND:-$backend}

# The host is a single-instance application and talks to the desktop over the session bus.
launcher=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  launcher=(dbus-run-session --)
fi

# The console goes through tee by process substitution, so $! is not tee's. The host writes
# its own pid before it starts: under a private bus $! is the bus launcher, which would not
# pass a signal on.
"${launcher[@]}" /bin/sh -c 'echo $$ >"$0"; exec "$@"' "$work/host.pid" "$host" "$@" \
  > >(tee "$work/console.log") 2>&1 &
launcher_pid=$!
for _ in $(seq 1 100); do
  host_pid=$(cat "$work/host.pid" 2>/dev/null)
  [ -n "$host_pid" ] && break
  kill -0 "$launcher_pid" 2>/dev/null || break
  sleep 0.05
done

for _ in $(seq 1 300); do
  grep -q "Page loaded" "$work/console.log" 2>/dev/null && break
  kill -0 "$launcher_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$GDK_BACKEND" = x11 ]; then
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
else
  # A Wayland compositor lets no client read the screen: only the compositor itself or the
  # desktop portal, which asks the user first.
  echo "run: no screenshot on Wayland: the compositor lets no program read the screen unasked" \
    "(scripts/take-screenshot.sh takes one on a virtual X display)." >&2
fi

if [ -n "${RUN_SECONDS:-}" ]; then
  waited=0
  while [ "$waited" -lt "$RUN_SECONDS" ] && kill -0 "$launcher_pid" 2>/dev/null; do
    sleep 1
    waited=$((waited + 1))
  done
  # Only this run's host: another one started from the same build (a test) carries on.
  if [ -n "$host_pid" ] && kill -0 "$launcher_pid" 2>/dev/null; then
    kill -TERM "$host_pid" 2>/dev/null
  fi
fi
wait "$launcher_pid"
status=$?
host_pid=""
launcher_pid=""
exit $status
