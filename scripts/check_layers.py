#!/usr/bin/env python3
"""Fails when a source file includes a header its library does not depend on.

The allowed links come from the build's own graph: configuring writes
build/kite_layers.txt, one line per Kite library

    <library>|<folder>;<folder>...|<dependency>;<dependency>...

naming the folders whose files the library builds (not recursive) and the
Kite libraries it links, as the build links them. A library may include its
own headers and those of every library it reaches through its dependencies;
any other header of a library folder, or of tests/, bench/ or fuzz/ (which no
library may use), is reported. Files outside the library folders (the tests,
the program's entry point) are not checked.

The engine's libraries (folders under kite/, the script bindings under
kite/scripting/ apart) must not reach the game client or the script host at
all: a graph in which one of them depends on a library under client/, app/ or
kite/scripting/ is reported as well.

A quoted or angled include is resolved against the including file's folder
first, then against the project root.

usage: check_layers.py GRAPH [ROOT]     (ROOT defaults to the project root)
Exit status: 0 clean, 1 forbidden includes or links found, 2 the graph cannot
be read.
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".inl", ".c", ".cc", ".cpp", ".cxx", ".mm")
TOP_DIRS = ("tests", "bench", "fuzz")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
# Folders of the libraries the engine may not reach.
NOT_FOR_THE_ENGINE = ("client", "app", "kite/scripting")


class Graph:
    def __init__(self, folders, deps):
        self.folders = folders      # library -> [folder]
        self.deps = deps            # library -> [library]
        self.owner = {}             # folder -> library
        for lib, dirs in folders.items():
            for d in dirs:
                self.owner[d] = lib

    def reach(self, lib):
        """The library and everything it depends on, directly or not."""
        seen = {lib}
        todo = [lib]
        while todo:
            for dep in self.deps.get(todo.pop(), ()):
                if dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        return seen

    def library_of(self, rel):
        return self.owner.get(os.path.dirname(rel))


def under(folder, prefixes):
    return any(folder == p or folder.startswith(p + "/") for p in prefixes)


def is_engine(graph, lib):
    dirs = graph.folders[lib]
    return bool(dirs) and all(under(d, ("kite",)) and not under(d, ("kite/scripting",)) for d in dirs)


def read_graph(path):
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise SystemExit(f"check_layers: cannot read the library graph {path}: {e.strerror}") from None
    folders, deps = {}, {}
    for n, line in enumerate(lines, 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = line.split("|")
        if len(parts) != 3 or not parts[0]:
            raise SystemExit(f"check_layers: {path}:{n}: not a library line: {line}")
        lib = parts[0]
        folders[lib] = [d.strip("/") for d in parts[1].split(";") if d]
        deps[lib] = [d for d in parts[2].split(";") if d]
    if not folders:
        raise SystemExit(f"check_layers: {path} names no library")
    for lib, ds in deps.items():
        for d in ds:
            if d not in folders:
                raise SystemExit(f"check_layers: {path}: {lib} depends on {d}, which the graph does not name")
    return Graph(folders, deps)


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


def check_links(graph):
    problems = []
    for lib in sorted(graph.folders):
        if not is_engine(graph, lib):
            continue
        for dep in sorted(graph.reach(lib) - {lib}):
            if any(under(d, NOT_FOR_THE_ENGINE) for d in graph.folders[dep]):
                problems.append(f"{lib} depends on {dep}: an engine library may not reach the game client "
                                f"or the script host")
    return problems


def check_includes(root, graph):
    problems = []
    for lib in sorted(graph.folders):
        allowed = graph.reach(lib)
        for folder in graph.folders[lib]:
            path_dir = os.path.join(root, folder)
            try:
                names = sorted(os.listdir(path_dir))
            except OSError:
                continue
            for name in names:
                path = os.path.join(path_dir, name)
                if not name.endswith(SOURCE_SUFFIXES) or not os.path.isfile(path):
                    continue
                rel = f"{folder}/{name}"
                with open(path, encoding="utf-8", errors="replace") as f:
                    for lineno, line in enumerate(f, 1):
                        m = INCLUDE_RE.match(line)
                        if m is None:
                            continue
                        target = resolve(root, path_dir, m.group(1))
                        if target is None:
                            continue
                        other = graph.library_of(target)
                        if other is not None:
                            if other not in allowed:
                                problems.append(f"{rel}:{lineno}: includes {m.group(1)} "
                                                f"({other} is not a dependency of {lib})")
                        elif target.split("/", 1)[0] in TOP_DIRS:
                            problems.append(f"{rel}:{lineno}: includes {m.group(1)} "
                                            f"(tests, benchmarks and fuzz targets are above every library)")
    return problems


def main(argv):
    if len(argv) < 2:
        raise SystemExit("usage: check_layers.py GRAPH [ROOT]")
    graph = read_graph(argv[1])
    root = argv[2] if len(argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    root = os.path.abspath(root)
    problems = check_links(graph) + check_includes(root, graph)
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} forbidden include(s) or link(s)", file=sys.stderr)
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
