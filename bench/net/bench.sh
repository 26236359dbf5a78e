#!/usr/bin/env bash
# Server requests: envelope decoding against its raw library costs, 200 requests in flight, and a
# 1 MB answer through doXHRRequest against the page's own fetch and DOMParser.
#   bench/net/bench.sh BUILD
set -uo pipefail
build=${1:-build}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
status=0
"$build/bench/px_bench_envelope" || status=1
"$build/bench/px_bench_stall" || status=1
"$build/bench/px_bench_requests" || status=1
/usr/bin/python3 "$here/xhr_vs_domparser.py" "$build" || status=1
exit $status
