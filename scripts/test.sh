#!/usr/bin/env bash
# Runs every suite: all of them in the normal build, the unit and integration suites again
# in the sanitizer build, then each fuzz target for a short while. Any failure fails the run.
#   scripts/test.sh BUILD BUILD_ASAN BUILD_FUZZ
set -uo pipefail

build=${1:-build}
asan=${2:-build-asan}
fuzz=${3:-build-fuzz}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
fuzz_seconds=${FUZZ_SECONDS:-20}
passed=0
failed=0

# Adds the counts of a ctest run's summary line to the totals.
count_ctest() {
  local summary total bad
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$1" | tail -n1)
  if [ -z "$summary" ]; then
    failed=$((failed + 1))
    return
  fi
  bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "== formatting of src/, tests/, bench/ (.clang-format)"
if scripts/check-format.sh; then passed=$((passed + 1)); else failed=$((failed + 1)); fi

echo "== all suites ($build)"
scripts/test-session.sh ctest --test-dir "$build" --output-on-failure --timeout 600 2>&1 | tee "$log"
count_ctest "$log"

echo "== unit and integration suites with sanitizers ($asan)"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$here/tests/fixtures/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
scripts/test-session.sh ctest --test-dir "$asan" -L 'unit|integration' --output-on-failure --timeout 900 2>&1 | tee "$log"
count_ctest "$log"
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

echo "== fuzz targets, ${fuzz_seconds}s each ($fuzz)"
for target in "$fuzz"/fuzz/*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$(mktemp -d)
  for seeds in tests/fuzz/*/corpus-"$name"; do
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  done
  if "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" >"$log" 2>&1; then
    echo "fuzz $name: ok ($(grep -Eo 'Done [0-9]+ runs' "$log" | tail -n1))"
    passed=$((passed + 1))
  else
    echo "fuzz $name: FAILED"
    tail -n 60 "$log"
    failed=$((failed + 1))
  fi
  rm -rf "$corpus"
done

echo
echo "all suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
