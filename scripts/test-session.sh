#!/usr/bin/env bash
# Runs a command inside a private test session: throw-away HOME and XDG folders, a virtual
# X display (unless one is given) and a private session bus with no service folders.
#   scripts/test-session.sh COMMAND [ARGS...]
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=$(mktemp -d /tmp/plivox-session.XXXXXX)
xvfb_pid=""
source "$here/scripts/virtual-display.sh"

cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT

export HOME=$root/home
export XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data XDG_CACHE_HOME=$root/cache
export XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 GTK_A11Y=none
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

if [ -z "${DISPLAY:-}" ]; then
  if ! start_virtual_display "$root"; then
    echo "test-session: Xvfb did not start" >&2
    cat "$root/xvfb.log" >&2
    exit 1
  fi
fi

dbus-run-session --config-file="$here/tests/fixtures/session-bus.conf" -- "$@"
