#!/usr/bin/env bash
# Runs every benchmark; each prints its figures as ratios measured side by side in this run.
set -uo pipefail
build=${1:-build}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
status=0

echo "== start-up time and memory, on a virtual X display and on a headless Wayland compositor"
/usr/bin/python3 bench/startup/measure.py "$build" || status=1
DISPLAY_SERVER=mutter /usr/bin/python3 bench/startup/measure.py "$build" || status=1

for script in bench/*/bench.sh; do
  [ -x "$script" ] || continue
  echo "== $(basename "$(dirname "$script")")"
  "$script" "$build" || status=1
done
exit $status
