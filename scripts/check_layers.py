#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder above its own.

The subsystem order is the KITE_SUBSYSTEM_DIRS list of the top CMakeLists.txt,
lowest first. A file belongs to the deepest listed folder that holds it (so
client/app is apart from client). A quoted or angled include is resolved
against the including file's folder first, then against the project root; an
include that lands in a listed folder later in the order, or in tests/, bench/
or fuzz/ (which sit above everything), is reported. Files outside the listed
folders are not checked.

usage: check_layers.py [ROOT]     (ROOT defaults to the project root)
Exit status: 0 clean, 1 upward includes found, 2 the order cannot be read.
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".inl", ".c", ".cc", ".cpp", ".cxx", ".mm")
TOP_DIRS = ("tests", "bench", "fuzz")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
LIST_RE = re.compile(r"set\(\s*KITE_SUBSYSTEM_DIRS\b(.*?)\)", re.S)


def subsystem_order(root):
    path = os.path.join(root, "CMakeLists.txt")
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise SystemExit(f"check_layers: cannot read {path}: {e.strerror}") from None
    match = LIST_RE.search(text)
    if match is None:
        raise SystemExit(f"check_layers: no KITE_SUBSYSTEM_DIRS list in {path}")
    dirs = []
    for line in match.group(1).splitlines():
        line = line.split("#", 1)[0].strip()
        dirs.extend(d.strip("/") for d in line.split())
    if not dirs:
        raise SystemExit(f"check_layers: the KITE_SUBSYSTEM_DIRS list in {path} is empty")
    return dirs


def owner(rel, dirs):
    """Index in the order of the deepest listed folder holding `rel`, else None."""
    best = None
    for i, d in enumerate(dirs):
        if rel == d or rel.startswith(d + "/"):
            if best is None or len(d) > len(dirs[best]):
                best = i
    return best


def level_of(rel, dirs):
    """Level of a project file: its folder's index, len(dirs) for tests/bench/fuzz."""
    i = owner(rel, dirs)
    if i is not None:
        return i
    if rel.split("/", 1)[0] in TOP_DIRS:
        return len(dirs)
    return None


def name_of_level(level, dirs):
    return dirs[level] if level < len(dirs) else "tests/bench/fuzz"


def resolve(root, including_dir, target):
    """The project-relative path the include names, or None outside the project."""
    for base in (including_dir, root):
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(candidate):
            rel = os.path.relpath(candidate, root)
            return None if rel.startswith("..") else rel.replace(os.sep, "/")
    # Not on disk (a generated or planted name): read it from the project root.
    if target.startswith("/"):
        return None
    rel = os.path.normpath(target).replace(os.sep, "/")
    return None if rel.startswith("..") else rel


def check(root):
    root = os.path.abspath(root)
    dirs = subsystem_order(root)
    problems = []
    for top in sorted({d.split("/", 1)[0] for d in dirs}):
        for folder, subdirs, files in os.walk(os.path.join(root, top)):
            subdirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                own = owner(rel, dirs)
                if own is None:
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for lineno, line in enumerate(f, 1):
                        m = INCLUDE_RE.match(line)
                        if m is None:
                            continue
                        target = resolve(root, folder, m.group(1))
                        if target is None:
                            continue
                        level = level_of(target, dirs)
                        if level is not None and level > own:
                            problems.append(
                                f"{rel}:{lineno}: includes {m.group(1)} "
                                f"({name_of_level(level, dirs)} is above {dirs[own]})")
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} upward include(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except SystemExit as e:
        if isinstance(e.code, str):
            print(e.code, file=sys.stderr)
            sys.exit(2)
        raise
