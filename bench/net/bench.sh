#!/usr/bin/env bash
# Server requests: envelope decoding against its raw library costs, and 200 requests in flight.
#   bench/net/bench.sh BUILD
set -uo pipefail
build=${1:-build}
status=0
"$build/bench/px_bench_envelope" || status=1
"$build/bench/px_bench_requests" || status=1
exit $status
