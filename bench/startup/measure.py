#!/usr/bin/python3
"""Start-up time and memory of the host against a minimal WebKitGTK window showing the same page.

Each program is started ROUNDS times, alternating, in its own private session (throw-away HOME,
virtual display, private bus). Start-up time: from exec to the page's load-finished (the line
"Page loaded" on the program's output). Memory: the proportional set size (PSS) of the program
and all its descendants (web and network processes), read two seconds after the load.
Prints the medians and the ratios host / minimal.
"""
import os, re, shutil, signal, statistics, subprocess, sys, tempfile, time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(os.environ.get("ROUNDS", "5"))
source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
host = os.path.join(source, build, "bin", "plivox-desktop")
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


def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def session():
    root = tempfile.mkdtemp(prefix="plivox-bench.")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": f"{root}/home", "LANG": "C.UTF-8",
           "XDG_CONFIG_HOME": f"{root}/config", "XDG_DATA_HOME": f"{root}/data", "XDG_CACHE_HOME": f"{root}/cache",
           "XDG_RUNTIME_DIR": f"{root}/runtime", "GSETTINGS_BACKEND": "memory", "NO_AT_BRIDGE": "1", "GTK_A11Y": "none"}
    for d in ("home", "config", "data", "cache", "runtime"):
        os.makedirs(f"{root}/{d}", mode=0o700)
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
    bus = subprocess.Popen(["dbus-daemon", "--nofork", "--print-address=1",
                            f"--config-file={source}/tests/fixtures/session-bus.conf"],
                           stdout=subprocess.PIPE, env=env)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
    return root, env, [bus, xvfb]


def measure(argv):
    root, env, services = session()
    # The host falls back to shared-memory frames where no GPU render node exists; the
    # yardstick gets the same setting so both draw the page the same way.
    if not any(n.startswith("renderD") for n in (os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else [])):
        env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1"
    try:
        start = time.monotonic()
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        loaded = None
        seen = []
        for raw in proc.stdout:
            seen.append(raw.decode(errors="replace"))
            if b"Page loaded" in raw:
                loaded = time.monotonic() - start
                break
        if loaded is None:
            raise RuntimeError(f"{argv[0]} did not load the page:\n" + "".join(seen[-20:]))
        time.sleep(2)
        memory = pss_kib(descendants(proc.pid))
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
        return loaded, memory
    finally:
        for s in services:
            s.terminate()
            s.wait()
        shutil.rmtree(root, ignore_errors=True)


def main():
    results = {"host": [], "minimal": []}
    for _ in range(rounds):
        results["minimal"].append(measure([minimal, page]))
        results["host"].append(measure([host]))

    summary = {}
    for name, samples in results.items():
        summary[name] = (statistics.median(s[0] for s in samples), statistics.median(s[1] for s in samples))
        print(f"startup {name:8s}: load-finished after {summary[name][0] * 1000:7.1f} ms (median of {rounds}), "
              f"PSS {summary[name][1] / 1024:7.1f} MiB")
    time_ratio = summary["host"][0] / summary["minimal"][0]
    memory_ratio = summary["host"][1] / summary["minimal"][1]
    print(f"startup time ratio host/minimal: {time_ratio:.3f} (target <= 1.15)")
    print(f"startup memory ratio host/minimal: {memory_ratio:.3f} (target <= 1.15)")


if __name__ == "__main__":
    main()
