#!/usr/bin/env python3
"""The layering check itself: a clean tree passes, a planted upward include fails.

usage: check_layers_test.py PROJECT_ROOT
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROJECT = None


def run_check(root):
    script = os.path.join(PROJECT, "scripts", "check_layers.py")
    done = subprocess.run([sys.executable, script, root], capture_output=True, text=True, timeout=120)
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
    """A copy of the project's own sources and subsystem order."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kite-layers-")
        self.addCleanup(shutil.rmtree, self.root)
        shutil.copy(os.path.join(PROJECT, "CMakeLists.txt"), self.root)
        for top in ("kite", "client"):
            shutil.copytree(os.path.join(PROJECT, top), os.path.join(self.root, top))

    def test_the_project_as_it_stands_passes(self):
        code, out = run_check(self.root)
        self.assertEqual(code, 0, out)

    def test_a_planted_upward_include_fails_and_names_the_line(self):
        append(self.root, "kite/foundation/Log.h", '#include "kite/renderer/Image.h"\n')
        code, out = run_check(self.root)
        self.assertEqual(code, 1, out)
        self.assertIn("kite/foundation/Log.h:", out)
        self.assertIn("kite/renderer/Image.h", out)

    def test_upward_includes_of_every_kind_fail(self):
        cases = [
            # (file that gets the include, include line)
            ("kite/platform/linux/FileUtilsLinux.cpp", '#include "client/Trans.h"\n'),
            ("kite/foundation/Data.cpp", '#include "../renderer/Image.h"\n'),  # relative path
            ("client/Trans.cpp", '#include "client/app/Main.h"\n'),  # nested folder above its parent
            ("kite/renderer/Image.cpp", "#include <kite/scene/Node.h>\n"),  # angle brackets
            ("kite/scene/Node.cpp", '#include "tests/support/TestFiles.h"\n'),  # tests sit above all
            ("kite/foundation/Ref.h", '  #  include "kite/scene/Node.h"\n'),  # spacing
        ]
        for rel, line in cases:
            with self.subTest(rel=rel, line=line.strip()):
                path = os.path.join(self.root, rel)
                with open(path, encoding="utf-8") as f:
                    original = f.read()
                append(self.root, rel, line)
                try:
                    code, out = run_check(self.root)
                    self.assertEqual(code, 1, out)
                    self.assertIn(rel + ":", out)
                finally:
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(original)
        code, out = run_check(self.root)
        self.assertEqual(code, 0, out)

    def test_includes_downward_sideways_and_outside_pass(self):
        append(self.root, "kite/scene/Node.cpp",
               '#include "kite/foundation/Log.h"\n#include "kite/scene/Node.h"\n#include <png.h>\n#include <string>\n')
        append(self.root, "client/Trans.cpp", '#include "kite/scripting/lua-bindings/manual/LuaStack.h"\n')
        code, out = run_check(self.root)
        self.assertEqual(code, 0, out)


class OrderFromTheList(unittest.TestCase):
    """The order comes from KITE_SUBSYSTEM_DIRS alone: a changed list changes the check."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kite-layers-")
        self.addCleanup(shutil.rmtree, self.root)

    def cmake(self, dirs):
        write(self.root, "CMakeLists.txt",
              "project(X)\nset(KITE_SUBSYSTEM_DIRS\n  " + "\n  ".join(dirs) + "  # lowest first\n)\n")

    def test_a_folder_split_in_two_follows_its_place_in_the_list(self):
        write(self.root, "kite/host/core/State.h", "#pragma once\n")
        write(self.root, "kite/host/bindings/Bind.cpp",
              '#include "kite/host/core/State.h"\n#include "kite/widgets/W.h"\n')
        write(self.root, "kite/widgets/W.h", '#pragma once\n#include "kite/host/core/State.h"\n')
        self.cmake(["kite/host/core", "kite/widgets", "kite/host/bindings"])
        code, out = run_check(self.root)
        self.assertEqual(code, 0, out)

        self.cmake(["kite/host/core", "kite/host/bindings", "kite/widgets"])
        code, out = run_check(self.root)
        self.assertEqual(code, 1, out)
        self.assertIn("kite/host/bindings/Bind.cpp:2:", out)

    def test_a_missing_list_is_an_error_not_a_pass(self):
        write(self.root, "CMakeLists.txt", "project(X)\n")
        code, out = run_check(self.root)
        self.assertEqual(code, 2, out)
        self.assertIn("KITE_SUBSYSTEM_DIRS", out)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    PROJECT = os.path.abspath(sys.argv.pop(1))
    unittest.main()
