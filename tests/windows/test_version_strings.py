"""The version resource's CompanyName and InternalName, and the version report that
does not show them.

Both strings come from src/common/app/metadata.json like the others; the `Version`
report is a fixed contract, so the two new keys must not reach it.
Environment: VELO_WIN32_PROGRAM, VELO_WIN64_PROGRAM (the two .exe files), WINE.
"""
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import versioninfo  # noqa: E402

METADATA = os.path.join(os.path.dirname(__file__), "..", "..", "src", "common", "app", "metadata.json")
REPORT_KEYS = ["name", "file_version", "product_version", "lastModifiedOn", "build_sha", "compiled_on",
               "running_since"]


class VersionStringsTest(unittest.TestCase):
    def test_company_and_internal_name_are_in_both_programs(self):
        with open(METADATA, encoding="utf-8") as f:
            strings = json.load(f)["StringFileInfo"]
        self.assertTrue(strings["CompanyName"])
        self.assertTrue(strings["InternalName"])
        for program in (os.environ["VELO_WIN32_PROGRAM"], os.environ["VELO_WIN64_PROGRAM"]):
            with self.subTest(program=program):
                res = versioninfo.read(program)
                self.assertEqual(res["strings"]["CompanyName"], strings["CompanyName"])
                self.assertEqual(res["strings"]["InternalName"], strings["InternalName"])
                # The internal name is the file name without its extension.
                self.assertEqual(res["strings"]["InternalName"] + ".exe", res["strings"]["OriginalFilename"])

    def test_the_version_report_keeps_its_keys(self):
        done = subprocess.run([os.environ["WINE"], os.environ["VELO_WIN64_PROGRAM"], "Version"],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        report = json.loads(done.stdout)
        self.assertEqual(list(report), REPORT_KEYS)
        self.assertNotIn(b"Orvandelium", done.stdout)


if __name__ == "__main__":
    unittest.main()
