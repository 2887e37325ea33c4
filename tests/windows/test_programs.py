"""Both Windows programs: only KnownDLLs in the ordinary import table, and a version resource that says what the
program itself reports.

Reads the resource from the .exe files (i686 and x86_64) and compares it with the
`Version` report and the help screen of the x86_64 program, run under wine64.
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


def run(program, *args):
    done = subprocess.run([os.environ["WINE"], program, *args], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)
    return done.returncode, done.stdout.decode("utf-8")


# The DLLs that Windows 7 and later map from their KnownDLLs list, whatever lies beside the
# program, and ntdll, which is in every process before the program: the only ones the
# ordinary import table, resolved before main runs, may name. Other system DLLs
# (winhttp, bcrypt, ...) are delay-loaded from the system folder by full path.
KNOWN_DLLS = {"kernel32.dll", "ntdll.dll", "msvcrt.dll", "advapi32.dll", "user32.dll", "gdi32.dll", "shell32.dll",
              "shlwapi.dll", "ws2_32.dll", "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "comdlg32.dll", "imm32.dll"}


class ImportsTest(unittest.TestCase):
    def test_programs_import_only_known_dlls_before_main(self):
        # objdump lists the ordinary import table alone ("DLL Name:"); the delay-loaded
        # DLLs are not in it.
        for program, objdump in ((os.environ["VELO_WIN32_PROGRAM"], "i686-w64-mingw32-objdump"),
                                 (os.environ["VELO_WIN64_PROGRAM"], "x86_64-w64-mingw32-objdump")):
            with self.subTest(program=program):
                out = subprocess.run([objdump, "-p", program], capture_output=True, check=True).stdout.decode()
                dlls = {line.split(":", 1)[1].strip().lower() for line in out.splitlines()
                        if line.strip().startswith("DLL Name:")}
                self.assertIn("kernel32.dll", dlls)
                self.assertEqual(dlls - KNOWN_DLLS, set())


class VersionResourceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.programs = [os.environ["VELO_WIN32_PROGRAM"], os.environ["VELO_WIN64_PROGRAM"]]
        code, out = run(cls.programs[1], "Version")
        assert code == 0, out
        cls.report = json.loads(out)
        code, cls.help = run(cls.programs[1], "--help")
        assert code == 0, cls.help

    def test_resource_matches_the_version_report_and_the_help_screen(self):
        for program in self.programs:
            with self.subTest(program=program):
                res = versioninfo.read(program)
                strings = res["strings"]
                self.assertEqual(strings["OriginalFilename"], self.report["name"])
                self.assertEqual(strings["FileVersion"], self.report["file_version"])
                self.assertEqual(".".join(map(str, res["FileVersion"])), self.report["file_version"])
                self.assertEqual(strings["ProductVersion"], self.report["product_version"])
                self.assertIn("\n   %s - %s\n" % (strings["OriginalFilename"], strings["FileDescription"]),
                              self.help)
                self.assertIn("VERSION:\n   %s\n" % strings["ProductVersion"], self.help)
                self.assertIn("COPYRIGHT:\n   %s" % strings["LegalCopyright"], self.help)
                self.assertIn("\n   %s:\n" % strings["ProductName"], self.help)

    def test_resource_carries_every_field_of_the_metadata_in_us_english(self):
        with open(METADATA, encoding="utf-8") as f:
            meta = json.load(f)
        fixed = meta["FixedFileInfo"]
        as_tuple = lambda v: (v["Major"], v["Minor"], v["Patch"], v["Build"])  # noqa: E731
        for program in self.programs:
            with self.subTest(program=program):
                res = versioninfo.read(program)
                self.assertEqual(res["FileVersion"], as_tuple(fixed["FileVersion"]))
                self.assertEqual(res["ProductVersion"], as_tuple(fixed["ProductVersion"]))
                self.assertEqual(res["FileType"], int(fixed["FileType"], 16))
                for key, value in meta["StringFileInfo"].items():
                    self.assertEqual(res["strings"][key], value, key)
                self.assertEqual(res["language"], 0x0409)
                self.assertEqual(res["translation"], (0x0409, 1200))
                self.assertEqual(res["table"], "040904B0")


if __name__ == "__main__":
    unittest.main()
