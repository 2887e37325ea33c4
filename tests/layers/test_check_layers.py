"""The include check on small trees of its own: it passes a tree whose includes point
down the floors and fails, naming the file and the include, on each way of pointing up."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")


class CheckLayers(unittest.TestCase):
    def tree(self, files):
        """Makes a src/ tree of {path: text} and runs the check on it."""
        src = tempfile.mkdtemp(prefix="layers-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", src], check=True))
        base = {"base/error.h": "", "platform/files.h": '#include "base/error.h"\n',
                "common/json/json.h": '#include "platform/files.h"\n', "web/server.h": '#include "common/json/json.h"\n',
                "common/test_support/test_dir.h": '#include "web/server.h"\n'}
        for path, text in {**base, **files}.items():
            os.makedirs(os.path.dirname(os.path.join(src, path)), exist_ok=True)
            with open(os.path.join(src, path), "w") as f:
                f.write(text)
        return subprocess.run([sys.executable, SCRIPT, src], capture_output=True, text=True)

    def test_includes_down_the_floors_pass(self):
        run = self.tree({"main/main.cpp": '#include "web/server.h"\n#include "base/error.h"\n',
                         "web/server_test.cpp": '#include "common/test_support/test_dir.h"\n',
                         "platform/files_test.cpp": '#include "web/server.h"\n'})
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(run.stdout, "")

    def test_includes_that_point_up_fail(self):
        cases = [
            ("platform/files.cpp", '#include "common/json/json.h"\n',
             "platform/files.cpp: includes common/json/json.h: platform may not include common, a floor above it"),
            ("base/text.cpp", '#  include "platform/files.h"\n',
             "base/text.cpp: includes platform/files.h: base may not include platform, a floor above it"),
            ("compress/gzip.cpp", '#include "web/server.h"\n',
             "compress/gzip.cpp: includes web/server.h: modules may not include web, a floor above it"),
            ("web/paths.cpp", '#include "common/test_support/test_dir.h"\n',
             "web/paths.cpp: includes common/test_support/test_dir.h, which only tests may"),
            ("tools/x.cpp", "", "tools/x.cpp: on no floor"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                run = self.tree({path: text})
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertTrue(run.stdout.startswith(expected), run.stdout)

    def test_the_program_itself_passes(self):
        run = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
