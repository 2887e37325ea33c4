"""No DLL is taken from the program's folder: DLLs planted beside a copy of each Windows
program are never loaded, even where wine prefers a DLL it finds over its own
(native first), and a real upload through the program still succeeds.

The planted DLLs are built here with the mingw C compiler of the program's processor,
or taken from VELO_PLANTED_DLL_DIR (planted-i686.dll, planted-x86_64.dll) where there
is none, as in the 32-bit guest; each one's DllMain leaves "<its own path>.loaded"
behind. The upload goes to the local
HTTPS file server of the end-to-end suite (tests/e2e), whose fixture this reuses.
Environment: VELO_WIN32_PROGRAM, VELO_WIN64_PROGRAM (the two .exe files), WINE.
"""
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
# The e2e harness takes the program's system from VELO_PLUGIN when it is imported: a
# .exe makes it expect Windows' forms (Z:\ paths, the file server named localhost).
os.environ["VELO_PLUGIN"] = os.environ["VELO_WIN64_PROGRAM"]
from harness import command, encode_task, http_request, status_answer  # noqa: E402
from uploadcase import UploadCase  # noqa: E402

# Every DLL that the programs load, at start or during an upload, and that is no KnownDLL,
# so that Windows' ordinary search would look in the program's folder first: the two the
# programs import, the static imports of wine's versions of those and of shell32, and the
# DLLs that those load by name (the security packages, DNS, the crypto provider). Left
# out are the delay imports of wine's winhttp (crypt32, secur32, iphlpapi, dhcpcsvc):
# wine resolves a DLL's delay imports with the ordinary search whatever
# SetDefaultDllDirectories asked for, where Windows keeps to the process's setting.
PLANTED = ("winhttp.dll", "bcrypt.dll", "ucrtbase.dll", "jsproxy.dll", "schannel.dll", "kerberos.dll",
           "msv1_0.dll", "rsaenh.dll", "dnsapi.dll", "netapi32.dll", "version.dll", "zlib1.dll")

# Each planted DLL's source: its DllMain leaves "<its own path>.loaded" behind.
PLANTED_SOURCE = Path(__file__).with_name("planted_dll.c")


def planted_overrides():
    """WINEDLLOVERRIDES for the run: the caller's (mscoree and mshtml off), and every
    planted name native first, as Windows itself would take a DLL it finds."""
    names = ",".join(name[:-len(".dll")] for name in PLANTED)
    caller = os.environ.get("WINEDLLOVERRIDES", "mscoree,mshtml=")
    return f"{caller};{names}=n,b"


class PlantedDllsTest(UploadCase):
    FILES = {"logs/agent.log": "agent started\n" * 50}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.dll_dir = Path(tempfile.mkdtemp(prefix="velo-planted-"))
        cls.addClassCleanup(shutil.rmtree, cls.dll_dir, ignore_errors=True)

    def planted_dll(self, arch):
        """The planted DLL built for arch (i686 or x86_64), once per run."""
        name = f"planted-{arch}.dll"
        if os.environ.get("VELO_PLANTED_DLL_DIR"):
            return Path(os.environ["VELO_PLANTED_DLL_DIR"]) / name
        dll = self.dll_dir / name
        if not dll.exists():
            subprocess.run([f"{arch}-w64-mingw32-gcc", "-shared", "-o", str(dll), str(PLANTED_SOURCE)],
                           check=True, capture_output=True)
        return dll

    def upload_with_planted_dlls(self, program, arch):
        """Copies the program into its working directory (the plugin's folder, as the agent
        installs it) beside the planted DLLs, runs one upload and returns the process."""
        copy = self.plugin_dir / Path(program).name
        shutil.copy(program, copy)
        for name in PLANTED:
            shutil.copy(self.planted_dll(arch), self.plugin_dir / name)
        task = {"requestID": "req-dll", "fileServerURL": self.server.url("/upload"), "protocol": "HTTPS",
                "srcPath": ["logs/agent.log"], "destPath": "/dest"}
        request = http_request(headers=[("X-Request-Id", "txn-dll"), ("Torvane-Plugin-Task-Input", encode_task(task))])
        env = dict(os.environ, WINEDLLOVERRIDES=planted_overrides())
        return subprocess.run(command(copy, self.config), input=request, cwd=self.plugin_dir, env=env,
                              capture_output=True, timeout=120)

    def check_program(self, program, arch):
        run = self.upload_with_planted_dlls(program, arch)
        # A program that never started says so on standard output under wine.
        detail = f"exit {run.returncode}, output {run.stdout[:300]!r}\n" + run.stderr.decode("utf-8", errors="replace")
        markers = sorted(p.name for p in self.workdir.rglob("*") if p.name.lower().endswith(".loaded"))
        self.assertEqual(markers, [], "planted DLLs were loaded")
        self.assertEqual(len(self.server.requests), 1, detail)
        rec = self.server.requests[0]
        self.assertEqual(rec.errors, [])
        self.assertEqual(run.returncode, 0, detail)
        self.assertEqual(run.stdout, status_answer(200, "req-dll", "FileUploaded: " + rec.location, "txn-dll"),
                         detail)
        with tarfile.open(fileobj=io.BytesIO(rec.parts[0].data()), mode="r:gz") as tar:
            entries = [(m.name, tar.extractfile(m).read().decode()) for m in tar.getmembers()]
        self.assertEqual(entries, [("agent.log", self.FILES["logs/agent.log"])])

    @unittest.skipIf(os.environ.get("VELO_WIN32_RUNS") == "false",
                     "this kernel refuses 32-bit x86 code: scripts/windows/suite.sh i686 runs this in the 32-bit guest")
    def test_shipped_i686_program(self):
        self.check_program(os.environ["VELO_WIN32_PROGRAM"], "i686")

    def test_x86_64_program(self):
        self.check_program(os.environ["VELO_WIN64_PROGRAM"], "x86_64")


if __name__ == "__main__":
    unittest.main()
