#!/usr/bin/env bash
# The bridge's synchronous call from page script against its two baselines, measured in one
# run: a bare unix-socket ping-pong and a GDBus peer-to-peer call; and "getLocalizedString",
# answered inside the page agent.
#   bench/bridge/bench.sh BUILD
set -uo pipefail
build=${1:-build}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$here"

work=$(mktemp -d /tmp/px-bridge-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

baselines=$("$build/bench/bridge_transport_bench") || { echo "bridge: baselines failed"; exit 1; }

# A bundle whose root page is the benchmark page.
mkdir -p "$work/bundle/HTML"
cp "$build/share/plivox-desktop/Info.json" "$work/bundle/"
cp -r "$build/share/plivox-desktop/strings" "$work/bundle/"
cp bench/bridge/pages/* "$work/bundle/HTML/"

# The host in a private session; its console carries the page's figures.
PLIVOX_RESOURCES="$work/bundle" timeout 120 scripts/test-session.sh bash -c '
  "$0" > "$1/host.log" 2>&1 &
  host=$!
  for _ in $(seq 1 900); do
    grep -q "BENCH done=1" "$1/host.log" && break
    kill -0 $host 2>/dev/null || break
    sleep 0.1
  done
  kill $host 2>/dev/null
  wait $host 2>/dev/null
  true' "$build/bin/plivox-desktop" "$work"

figure() { grep -o "$1=[0-9.]*" <<<"$2" | tail -n1 | cut -d= -f2; }
page=$(cat "$work/host.log")
call=$(figure isDebugMode_us "$page")
localized=$(figure getLocalizedString_us "$page")
local_call=$(figure localCall_us "$page")
bare=$(figure bare_pingpong_us "$baselines")
bare_batch=$(figure bare_pingpong_batch_us "$baselines")
gdbus=$(figure gdbus_peer_call_us "$baselines")
loop=$(figure main_loop_pingpong_us "$baselines")
if [ -z "$call" ] || [ -z "$localized" ]; then
  echo "bridge: the benchmark page did not report"
  tail -n 20 "$work/host.log"
  exit 1
fi

/usr/bin/python3 - "$call" "$bare" "$gdbus" "$localized" "${local_call:-0}" "${loop:-0}" "${bare_batch:-0}" <<'PY'
import sys
call, bare, gdbus, localized, local_call, loop, bare_batch = map(float, sys.argv[1:])
def verdict(ok): return "ok" if ok else "MISSED"
print(f"bridge call from page script (isDebugMode), median: {call:.1f} us")
print(f"bare unix-socket ping-pong, median:              {bare:.1f} us")
print(f"  the same as the page measures (median of the means of 1000-call batches): {bare_batch:.1f} us")
print(f"ping-pong answered from a GLib main loop, median: {loop:.1f} us")
print(f"GDBus peer-to-peer call, median:                 {gdbus:.1f} us")
# The page's clock is coarse, so its figure is the median of batch means; the verdict compares
# it with the ping-pong measured the same way, and the per-call median is shown beside it.
print(f"bridge / ping-pong: {call / bare_batch:.2f} (target <= 1.5, {verdict(call <= 1.5 * bare_batch)}); "
      f"against the per-call median {call / bare:.2f}")
print(f"bridge / GDBus:     {call / gdbus:.2f} (target < 1, {verdict(call < gdbus)})")
print(f"a call answered in the agent without work (stringToBase64 of ''), median: {local_call:.2f} us")
print(f"getLocalizedString in the agent, median: {localized:.2f} us (target <= 10, {verdict(localized <= 10)})")
PY
