#!/usr/bin/python3
"""Start-up time and memory of the host against a minimal WebKitGTK window showing the same page.

Each round gives each program its own private session (throw-away HOME, virtual display, private
bus) and starts it twice there: a cold start (empty HOME, as a first start; caches such as the
shader and media-plugin caches are filled now) and a warm start (the second start in the same
HOME). Programs alternate within a round. Start-up time: from exec to the page's load-finished
(the line "Page loaded" on the program's output). Memory: the proportional set size (PSS) of the
program and all its descendants (web and network processes), read two seconds after the load of
the warm start, also per process kind. Prints the medians and the ratios host / minimal, and
MISSED beside a ratio over its target.

TRACE=1 prints, for one cold and one warm start of the host, each output line timed from exec.
DISPLAY_SERVER=mutter runs both programs on a headless mutter (Wayland) instead of Xvfb.
GSK_RENDERER, when set, reaches both programs: GSK_RENDERER=cairo gives the yardstick the renderer
the host chooses for itself on a machine without a GPU, so the figures show the host's own costs.
"""
import datetime, os, re, shutil, signal, statistics, subprocess, sys, tempfile, time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(os.environ.get("ROUNDS", "5"))
display_server = os.environ.get("DISPLAY_SERVER", "xvfb")
time_target = float(os.environ.get("STARTUP_TIME_TARGET", "1.05"))
memory_target = float(os.environ.get("STARTUP_MEMORY_TARGET", "1.05"))
source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# HOST names another build of the host to measure against the same yardstick.
host = os.environ.get("HOST") or os.path.join(source, build, "bin", "plivox-desktop")
minimal = os.path.join(source, build, "bench", "px_bench_minimal_window")
page = os.path.join(source, build, "share", "plivox-desktop", "HTML", "pxroot.html")


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def process_kind(pid, root):
    try:
        with open(f"/proc/{pid}/comm") as f:
            comm = f.read().strip()
    except OSError:
        return None
    if pid == root:
        return "program"
    if "WebProcess" in comm or "WebKitWebProces" in comm:
        return "web"
    if "NetworkProcess" in comm or "WebKitNetworkPr" in comm:
        return "network"
    return "other"


def pss_by_kind(root):
    kinds = {}
    for p in descendants(root):
        kind = process_kind(p, root)
        if kind is None:
            continue
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        kinds[kind] = kinds.get(kind, 0) + int(line.split()[1])
        except OSError:
            pass
    return kinds


def session():
    root = tempfile.mkdtemp(prefix="plivox-bench.")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": f"{root}/home", "LANG": "C.UTF-8",
           "XDG_CONFIG_HOME": f"{root}/config", "XDG_DATA_HOME": f"{root}/data", "XDG_CACHE_HOME": f"{root}/cache",
           "XDG_RUNTIME_DIR": f"{root}/runtime", "GSETTINGS_BACKEND": "memory", "NO_AT_BRIDGE": "1", "GTK_A11Y": "none"}
    for d in ("home", "config", "data", "cache", "runtime"):
        os.makedirs(f"{root}/{d}", mode=0o700)
    if os.environ.get("GSK_RENDERER"):
        env["GSK_RENDERER"] = os.environ["GSK_RENDERER"]
    if display_server == "mutter":
        # The compositor lives in the session's bus, as on a desktop.
        bus = start_bus(env)
        socket = "wayland-bench"
        mutter = subprocess.Popen(["mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                                   "1280x800", f"--wayland-display={socket}"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not os.path.exists(f"{root}/runtime/{socket}"):
            if mutter.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("mutter did not start")
            time.sleep(0.05)
        env["WAYLAND_DISPLAY"] = socket
        env["GDK_BACKEND"] = "wayland"
        services = [mutter, bus]
    else:
        r, w = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                                 "-noreset"],
                                pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 64)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(r)
        env["DISPLAY"] = ":" + number.decode().strip()
        bus = start_bus(env)
        services = [bus, xvfb]
    # The host falls back to shared-memory frames where no GPU render node exists; the
    # yardstick gets the same setting so both draw the page the same way.
    if not any(n.startswith("renderD") for n in (os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else [])):
        env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1"
    return root, env, services


def start_bus(env):
    bus = subprocess.Popen(["dbus-daemon", "--nofork", "--print-address=1",
                            f"--config-file={source}/tests/fixtures/session-bus.conf"],
                           stdout=subprocess.PIPE, env=env)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
    return bus


def end_session(root, services):
    for s in services:
        s.terminate()
        s.wait()
    shutil.rmtree(root, ignore_errors=True)


def logged_after(line, wall):
    """Seconds from exec to the time a log line carries (lines reach the pipe in batches)."""
    stamp = re.match(r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})", line)
    if not stamp:
        return None
    return (datetime.datetime.strptime(stamp.group(1), "%Y-%m-%d %H:%M:%S.%f") - wall).total_seconds()


def start_once(argv, env, trace=None):
    """Seconds from exec to the page's load-finished, and the PSS by process kind after it."""
    wall = datetime.datetime.now()
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    loaded = None
    seen = []
    for raw in proc.stdout:
        line = raw.decode(errors="replace")
        seen.append(line)
        if trace is not None:
            trace.append((logged_after(line, wall), time.monotonic() - start, line.rstrip()))
        if "Page loaded" in line:
            loaded = time.monotonic() - start
            break
    if loaded is None:
        proc.wait()
        raise RuntimeError(f"{argv[0]} did not load the page:\n" + "".join(seen[-20:]))
    time.sleep(2)
    memory = pss_by_kind(proc.pid)
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return loaded, memory


def cold_and_warm(argv, traces=None):
    root, env, services = session()
    try:
        cold = start_once(argv, env, traces[0] if traces else None)
        warm = start_once(argv, env, traces[1] if traces else None)
        return cold, warm
    finally:
        end_session(root, services)


def verdict(ratio, target):
    return f"(target <= {target:.2f})" + ("" if ratio <= target else " MISSED")


def main():
    if os.environ.get("TRACE"):
        traces = ([], [])
        cold_and_warm([host], traces)
        for name, trace in zip(("cold", "warm"), traces):
            print(f"host {name} start, output lines timed from exec (logged at / read at):")
            for logged, read, line in trace:
                at = f"{logged * 1000:7.1f}" if logged is not None else "      -"
                print(f"  {at} / {read * 1000:7.1f} ms  {line[:140]}")
        return

    programs = {"host": [host], "minimal": [minimal, page]}
    samples = {name: {"cold": [], "warm": []} for name in programs}
    for _ in range(rounds):
        for name in ("minimal", "host"):
            cold, warm = cold_and_warm(programs[name])
            samples[name]["cold"].append(cold)
            samples[name]["warm"].append(warm)

    medians = {}
    for name in programs:
        for kind in ("cold", "warm"):
            times = [s[0] for s in samples[name][kind]]
            medians[(name, kind)] = statistics.median(times)
            print(f"startup {display_server} {name:8s} {kind}: load-finished after {medians[(name, kind)] * 1000:7.1f} ms "
                  f"(median of {rounds}; rounds {', '.join(f'{t * 1000:.0f}' for t in times)})")
    for kind in ("cold", "warm"):
        ratio = medians[("host", kind)] / medians[("minimal", kind)]
        print(f"startup {display_server} time ratio host/minimal, {kind}: {ratio:.3f} {verdict(ratio, time_target)}")

    # Memory after the warm start: the steady state a user sees.
    totals = {}
    for name in programs:
        per_kind = {}
        for _, memory in samples[name]["warm"]:
            for kind, kib in memory.items():
                per_kind.setdefault(kind, []).append(kib)
            per_kind.setdefault("total", []).append(sum(memory.values()))
        parts = ", ".join(f"{kind} {statistics.median(v) / 1024:.1f}" for kind, v in sorted(per_kind.items())
                          if kind != "total")
        totals[name] = statistics.median(per_kind["total"])
        print(f"startup {display_server} {name:8s} PSS {totals[name] / 1024:7.1f} MiB (median of {rounds}; MiB per process: {parts})")
    memory_ratio = totals["host"] / totals["minimal"]
    print(f"startup {display_server} memory ratio host/minimal: {memory_ratio:.3f} {verdict(memory_ratio, memory_target)}")


if __name__ == "__main__":
    main()
