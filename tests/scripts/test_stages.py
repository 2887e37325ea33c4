"""The stage runner of the test commands (scripts/lib/stages.sh), driven by small runs of
its own instead of the real build: a failing stage, in the foreground or the background,
ends the whole run at once (not when a ten-minute stage beside it ends), shows the
failing stage's output, exits non-zero and leaves nothing running; a run whose stages
all pass shows each background stage's output where it is waited for."""

import os
import signal
import subprocess
import tempfile
import textwrap
import time
import unittest
from pathlib import Path

STAGES = Path(__file__).resolve().parents[2] / "scripts" / "lib" / "stages.sh"

# A stage that would run for ten minutes, in a child of its own as a real stage's tools
# are (a build's compiler, a test's program).
LONG = 'long() { echo "long stage started"; bash -c "sleep 600"; echo "long stage ended"; }'
# How long a run may take at the most before the case counts it as having waited for
# the long stage: far below its ten minutes.
DEADLINE = 60


def session_members(sid):
    """The live processes (not zombies) of session sid."""
    listing = subprocess.run(["ps", "-e", "-o", "pid=,sid=,stat="], capture_output=True, text=True, check=True)
    return [int(pid) for pid, session, state in (line.split() for line in listing.stdout.splitlines())
            if int(session) == sid and not state.startswith("Z")]


class StageRunner(unittest.TestCase):
    def run_stages(self, body, interrupt=None):
        """Runs a bash script that sources the runner and then body, in a session of its
        own; returns (status, output) once it has ended and nothing of its session
        runs any more."""
        folder = Path(tempfile.mkdtemp(prefix="velo-stages-test-"))
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", str(folder)], check=True))
        script = folder / "run.sh"
        script.write_text(f"set -euo pipefail\n. {STAGES}\n{LONG}\n" + textwrap.dedent(body))
        proc = subprocess.Popen(["bash", str(script)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, start_new_session=True, env=dict(os.environ, TMPDIR=str(folder)))
        self.addCleanup(self.kill_session, proc.pid)
        if interrupt:
            interrupt(proc)
        try:
            out, _ = proc.communicate(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.fail("the run did not end when it should have: it waited for the long stage")
        # The runner stops its stages before it exits; give the kernel a moment to reap.
        for _ in range(20):
            if not session_members(proc.pid):
                break
            time.sleep(0.1)
        self.assertEqual(session_members(proc.pid), [], "processes of the run left running")
        self.assertEqual([p.name for p in folder.iterdir() if p.name.startswith("velo-stages.")], [],
                         "the runner's folder is removed")
        return proc.returncode, out.decode()

    def kill_session(self, sid):
        for pid in session_members(sid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def test_a_failing_stage_ends_the_run_at_once(self):
        cases = [
            ("a background stage fails while a long one runs in the foreground", """
                failing() { echo "checking the image"; sleep 1; echo "the image is broken"; return 3; }
                stage_start "image" failing
                stage "long" long
                stage "after" echo "after the long stage"
                """, "image", 3, ["checking the image", "the image is broken"]),
            ("a background stage fails while the run waits for another background stage", """
                failing() { sleep 1; echo "i686 runs failed"; exit 4; }
                stage_start "long" long
                stage_start "i686" failing
                stage_wait "long"
                """, "i686", 4, ["i686 runs failed"]),
            ("a foreground stage fails while a long one runs in the background", """
                stage_start "long" long
                stage "unit tests" bash -c 'echo "a unit test failed"; exit 5'
                stage "after" echo "after the unit tests"
                """, "unit tests", 5, ["a unit test failed"]),
            ("a command fails inside a stage written as a function", """
                steps() { echo "first step"; false; echo "second step"; }
                stage_start "long" long
                stage "steps" steps
                """, "steps", 1, ["first step"]),
        ]
        for name, body, failing, status, output in cases:
            with self.subTest(name):
                code, out = self.run_stages(body)
                self.assertEqual(code, 1, out)
                self.assertIn(f'stage "{failing}" failed (status {status})', out)
                for line in output:
                    self.assertIn(line, out)
                self.assertNotIn("after the", out)
                self.assertNotIn("second step", out)
                self.assertNotIn("long stage ended", out)

    def test_stages_that_pass_show_their_output_in_order(self):
        code, out = self.run_stages("""
            quick() { echo "guest image ready"; }
            stage_start "guest image" quick
            stage "build" echo "built"
            stage_wait "guest image"
            stage "end" echo "the end"
            """)
        self.assertEqual(code, 0, out)
        lines = out.splitlines()
        self.assertEqual(lines, ["== guest image (in the background)", "== build", "built",
                                 "== guest image (its output, as it went)", "guest image ready", "== end", "the end"])

    def test_an_interrupted_run_stops_its_stages(self):
        def terminate_when_started(proc):
            # The long stages are up once both have said so; the run then gets SIGTERM.
            deadline = time.monotonic() + DEADLINE
            while time.monotonic() < deadline and len(session_members(proc.pid)) < 5:
                time.sleep(0.1)
            os.kill(proc.pid, signal.SIGTERM)

        code, out = self.run_stages("""
            stage_start "background" long
            stage "foreground" long
            """, interrupt=terminate_when_started)
        self.assertEqual(code, 143, out)
        self.assertNotIn("long stage ended", out)


if __name__ == "__main__":
    unittest.main()
