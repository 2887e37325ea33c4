"""The door to a 32-bit Windows run, scripts/windows/win32-guest.sh, as a caller sees it: a
command's output and status come back, a shared folder is read and written at its host
path, and no qemu outlives the script, whether the command ends, the time runs out or
the caller interrupts it.

Each case boots the guest (about 40 s under emulation), so the cases are few. Run where
the script uses the guest: VELO_GUEST_FORCE=1, or a kernel that refuses 32-bit code.
"""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
DOOR = REPO / "scripts" / "windows" / "win32-guest.sh"


def qemu_processes_under(folder):
    """The qemu processes whose command line names a path inside folder."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            argv = (entry / "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if argv and b"qemu-system" in argv[0] and any(str(folder).encode() in a for a in argv):
            found.append(int(entry.name))
    return found


def default_signals():
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


class GuestDoor(unittest.TestCase):
    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="velo-door-"))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        # The script's run folder goes here, so that its qemu can be told from any other.
        self.env = dict(os.environ, TMPDIR=str(self.scratch))
        self.shared = self.scratch / "shared"
        self.shared.mkdir()

    def door(self, *command, env=None, **kw):
        proc = subprocess.Popen(["bash", str(DOOR), "--share", str(self.shared), "--", *command],
                                cwd=REPO, env=env or self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
        self.addCleanup(self.stop, proc)
        return proc

    def stop(self, proc):
        """Whatever a failing case leaves running goes, so that it cannot slow the rest."""
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
        for pid in qemu_processes_under(self.scratch):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def assertNoQemuLeft(self, folder=None):
        folder = folder or self.scratch
        self.assertEqual(qemu_processes_under(folder), [])
        self.assertEqual([p.name for p in folder.iterdir() if p.name.startswith("velo-guest.")], [],
                         "the run folder is removed")

    def test_a_command_runs_as_root_in_the_current_folder_with_the_share_at_its_host_path(self):
        script = self.shared / "x.py"
        script.write_text(
            "import os, sys\n"
            "open(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'from-guest.txt'), 'w')"
            ".write(os.getcwd() + ' ' + str(os.getuid()))\n"
            "print('to standard output')\n"
            "print('to standard error', file=sys.stderr)\n"
            "sys.exit(7)\n")
        proc = self.door("python3", str(script))
        out, err = proc.communicate(timeout=900)
        self.assertEqual(proc.returncode, 7, err.decode())
        self.assertEqual(out, b"to standard output\n")
        self.assertIn(b"to standard error\n", err)
        # One line says where it ran.
        self.assertEqual(len([line for line in err.decode().splitlines() if "running" in line]), 1, err.decode())
        self.assertEqual((self.shared / "from-guest.txt").read_text(), f"{REPO} 0")
        self.assertNoQemuLeft()

    def test_the_32_bit_loader_runs_a_windows_command(self):
        proc = self.door("/usr/lib/wine/wine", "cmd.exe", "/c", "echo", "hello from 32-bit wine")
        out, err = proc.communicate(timeout=900)
        self.assertEqual(proc.returncode, 0, err.decode())
        self.assertIn(b"hello from 32-bit wine", out)
        self.assertNoQemuLeft()

    def test_no_qemu_outlives_a_time_out(self):
        proc = self.door("sleep", "600", env=dict(self.env, VELO_GUEST_TIMEOUT="25"))
        _, err = proc.communicate(timeout=300)
        self.assertEqual(proc.returncode, 124, err.decode())
        self.assertIn(b"time-out", err)
        self.assertNoQemuLeft()

    def test_no_qemu_outlives_an_interruption(self):
        cases = [
            # Ctrl-C reaches the whole foreground group, the script's qemu included.
            ("Ctrl-C", lambda pid: os.killpg(pid, signal.SIGINT), 130),
            # A supervisor ends the script alone.
            ("SIGTERM to the script", lambda pid: os.kill(pid, signal.SIGTERM), 143),
            ("SIGHUP to the script", lambda pid: os.kill(pid, signal.SIGHUP), 129),
        ]
        for name, interrupt, status in cases:
            with self.subTest(name):
                # As a terminal starts a foreground job: in a group of its own, with the
                # signals at their defaults (a job started in the background of a script,
                # as CI starts this, would otherwise inherit SIGINT ignored).
                # Each case's run folder apart, so that one case's leftovers are its own.
                folder = Path(tempfile.mkdtemp(dir=self.scratch))
                proc = self.door("sleep", "600", env=dict(self.env, TMPDIR=str(folder)), start_new_session=True,
                                 preexec_fn=default_signals)
                deadline = time.monotonic() + 120
                while not qemu_processes_under(folder) and time.monotonic() < deadline:
                    time.sleep(0.2)
                self.assertTrue(qemu_processes_under(folder), "qemu started")
                time.sleep(3)
                interrupt(proc.pid)
                _, err = proc.communicate(timeout=120)
                self.assertEqual(proc.returncode, status, err.decode())
                self.assertNoQemuLeft(folder)

if __name__ == "__main__":
    unittest.main()
