#!/usr/bin/env python3
"""Runs scripts/check-layering.py on small trees whose maps (src/layering.txt and the README's
layout) agree or disagree with the folders of src/, and checks its verdict and what it names."""
import subprocess
import sys
import tempfile
from pathlib import Path

check = Path(sys.argv[1])

LAYERING = "util:\nlog: util\n"
README = "# Project\n\n## Layout\n\n```\nsrc/util/   helpers\nsrc/log/    the log\n```\n\n## Next\n"

# (what, files to write over the consistent tree, expected exit status, a line the check must print)
CASES = [
    ("maps agree", {}, 0, "layering: 0 problem(s)"),
    ("folder left out of the layout", {"src/net/Request.cpp": "", "src/layering.txt": LAYERING + "net: util\n"}, 1,
     "README.md's layout does not list the folder src/net"),
    ("folder left out of the table", {"src/net/Request.h": "", "README.md": README.replace("```\n\n", "src/net/ x\n```\n\n")},
     1, "src/layering.txt does not list the folder src/net"),
    ("nested folder left out of both", {"src/log/window/Window.cpp": ""}, 1,
     "README.md's layout does not list the folder src/log/window"),
    ("layout names a folder that is gone", {"README.md": README.replace("```\n\n", "src/gone/ x\n```\n\n")}, 1,
     "README.md's layout lists src/gone, which holds no sources"),
    ("table names a folder that is gone", {"src/layering.txt": LAYERING + "gone: util\n"}, 1,
     "src/layering.txt lists src/gone, which holds no sources"),
    ("a src/ line outside the layout does not count", {"README.md": README.replace("src/log/    the log\n", "")
     + "src/log/ mentioned elsewhere\n"}, 1, "README.md's layout does not list the folder src/log"),
    ("a folder without sources needs no entry", {"src/log/data/notes.txt": ""}, 0, "layering: 0 problem(s)"),
]


def run(files):
    with tempfile.TemporaryDirectory() as directory:
        tree = Path(directory)
        base = {"src/layering.txt": LAYERING, "README.md": README, "src/util/Text.h": "", "src/log/Log.cpp": ""}
        for name, text in {**base, **files}.items():
            (tree / name).parent.mkdir(parents=True, exist_ok=True)
            (tree / name).write_text(text)
        result = subprocess.run([sys.executable, str(check), str(tree)], capture_output=True, text=True)
        return result.returncode, result.stdout.splitlines()


failures = 0
for what, files, status, line in CASES:
    got_status, lines = run(files)
    if got_status != status or line not in lines:
        failures += 1
        print(f"FAIL {what}: exit {got_status} (want {status}), output {lines}, wanted the line {line!r}")
print(f"{len(CASES) - failures} of {len(CASES)} cases passed")
sys.exit(1 if failures else 0)
