#!/usr/bin/env bash
# The log: the cost of a line (and of the last-lines ring on every line), then a scope's open
# and close pair against the two plain lines it writes.
#   bench/log/bench.sh BUILD
set -uo pipefail
build=${1:-build}
status=0

out=$(mktemp /tmp/px-log-bench.XXXXXX.json)
trap 'rm -f "$out"' EXIT
"$build/bench/log_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json >/dev/null || status=1
/usr/bin/python3 - "$out" <<'PY' || status=1
import json, sys
medians = {b["run_name"]: b["cpu_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
           if b.get("aggregate_name") == "median"}
for name, time in medians.items():
    print(f"{name}: {time / 1000:.2f} us (median of 5)")
ratio = medians["BM_LogMessageWithLastLogRing"] / medians["BM_LogMessage"]
print(f"a line with the last-lines ring / without: {ratio:.3f} (target <= 1.1, {'ok' if ratio <= 1.1 else 'MISSED'})")
PY

"$build/bench/log_scope_bench" || status=1
exit $status
