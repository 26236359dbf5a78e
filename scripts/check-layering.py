#!/usr/bin/env python3
"""Holds src/ to the folder dependencies written in src/layering.txt, and keeps the tree's maps
in step with it.

Every quoted include of a file under src/ names its folder; an include from a folder that the
table does not allow, or a folder that the table does not list, is reported. Every folder of
src/ that holds source files must be listed both in layering.txt and in the README's layout
section, and neither may name a folder that does not hold any. Exit status 1 when anything is
reported, so the test that runs this fails.
"""
import re
import sys
from pathlib import Path

project = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
root = project / "src"
sources = (".h", ".cpp", ".c")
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


def readme_folders():
    """The src/ folders named at the start of a line in the README's "## Layout" section."""
    folders = set()
    in_layout = False
    for line in (project / "README.md").read_text().splitlines():
        if line.startswith("## "):
            in_layout = line.strip() == "## Layout"
            continue
        match = re.match(r"src/(\S+?)/?(\s|$)", line)
        if in_layout and match:
            folders.add(match.group(1))
    return folders


def source_folders():
    """Every folder under src/ that directly holds a source file, relative to src/."""
    return {
        source.parent.relative_to(root).as_posix()
        for source in root.rglob("*")
        if source.suffix in sources and source.is_file() and source.parent != root
    }


def map_problems(allowed):
    problems = []
    present = source_folders()
    maps = (("src/layering.txt", set(allowed)), ("README.md's layout", readme_folders()))
    for name, listed in maps:
        for folder in sorted(present - listed):
            problems.append(f"{name} does not list the folder src/{folder}")
        for folder in sorted(listed - present):
            problems.append(f"{name} lists src/{folder}, which holds no sources")
    return problems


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
    problems = map_problems(allowed)
    for source in sorted(root.rglob("*")):
        if source.suffix not in sources or not source.is_file():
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
