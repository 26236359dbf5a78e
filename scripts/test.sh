#!/usr/bin/env bash
# Builds the three trees and runs every suite: the formatting check, all suites in the normal
# build and the lint of its sources, the unit and integration suites again in the sanitizer
# build, then each fuzz target for a short while. Any failure fails the run. Ends with the time of each step and the totals.
#   scripts/test.sh BUILD BUILD_ASAN BUILD_FUZZ
# JOBS: parallel compilations, unit and integration cases and fuzz targets at once (default: the
# number of processors).
# E2E_JOBS: end-to-end cases at once (default 1, see below).
# FUZZ_SECONDS: how long each fuzz target runs (default 20).
set -uo pipefail

build=${1:-build}
asan=${2:-build-asan}
fuzz=${3:-build-fuzz}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs
# Each end-to-end case starts its own display, bus and host, so they may run side by side; but on
# two processors two at once took as long as one at a time (each case's host and web process keep
# both busy), and on a busy machine two at once missed a 20 s wait for a page's first answer.
e2e_jobs=${E2E_JOBS:-1}
fuzz_seconds=${FUZZ_SECONDS:-20}
passed=0
failed=0
work=$(mktemp -d /tmp/plivox-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The table printed at the end: one row per step.
step_names=()
step_seconds=()
step_results=()
record() {
  step_names+=("$1")
  step_seconds+=("$2")
  step_results+=("$3")
}

# Adds the counts of a ctest run's summary line to the totals and sets $counts ("P passed, F failed").
count_ctest() {
  local summary total bad
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$1" | tail -n1)
  if [ -z "$summary" ]; then
    failed=$((failed + 1))
    counts="no summary"
    return
  fi
  bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  counts="$((total - bad)) passed, $bad failed"
}

# build_step KIND DIR: builds one tree. A build that fails counts as one failure, and the suites
# of that tree are skipped (returns 1).
build_step() {
  local start=$SECONDS
  echo "== build: $1 ($2)"
  if scripts/build.sh "$1" "$2"; then
    record "build $1 ($2)" $((SECONDS - start)) "ok"
  else
    record "build $1 ($2)" $((SECONDS - start)) "FAILED"
    failed=$((failed + 1))
    return 1
  fi
}

# ctest_step NAME BUILD JOBS CTEST-ARGS...: one ctest run in a private session, JOBS cases at once.
ctest_step() {
  local name=$1 tree=$2 at_once=$3 start=$SECONDS log="$work/ctest.log"
  shift 3
  echo "== $name ($tree, $at_once at a time)"
  scripts/test-session.sh ctest --test-dir "$tree" -j "$at_once" --output-on-failure "$@" 2>&1 | tee "$log"
  count_ctest "$log"
  record "$name ($tree)" $((SECONDS - start)) "$counts"
}

# check_step NAME COMMAND...: a check of the tree that passes or fails as a whole.
check_step() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
    record "$name" $((SECONDS - start)) "ok"
  else
    failed=$((failed + 1))
    record "$name" $((SECONDS - start)) "FAILED"
  fi
}

# One fuzz target for $fuzz_seconds on a copy of its seed corpus; its verdict in $work/NAME.result.
run_fuzzer() {
  local target=$1 name corpus
  name=$(basename "$target")
  corpus="$work/corpus-$name"
  mkdir -p "$corpus"
  for seeds in tests/fuzz/*/corpus-"$name"; do
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  done
  if "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" >"$work/$name.log" 2>&1; then
    echo "fuzz $name: ok ($(grep -Eo 'Done [0-9]+ runs' "$work/$name.log" | tail -n1))" >"$work/$name.result"
  else
    { echo "fuzz $name: FAILED"; tail -n 60 "$work/$name.log"; } >"$work/$name.result"
  fi
}

# Each fuzz target uses one processor, so $jobs of them run at once.
fuzz_step() {
  local start=$SECONDS ok=0 bad=0 targets=() target name running=0
  echo "== fuzz targets, ${fuzz_seconds}s each, $jobs at a time ($fuzz)"
  for target in "$fuzz"/fuzz/*; do
    [ -x "$target" ] && targets+=("$target")
  done
  for target in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
      wait -n
      running=$((running - 1))
    fi
    run_fuzzer "$target" &
    running=$((running + 1))
  done
  wait
  for target in "${targets[@]}"; do
    name=$(basename "$target")
    cat "$work/$name.result"
    if grep -q "^fuzz $name: ok" "$work/$name.result"; then ok=$((ok + 1)); else bad=$((bad + 1)); fi
  done
  passed=$((passed + ok))
  failed=$((failed + bad))
  record "fuzz targets ($fuzz)" $((SECONDS - start)) "$ok passed, $bad failed"
}

total_start=$SECONDS

check_step "formatting of src/, tests/, bench/ (clang-format)" scripts/check-format.sh

# Unit and integration cases use their own temporary folders and may run side by side.
if build_step app "$build"; then
  ctest_step "unit and integration" "$build" "$jobs" -LE e2e --timeout 600
  ctest_step "end to end" "$build" "$e2e_jobs" -L e2e --timeout 600
  check_step "lint of src/ (clang-tidy)" scripts/check-tidy.sh "$build"
fi

if build_step asan "$asan"; then
  export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$here/tests/fixtures/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  ctest_step "unit and integration with sanitizers" "$asan" "$jobs" -L 'unit|integration' --timeout 900
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
fi

if build_step fuzz "$fuzz"; then
  fuzz_step
fi

echo
printf '%-60s %8s  %s\n' "step" "time" "result"
for i in "${!step_names[@]}"; do
  printf '%-60s %7ss  %s\n' "${step_names[$i]}" "${step_seconds[$i]}" "${step_results[$i]}"
done
printf '%-60s %7ss\n' "total" $((SECONDS - total_start))
echo
echo "all suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
