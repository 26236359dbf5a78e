#!/usr/bin/env bash
# Idle detection: wake-ups of the main loop per minute while the user works and while they are
# away, on the X server of a private session with xdotool input and on a headless mutter in the
# same session (about three minutes each).
#   bench/desktop/bench.sh BUILD
set -uo pipefail
build=${1:-build}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
"$here/scripts/test-session.sh" "$build/bench/px_bench_desktop"
