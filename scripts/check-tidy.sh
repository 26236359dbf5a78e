#!/usr/bin/env bash
# Holds the sources under src/ to .clang-tidy (the checks named there; any finding fails), every
# file of the build's compile database.
#   scripts/check-tidy.sh BUILD
# JOBS: files checked at once (default: the number of processors).
# One pinned clang-tidy version, as for the formatting: each version finds somewhat different things.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
build=${1:-build}
runner=${RUN_CLANG_TIDY:-run-clang-tidy-14}
if ! command -v "$runner" >/dev/null; then
  echo "check-tidy: $runner is missing (scripts/setup-deps.sh installs it)" >&2
  exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-tidy: $build/compile_commands.json is missing (build $build first)" >&2
  exit 2
fi

report=$(mktemp)
trap 'rm -f "$report"' EXIT
"$runner" -p "$build" -j "${JOBS:-$(nproc)}" -quiet "$here/src/" >"$report" 2>&1
status=$?
# Each finding once, although every file that includes a header reports it.
mapfile -t findings < <(sed 's/\x1b\[[0-9;]*m//g' "$report" | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error): ' | sort -u)
if [ ${#findings[@]} -gt 0 ]; then
  printf '%s\n' "${findings[@]}"
  echo "tidy: ${#findings[@]} finding(s) in src/ (.clang-tidy)"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "check-tidy: $runner failed:" >&2
  tail -n 20 "$report" >&2
  exit 2
fi
checked=$(grep -o "\"file\": \"$here/src/[^\"]*\"" "$build/compile_commands.json" | sort -u | wc -l)
echo "tidy: $checked files under src/ ok"
