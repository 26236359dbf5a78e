#!/usr/bin/env bash
# Notifications: close signal to handler against a bare subscription, threads, memory, a page
# timer's lateness while 2,000 alerts are answered and while the service is stopped; on our
# notification service in a private session.
#   bench/notify/bench.sh BUILD
set -uo pipefail
build=${1:-build}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
"$here/scripts/test-session.sh" "$build/bench/px_bench_notify"
