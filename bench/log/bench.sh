#!/usr/bin/env bash
# The log: a scope's open and close pair against the two plain lines it writes.
#   bench/log/bench.sh BUILD
set -uo pipefail
build=${1:-build}
"$build/bench/log_scope_bench"
