#!/usr/bin/env bash
# The bridge's synchronous call from page script against its two baselines: a bare unix-socket
# ping-pong and a GDBus peer-to-peer call; and "getLocalizedString", answered inside the page
# agent. ROUNDS rounds (default 5), the baselines and the page alternating; each figure is the
# median of the rounds, shown with its spread (lowest to highest).
#   bench/bridge/bench.sh BUILD
set -uo pipefail
build=${1:-build}
rounds=${ROUNDS:-5}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$here"

work=$(mktemp -d /tmp/px-bridge-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A bundle whose root page is the benchmark page.
mkdir -p "$work/bundle/HTML"
cp "$build/share/plivox-desktop/Info.json" "$work/bundle/"
cp -r "$build/share/plivox-desktop/strings" "$work/bundle/"
cp bench/bridge/pages/* "$work/bundle/HTML/"

# The host in a private session; its console carries the page's figures. While the page times
# its calls, the processor that the host's main thread and the page's thread last ran on is
# sampled, to show whether they shared one. The sampler starts no process while the page
# measures (reads and pauses are the shell's own): one started every few milliseconds takes a
# processor from the two being measured and moves them about.
page_round() {
  PLIVOX_RESOURCES="$work/bundle" timeout 120 scripts/test-session.sh bash -c '
    : > "$1/host.log"
    "$0" > "$1/host.log" 2>&1 &
    host=$!
    exec {log}<"$1/host.log"
    # A pipe that nobody writes to: reading it with a time-out pauses without a process.
    exec {pause}<> <(:)
    web="" loaded=0 measuring=1 finished=0 rest="" shared=0 apart=0
    for ((turn = 0; turn < 3000 && !finished; ++turn)); do
      while IFS= read -r -u $log part; do
        case "$rest$part" in
          *"Page loaded"*) loaded=1 ;;
          *"BENCH isDebugMode_us"*) measuring=0 ;;
          *"BENCH done=1"*) finished=1 ;;
        esac
        rest=""
      done
      rest+=$part
      kill -0 $host 2>/dev/null || break
      if [ -z "$web" ] && [ $loaded = 1 ]; then
        # The web process runs in a sandbox a few processes below the host; found before the
        # page begins to measure.
        web=$(ps -eo pid=,ppid=,comm= | awk -v root=$host '"'"'{ parent[$1] = $2; name[$1] = $3 }
          END { for (p in name) if (name[p] ~ /^WebKitWebProces/) { q = p
            while ((q in parent) && q != root && q > 1) q = parent[q]
            if (q == root) print p } }'"'"' | head -n1)
      fi
      if [ -n "$web" ] && [ $measuring = 1 ]; then
        read -r -a h < /proc/$host/stat && read -r -a w < /proc/$web/stat &&
          if [ "${h[38]}" = "${w[38]}" ]; then shared=$((shared + 1)); else apart=$((apart + 1)); fi
      fi
      read -t 0.02 -u $pause
    done
    printf "shared_cpu_samples=%s\napart_cpu_samples=%s\n" $shared $apart > "$1/placement"
    kill $host 2>/dev/null
    wait $host 2>/dev/null
    true' "$build/bin/plivox-desktop" "$work"
  if ! grep -q "BENCH done=1" "$work/host.log"; then
    echo "bridge: the benchmark page did not report"
    tail -n 20 "$work/host.log"
    return 1
  fi
  grep -o "BENCH [A-Za-z_]*=[0-9.]*" "$work/host.log" | cut -d' ' -f2 >>"$work/figures"
  cat "$work/placement" >>"$work/figures"
}

: >"$work/figures"
for round in $(seq 1 "$rounds"); do
  # Alternating, so that a slow stretch of the machine falls on both sides.
  "$build/bench/bridge_transport_bench" >>"$work/figures" || { echo "bridge: baselines failed"; exit 1; }
  page_round || exit 1
done

/usr/bin/python3 - "$work/figures" "$rounds" <<'PY'
import statistics, sys
figures = {}
for line in open(sys.argv[1]):
    name, _, value = line.strip().partition("=")
    if value:
        figures.setdefault(name, []).append(float(value))
rounds = int(sys.argv[2])

def median(name):
    return statistics.median(figures[name])

def shown(name, digits=1):
    values = figures[name]
    return f"{median(name):.{digits}f} us (spread {min(values):.{digits}f} to {max(values):.{digits}f})"

def verdict(ok): return "ok" if ok else "MISSED"

call, bare_batch, gdbus = median("isDebugMode_us"), median("bare_pingpong_batch_us"), median("gdbus_peer_call_us")
print(f"medians of {rounds} rounds, baselines and page alternating")
print(f"bridge call from page script (isDebugMode):       {shown('isDebugMode_us')}")
print(f"bare unix-socket ping-pong:                        {shown('bare_pingpong_us')}")
print(f"  measured as the page measures (batch means):     {shown('bare_pingpong_batch_us')}")
print(f"ping-pong answered from a GLib main loop:          {shown('main_loop_pingpong_us')}")
print(f"GDBus peer-to-peer call:                           {shown('gdbus_peer_call_us')}")
# The page's clock is coarse, so its figure is the median of batch means; the verdict compares
# it with the ping-pong measured the same way.
ratios = [c / b for c, b in zip(figures["isDebugMode_us"], figures["bare_pingpong_batch_us"])]
print(f"bridge / ping-pong: {call / bare_batch:.2f} (target <= 1.3, {verdict(call <= 1.3 * bare_batch)}); "
      f"round by round {', '.join(f'{r:.2f}' for r in ratios)}")
# Where the two threads ran while the page timed its calls: on one processor the page's spin for
# the answer holds the processor the host needs; on two, a quick answer costs the page no wake-up.
shared = [int(s) for s in figures.get("shared_cpu_samples", [])]
apart = [int(a) for a in figures.get("apart_cpu_samples", [])]
print("host and page on one processor, share of samples, round by round: "
      + ", ".join(f"{s / (s + a):.0%}" if s + a else "-" for s, a in zip(shared, apart)))
print(f"bridge / GDBus:     {call / gdbus:.2f} (target < 1, {verdict(call < gdbus)})")
print(f"a call answered in the agent without work (stringToBase64 of ''): {shown('localCall_us', 2)}")
localized = median("getLocalizedString_us")
print(f"getLocalizedString in the agent: {shown('getLocalizedString_us', 2)} "
      f"(target <= 10, {verdict(localized <= 10)})")
PY
