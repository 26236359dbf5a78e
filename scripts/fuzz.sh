#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a number of executions, on the corpus kept in the
# tree beside its source (tests/fuzz/<folder>/corpus-<target>), which grows by what the run finds.
#   scripts/fuzz.sh BUILD_FUZZ [RUNS]
# RUNS: executions per target (default 10 million). JOBS: targets at once (default: processors).
# A target without a corpus yet gets one next to the CMakeLists.txt that declares it. Inputs that
# crash are written to BUILD_FUZZ/crashes/; any crash fails the run.
set -uo pipefail

fuzz=${1:-build-fuzz}
runs=${2:-10000000}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
jobs=${JOBS:-$(nproc)}
logs="$fuzz/fuzz-logs"
crashes="$fuzz/crashes"
mkdir -p "$logs" "$crashes"

# The corpus folder of a target: beside the px_add_fuzzer line that declares it.
corpus_of() {
  local name=$1 declared
  declared=$(grep -l "px_add_fuzzer($name " tests/fuzz/*/CMakeLists.txt | head -n1)
  [ -n "$declared" ] || return 1
  echo "$(dirname "$declared")/corpus-$name"
}

run_one() {
  local target=$1 name corpus before after
  name=$(basename "$target")
  if ! corpus=$(corpus_of "$name"); then
    echo "fuzz $name: FAILED (no px_add_fuzzer line declares it)" >"$logs/$name.result"
    return
  fi
  mkdir -p "$corpus"
  before=$(find "$corpus" -type f | wc -l)
  if "$target" -runs="$runs" -artifact_prefix="$crashes/$name-" -print_final_stats=1 "$corpus" \
    >"$logs/$name.log" 2>&1; then
    after=$(find "$corpus" -type f | wc -l)
    echo "fuzz $name: ok, $runs runs, corpus $before -> $after inputs ($corpus)" >"$logs/$name.result"
  else
    { echo "fuzz $name: FAILED (log: $logs/$name.log)"; tail -n 40 "$logs/$name.log"; } >"$logs/$name.result"
  fi
}

targets=()
for target in "$fuzz"/fuzz/*; do
  [ -x "$target" ] && [ -f "$target" ] && targets+=("$target")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets in $fuzz/fuzz" >&2
  exit 1
fi
echo "== ${#targets[@]} fuzz targets, $runs runs each, $jobs at a time"
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_one "$target" &
  running=$((running + 1))
done
wait
failed=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  cat "$logs/$name.result"
  grep -q "^fuzz $name: ok" "$logs/$name.result" || failed=$((failed + 1))
done
[ "$failed" -eq 0 ]
