"""Each Windows program starts without the CryptoAPI's provider: the stack protector's
guard is seeded from the system's random number generator (bcrypt's BCryptGenRandom)
before the runtime's own set-up, which would ask CryptAcquireContext for it and so load
rsaenh (under wine crypt32, user32 and gdi32 with it) on every start.

Runs the Version command of each program under wine's +loaddll trace, which names every
DLL the process loads.
Environment: VELO_WIN32_PROGRAM, VELO_WIN64_PROGRAM (the two .exe files), WINE,
VELO_WIN32_RUNS ("false" where this kernel refuses 32-bit code: scripts/windows/suite.sh i686
then runs the i686 case in the 32-bit guest).
"""
import json
import os
import re
import subprocess
import unittest

LOADED = re.compile(r'Loaded L"(?:.*\\)?([^"\\]+)"')


class StartDllsTest(unittest.TestCase):
    def check_program(self, program):
        env = dict(os.environ, WINEDEBUG="+loaddll")
        done = subprocess.run([os.environ["WINE"], program, "Version"], stdin=subprocess.DEVNULL,
                              capture_output=True, env=env, timeout=300)
        trace = done.stderr.decode("utf-8", errors="replace")
        self.assertEqual(done.returncode, 0, trace[-2000:])
        self.assertIn("file_version", json.loads(done.stdout.decode("utf-8")))
        loaded = {m[1].lower() for m in LOADED.finditer(trace)}
        self.assertIn(os.path.basename(program).lower(), loaded, "the trace names no DLL of this run")
        self.assertIn("bcrypt.dll", loaded)
        self.assertEqual(loaded & {"rsaenh.dll", "crypt32.dll"}, set(), sorted(loaded))

    @unittest.skipIf(os.environ.get("VELO_WIN32_RUNS") == "false",
                     "this kernel refuses 32-bit x86 code: scripts/windows/suite.sh i686 runs this in the 32-bit guest")
    def test_shipped_i686_program(self):
        self.check_program(os.environ["VELO_WIN32_PROGRAM"])

    def test_x86_64_program(self):
        self.check_program(os.environ["VELO_WIN64_PROGRAM"])


if __name__ == "__main__":
    unittest.main()
