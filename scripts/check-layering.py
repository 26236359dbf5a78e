#!/usr/bin/env python3
"""Holds src/ to the folder dependencies written in src/layering.txt.

Every quoted include of a file under src/ names its folder; an include from a folder that the
table does not allow, or a folder that the table does not list, is reported. Exit status 1 when
anything is reported, so the test that runs this fails.
"""
import re
import sys
from pathlib import Path

root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent) / "src"
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_table():
    allowed = {}
    for number, line in enumerate((root / "layering.txt").read_text().splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        folder, sep, uses = line.partition(":")
        if not sep:
            sys.exit(f"layering.txt:{number}: no colon")
        allowed[folder.strip()] = set(uses.split())
    return allowed


def folder_of(relative, folders):
    """The longest listed folder that holds a path relative to src/ (page/engine before page)."""
    parts = Path(relative).parent.parts
    for length in range(len(parts), 0, -1):
        candidate = "/".join(parts[:length])
        if candidate in folders:
            return candidate
    return "/".join(parts) or "."


def main():
    allowed = read_table()
    problems = []
    for source in sorted(root.rglob("*")):
        if source.suffix not in (".h", ".cpp", ".c") or not source.is_file():
            continue
        relative = source.relative_to(root).as_posix()
        own = folder_of(relative, allowed)
        if own not in allowed:
            problems.append(f"src/{relative}: folder {own} is not in layering.txt")
            continue
        for target in include.findall(source.read_text(errors="replace")):
            if not (root / target).exists():
                continue  # a system header or one beside the file
            used = folder_of(target, allowed)
            if used != own and used not in allowed[own]:
                problems.append(f"src/{relative}: {own} may not include {target}")
    for problem in problems:
        print(problem)
    print(f"layering: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
