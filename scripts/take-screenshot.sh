#!/usr/bin/env bash
# Takes the screenshot that the README and the package's AppStream data show: the host with its
# bundled page on a virtual display of its own (scripts/run.sh), kept as
# packaging/screenshots/main.png.
#   scripts/take-screenshot.sh [BUILD]
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
rm -f "$build/run-screenshot.png"
# A display of its own, even when one is open: the picture does not depend on the desktop.
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS RUN_SECONDS=4 scripts/run.sh "$build" >/dev/null
[ -s "$build/run-screenshot.png" ] || { echo "take-screenshot: run.sh took no screenshot" >&2; exit 1; }
mkdir -p packaging/screenshots
cp "$build/run-screenshot.png" packaging/screenshots/main.png
echo "packaging/screenshots/main.png: $(identify -format '%wx%h' packaging/screenshots/main.png)"
