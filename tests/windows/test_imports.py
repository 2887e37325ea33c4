"""Both Windows programs run on Windows 7 SP1: every function they import, through the
ordinary import table or a delay-load descriptor, is in the pinned list
tests/windows/imports.txt, none of it newer than Windows 7 (6.1). A function not in the
list fails the check until someone looks up its "Minimum supported client" and adds it.

Reads the import tables from the built images (peimage).
Environment: VELO_WIN32_PROGRAM, VELO_WIN64_PROGRAM (the two .exe files).
"""
import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(__file__))
import peimage  # noqa: E402

LIST = Path(__file__).with_name("imports.txt")
WINDOWS_7 = (6, 1)


def pinned():
    """{(DLL, function): version as a tuple, or None where none is documented}."""
    found = {}
    for line in LIST.read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        dll, function, version = line.split()
        found[(dll, function)] = None if version == "-" else tuple(int(p) for p in version.split("."))
    return found


def imported(image):
    """(DLL, function, table) of every import of a program."""
    return sorted({(dll, function, table)
                   for table, descriptors in (("import", image.imports()), ("delay", image.delay_imports()))
                   for dll, functions in descriptors for function in functions})


class ImportFloorTest(unittest.TestCase):
    def test_every_import_is_pinned_and_not_newer_than_windows_7(self):
        floor = pinned()
        for variable in ("VELO_WIN32_PROGRAM", "VELO_WIN64_PROGRAM"):
            program = os.environ[variable]
            with self.subTest(program=program):
                imports = imported(peimage.Image(program))
                # The tables were read: kernel32 in the ordinary one, winhttp delay-loaded.
                self.assertIn(("kernel32.dll", "CreateFileW", "import"), imports)
                self.assertIn(("winhttp.dll", "WinHttpSendRequest", "delay"), imports)
                unlisted = [f"{dll} {function} ({table})" for dll, function, table in imports
                            if (dll, function) not in floor]
                self.assertEqual(unlisted, [], f"imports missing from {LIST.name}: look up each one's "
                                               "minimum supported client and add it")
                newer = [f"{dll} {function} {'.'.join(map(str, floor[(dll, function)]))}"
                         for dll, function, _ in imports
                         if floor.get((dll, function)) is not None and floor[(dll, function)] > WINDOWS_7]
                self.assertEqual(newer, [], "imports newer than Windows 7")

    def test_only_the_c_runtime_and_the_unwinder_lack_a_documented_version(self):
        unversioned = sorted(f"{dll} {function}" for (dll, function), version in pinned().items()
                             if version is None and dll != "msvcrt.dll")
        self.assertEqual(unversioned, ["kernel32.dll __C_specific_handler"])


if __name__ == "__main__":
    unittest.main()
