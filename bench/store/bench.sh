#!/usr/bin/env bash
# "passwordForAccount" from page script in the real host against a bare libsecret lookup, both on
# one gnome-keyring daemon in a private session, rounds alternating.
#   bench/store/bench.sh BUILD
set -uo pipefail
build=${1:-build}
"$build/bench/px_bench_store"
