"""Each Windows program asks for critical errors to fail quietly (SetErrorMode with
SEM_FAILCRITICALERRORS) before its own code touches the file system: before it loads a
DLL, opens, creates or looks up a file. Otherwise an empty drive met on the way, even
while a DLL is searched for before main, shows a message box that holds the plugin.

Each program runs under wine's relay trace, which logs every call between modules with
the address it returns to: the program's own code starts with its first call that
returns into the program's image; from there on, the program's call of SetErrorMode must
come before the first call (by any module) that reaches a file. Two runs per program: the
Version command, and an answered request under a configuration file.
Environment: VELO_WIN32_PROGRAM, VELO_WIN64_PROGRAM (the two .exe files), WINE,
VELO_WIN32_RUNS ("false" where this kernel refuses 32-bit code: scripts/windows/suite.sh i686
then runs the i686 case in the 32-bit guest).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(__file__))
import peimage  # noqa: E402

SEM_FAILCRITICALERRORS = 0x0001

CALL = re.compile(r"^[0-9a-f]+:Call (?P<module>[\w.-]+)\.(?P<function>\w+)\((?P<args>.*)\) ret=(?P<ret>[0-9a-f]+)$")
# The calls that reach a file or a folder, or load a DLL (which searches for its file).
FILE_ACCESS = re.compile(r"^(Nt(Create|Open)File|NtQuery(Full)?AttributesFile|NtQueryDirectoryFile|LdrLoadDll"
                         r"|LoadLibrary(Ex)?[AW]|CreateFile[AW2]|GetFileAttributes(Ex)?[AW]|FindFirstFile(Ex)?[AW]"
                         r"|CreateDirectory[AW]|DeleteFile[AW]|MoveFileEx[AW]|GetLongPathName[AW]|_w?fopen|_w?open)$")


def relay_trace(program, args, stdin=b"", cwd=None):
    """The relay trace of one run and the address the program's image was loaded at."""
    env = dict(os.environ, WINEDEBUG="+relay,+loaddll")
    done = subprocess.run([os.environ["WINE"], program, *args], input=stdin, capture_output=True, cwd=cwd, env=env,
                          timeout=300)
    trace = done.stderr.decode("utf-8", errors="replace").splitlines()
    name = re.escape(Path(program).name)
    for line in trace:
        m = re.search(r'Loaded L".*\\' + name + r'" at ([0-9a-f]+)', line)
        if m:
            return trace, int(m[1], 16)
    raise AssertionError(f"{program} did not start: exit {done.returncode}\n" + "\n".join(trace[-20:]))


def calls(trace):
    for line in trace:
        m = CALL.match(line)
        if m:
            yield m["module"], m["function"], m["args"], int(m["ret"], 16)


def file_access_before_error_mode(trace, base, size):
    """The calls that reached a file after the program's own code began and before it set
    SEM_FAILCRITICALERRORS; None when it never did."""
    own = False
    before = []
    for module, function, args, ret in calls(trace):
        from_program = base <= ret < base + size
        own = own or from_program
        if not own:
            continue
        if from_program and function == "SetErrorMode" and int(args.split(",")[0], 16) & SEM_FAILCRITICALERRORS:
            return before
        if FILE_ACCESS.match(function):
            before.append(f"{module}.{function}({args[:120]})")
    return None


class ErrorModeTest(unittest.TestCase):
    def check_program(self, program):
        size = peimage.Image(program).image_size
        folder = Path(tempfile.mkdtemp(prefix="velo-errormode-"))
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        config = folder / "cfg.json"
        config.write_text('{"pluginPath": {"commandUpload": "/ftp/upload"}, "logLevel": "INFO", '
                          '"maxLogFileSizeInMB": 10, "oldLogFileToKeep": 1}')
        windows_config = "Z:" + str(config).replace("/", "\\")
        request = b"POST /elsewhere HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n"
        for name, args, stdin in (("Version", ["Version"], b""), ("request", [windows_config], request)):
            with self.subTest(program=program, run=name):
                trace, base = relay_trace(program, args, stdin=stdin, cwd=folder)
                if name == "request":
                    # The run did read its configuration and answered.
                    self.assertTrue(any("cfg.json" in line and "CreateFileW" in line for line in trace))
                before = file_access_before_error_mode(trace, base, size)
                self.assertIsNotNone(before, "SetErrorMode with SEM_FAILCRITICALERRORS never called by the program")
                self.assertEqual(before, [], "file accesses before SetErrorMode")

    @unittest.skipIf(os.environ.get("VELO_WIN32_RUNS") == "false",
                     "this kernel refuses 32-bit x86 code: scripts/windows/suite.sh i686 runs this in the 32-bit guest")
    def test_shipped_i686_program(self):
        self.check_program(os.environ["VELO_WIN32_PROGRAM"])

    def test_x86_64_program(self):
        self.check_program(os.environ["VELO_WIN64_PROGRAM"])


if __name__ == "__main__":
    unittest.main()
