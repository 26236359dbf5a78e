#!/usr/bin/python3
"""A 1 MB XML answer through "doXHRRequest" against the same page fetching the same document
and walking it with DOMParser into the same object shape, in the same web engine.

Serves both forms of the document from a loopback HTTP server, runs the real host in a private
session on a page that times both paths side by side, and prints the medians and their ratio.
"""
import http.server, os, shutil, signal, subprocess, sys, tempfile, threading, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "startup"))
from measure import session, source  # noqa: E402  (private session set-up shared with the start-up benchmark)

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rounds = int(os.environ.get("ROUNDS", "9"))
host = os.path.join(source, build, "bin", "plivox-desktop")


def document():
    chats = []
    size = 0
    n = 0
    while size < 1_000_000:
        chat = (f'<chat id="{n}" state="open"><visitor name="Visitor {n}" email="v{n}@example.com"/>'
                f'<message from="visitor" at="2026-12-16T08:{n % 60:02d}:00Z">Hello, I need help with order {n} &amp; more</message>'
                f'<message from="staff" at="2026-12-16T08:{n % 60:02d}:30Z">Sure, let me look at it.</message></chat>')
        chats.append(chat)
        size += len(chat)
        n += 1
    return ('<?xml version="1.0" encoding="UTF-8"?><response status="ok"><chats>' + "".join(chats) + "</chats></response>").encode()


XML = document()
ENVELOPE = b"raw;;;0;%d;" % len(XML) + XML


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        body = ENVELOPE if self.path.startswith("/envelope") else XML
        self.send_response(200)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_POST


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()

root, env, services = session()
try:
    bundle = os.path.join(root, "bundle")
    shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(__file__)), "page"), os.path.join(bundle, "HTML"))
    shutil.copytree(os.path.join(source, build, "share", "plivox-desktop", "strings"), os.path.join(bundle, "strings"))
    shutil.copy(os.path.join(source, build, "share", "plivox-desktop", "Info.json"), bundle)
    with open(os.path.join(bundle, "HTML", "config.js"), "w") as f:
        f.write(f'var BENCH = {{ origin: "http://127.0.0.1:{server.server_address[1]}", rounds: {rounds} }};\n')
    if not os.path.isdir("/dev/dri"):
        env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1"
    env["PLIVOX_RESOURCES"] = bundle
    proc = subprocess.Popen([host], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    result = None
    deadline = time.monotonic() + 300
    for raw in proc.stdout:
        line = raw.decode(errors="replace")
        if "BENCH " in line:
            result = line.split("BENCH ", 1)[1].strip()
            break
        if time.monotonic() > deadline:
            break
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
finally:
    for s in services:
        s.terminate()
        s.wait()
    server.shutdown()
    shutil.rmtree(root, ignore_errors=True)

if not result or not result.startswith("result"):
    print(f"requests: the benchmark page did not finish: {result}")
    sys.exit(1)
values = dict(part.split("=") for part in result.split()[1:])
host_ms, page_ms = float(values["host"]), float(values["page"])
ratio = host_ms / page_ms
print(f"requests: {len(XML) / 1e6:.2f} MB of XML, median of {rounds}: through doXHRRequest {host_ms:.1f} ms, "
      f"page fetch + DOMParser {page_ms:.1f} ms")
print(f"requests: ratio doXHRRequest / DOMParser {ratio:.3f} (target at most 1.0): {'met' if ratio <= 1.0 else 'NOT MET'}")
