#!/usr/bin/env python3
"""The layering check itself: the project passes, planted includes and links fail.

usage: check_layers_test.py PROJECT_ROOT LIBRARY_GRAPH
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROJECT = None
GRAPH = None


def run_check(graph, root):
    script = os.path.join(PROJECT, "scripts", "check_layers.py")
    done = subprocess.run([sys.executable, script, graph, root], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout + done.stderr


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def append(root, rel, text):
    with open(os.path.join(root, rel), "a", encoding="utf-8") as f:
        f.write(text)


class ProjectCopy(unittest.TestCase):
    """A copy of the project's own sources, checked against the build's graph."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kite-layers-")
        self.addCleanup(shutil.rmtree, self.root)
        for top in ("kite", "client", "app"):
            shutil.copytree(os.path.join(PROJECT, top), os.path.join(self.root, top))

    def check(self):
        return run_check(GRAPH, self.root)

    def test_the_project_as_it_stands_passes(self):
        code, out = self.check()
        self.assertEqual(code, 0, out)

    def test_the_engine_reaches_neither_the_client_nor_the_script_host(self):
        cases = [
            ("kite/renderer/Renderer.cpp", '#include "client/Socket.h"\n'),
            ("kite/renderer/Renderer.cpp", '#include "kite/scripting/host/LuaStack.h"\n'),
        ]
        for rel, line in cases:
            with self.subTest(line=line.strip()):
                path = os.path.join(self.root, rel)
                with open(path, encoding="utf-8") as f:
                    original = f.read()
                append(self.root, rel, line)
                try:
                    code, out = self.check()
                    self.assertEqual(code, 1, out)
                    self.assertIn(rel + ":", out)
                    self.assertIn("not a dependency of kite_renderer", out)
                finally:
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(original)

    def test_includes_outside_the_dependencies_fail_and_name_the_line(self):
        cases = [
            # (file that gets the include, include line)
            ("kite/foundation/Log.h", '#include "kite/renderer/Image.h"\n'),
            ("kite/platform/FileUtilsLinux.cpp", '#include "client/Trans.h"\n'),
            ("kite/foundation/Data.cpp", '#include "../renderer/Image.h"\n'),  # relative path
            ("client/Trans.cpp", '#include "app/ClientMain.h"\n'),
            ("kite/renderer/Image.cpp", "#include <kite/scene/Node.h>\n"),  # angle brackets
            ("kite/scene/Node.cpp", '#include "tests/support/TestFiles.h"\n'),  # tests sit above all
            ("kite/foundation/Ref.h", '  #  include "kite/scene/Node.h"\n'),  # spacing
            ("kite/audio/CDAudioServices.cpp", '#include "kite/renderer/Image.h"\n'),  # sideways
            ("kite/scripting/host/LuaStack.cpp", '#include "kite/scene/Node.h"\n'),  # host below the scene
        ]
        for rel, line in cases:
            with self.subTest(rel=rel, line=line.strip()):
                path = os.path.join(self.root, rel)
                with open(path, encoding="utf-8") as f:
                    original = f.read()
                append(self.root, rel, line)
                try:
                    code, out = self.check()
                    self.assertEqual(code, 1, out)
                    self.assertIn(f"{rel}:{original.count(chr(10)) + 1}:", out)
                finally:
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(original)
        code, out = self.check()
        self.assertEqual(code, 0, out)

    def test_includes_of_the_library_and_its_dependencies_pass(self):
        append(self.root, "kite/scene/Node.cpp",
               '#include "kite/foundation/Log.h"\n#include "kite/scene/Node.h"\n'
               '#include "kite/renderer/Texture2D.h"\n#include <png.h>\n#include <string>\n')
        append(self.root, "client/Trans.cpp", '#include "kite/scripting/host/LuaStack.h"\n')
        # Through a dependency's dependency: actions -> scene -> renderer.
        append(self.root, "kite/actions/Action.cpp", '#include "kite/renderer/Renderer.h"\n')
        code, out = self.check()
        self.assertEqual(code, 0, out)


class GraphFromTheBuild(unittest.TestCase):
    """The allowed links come from the graph alone: a changed graph changes the check."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kite-layers-")
        self.addCleanup(shutil.rmtree, self.root)
        self.graph = os.path.join(self.root, "graph.txt")
        write(self.root, "kite/host/State.h", "#pragma once\n")
        write(self.root, "kite/widgets/W.h", '#pragma once\n#include "kite/base/B.h"\n')
        write(self.root, "kite/base/B.h", "#pragma once\n")
        write(self.root, "kite/bindings/Bind.cpp",
              '#include "kite/host/State.h"\n#include "kite/widgets/W.h"\n')

    def graph_of(self, lines):
        with open(self.graph, "w", encoding="utf-8") as f:
            f.write("# test graph\n" + "\n".join(lines) + "\n")
        return run_check(self.graph, self.root)

    def test_a_missing_dependency_is_refused_and_an_added_one_allows(self):
        base = ["base|kite/base|", "host|kite/host|base", "widgets|kite/widgets|base"]
        code, out = self.graph_of(base + ["bindings|kite/bindings|host;widgets"])
        self.assertEqual(code, 0, out)

        code, out = self.graph_of(base + ["bindings|kite/bindings|host"])
        self.assertEqual(code, 1, out)
        self.assertIn("kite/bindings/Bind.cpp:2:", out)
        self.assertIn("widgets is not a dependency of bindings", out)

    def test_an_engine_library_linking_the_client_or_host_is_refused(self):
        for forbidden in ("client|client|base", "host|kite/scripting/host|base"):
            with self.subTest(forbidden=forbidden):
                name = forbidden.split("|")[0]
                code, out = self.graph_of(["base|kite/base|", forbidden, f"widgets|kite/widgets|base;{name}"])
                self.assertEqual(code, 1, out)
                self.assertIn(f"widgets depends on {name}", out)

    def test_an_unreadable_graph_is_an_error_not_a_pass(self):
        for text in (None, "", "not a library line\n", "a|kite/a|missing\n"):
            with self.subTest(text=text):
                if os.path.exists(self.graph):
                    os.remove(self.graph)
                if text is not None:
                    with open(self.graph, "w", encoding="utf-8") as f:
                        f.write(text)
                code, out = run_check(self.graph, self.root)
                self.assertEqual(code, 2, out)
                self.assertIn("check_layers:", out)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    PROJECT = os.path.abspath(sys.argv.pop(1))
    GRAPH = os.path.abspath(sys.argv.pop(1))
    unittest.main()
