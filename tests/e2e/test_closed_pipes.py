"""An agent that stops listening: the plugin's standard output or standard error is a pipe
whose reader has gone before the plugin writes to it, and a configuration path that
names a FIFO no one writes to. The work goes on as far as it can: the upload arrives, the
archive is deleted, a record that cannot be written is lost, an answer that cannot be
written is logged as "Response Failure", and the process ends with its usual status at
once, leaving nothing behind."""

import io
import os
import subprocess
import sys
import tarfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (BINARY, WINDOWS, PluginTestCase, Run, command, encode_task,  # noqa: E402
                     http_request, parse_records, program_path, sanitizer_report, status_answer)
from uploadcase import UploadCase  # noqa: E402

# Generous for wine and sanitizer builds; a run that blocks fails the case instead of
# hanging the suite.
RUN_LIMIT = 120
# Reading a configuration takes no time at all; only the loader's start counts here.
CONFIG_LIMIT = 30
RESPONSE_FAILURE = "Response Failure Error while sending response "
LOG_TEXT = "agent started\n" * 50


class Pipes:
    """Starts the plugin the way an agent that closed some of its pipes does: a closed
    stream is a pipe whose read end is shut before the plugin starts; an open one goes to
    a file that the test reads afterwards."""

    def __init__(self, case, closed, limit=RUN_LIMIT):
        self.case = case
        self.closed = set(closed)
        self.limit = limit

    def _stream(self, name):
        if name in self.closed:
            read_end, write_end = os.pipe()
            os.close(read_end)
            return write_end
        f = open(self.case.workdir / f"{name}.txt", "w+b")
        self.case.addCleanup(f.close)
        return f

    def run(self, args, stdin, cwd):
        out, err = self._stream("stdout"), self._stream("stderr")
        proc = subprocess.Popen(command(BINARY, *args), stdin=subprocess.PIPE, stdout=out, stderr=err, cwd=cwd)
        for stream in (out, err):
            if isinstance(stream, int):
                os.close(stream)
        self.case.addCleanup(lambda: proc.poll() is None and proc.kill())
        try:
            # The plugin may stop reading early (a configuration it cannot read).
            proc.stdin.write(stdin)
            proc.stdin.close()
        except BrokenPipeError:
            pass
        try:
            proc.wait(timeout=self.limit)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            self.case.fail(f"the plugin was still running after {self.limit} s (closed: {sorted(self.closed)})")
        stdout = b"" if "stdout" in self.closed else self._read(out)
        stderr = "" if "stderr" in self.closed else self._read(err).decode("utf-8", "replace")
        self.case.assertIsNone(sanitizer_report(stderr), stderr)
        return Run(proc.returncode, stdout, stderr, parse_records(stderr))

    @staticmethod
    def _read(f):
        f.seek(0)
        return f.read()


class Leftovers:
    """Processes whose command line names this test's folder: a plugin (or the loader
    that runs it) that outlived its run."""

    @staticmethod
    def running(marker):
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit() or int(pid) == os.getpid():
                continue
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    cmdline = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
            except OSError:
                continue
            if marker in cmdline:
                found.append(f"{pid}: {cmdline}")
        return found

    @classmethod
    def assertNoneLeft(cls, case, marker):
        # The loader's own helpers may take a moment to go once the program has ended.
        end = time.monotonic() + 10
        while cls.running(marker) and time.monotonic() < end:
            time.sleep(0.1)
        case.assertEqual(cls.running(marker), [])


class ClosedStreams(UploadCase):
    FILES = {"logs/agent.log": LOG_TEXT}

    def request(self, request_id):
        task = {"requestID": request_id, "fileServerURL": self.server.url("/upload"), "protocol": "HTTPS",
                "srcPath": ["logs/agent.log"], "destPath": "/dest"}
        return http_request(headers=[("X-Request-Id", "txn-" + request_id),
                                     ("Torvane-Plugin-Task-Input", encode_task(task))])

    def run_with(self, closed, request_id):
        return Pipes(self, closed).run([self.config], self.request(request_id), self.plugin_dir)

    def assertUploaded(self, request_id):
        """The one upload of the run arrived whole, holding the source file."""
        self.assertEqual([r.header("Requestid") for r in self.server.requests], [request_id])
        rec = self.server.requests[0]
        self.assertEqual(rec.errors, [])
        with tarfile.open(fileobj=io.BytesIO(rec.parts[0].data()), mode="r:gz") as tar:
            got = {m.name: tar.extractfile(m).read().decode() for m in tar.getmembers()}
        self.assertEqual(got, {"agent.log": LOG_TEXT})
        return rec

    def assertNextRunClean(self):
        self.server.requests.clear()
        run = Pipes(self, ()).run([self.config], self.request("req-next"), self.plugin_dir)
        self.assertEqual(run.status, 0, run.stderr)
        rec = self.assertUploaded("req-next")
        self.assertEqual(run.stdout, status_answer(200, "req-next", "FileUploaded: " + rec.location, "txn-req-next"))
        self.assertNoRecordsAt(run, "ERROR", "FATAL")
        self.assertFalse(self.archive.exists())

    def test_closed_streams(self):
        cases = [
            # closed streams, whether the answer can be read, whether the records can
            (("stdout",), False, True),
            (("stderr",), True, False),
            (("stdout", "stderr"), False, False),
        ]
        for closed, answer_read, records_read in cases:
            with self.subTest(closed=closed):
                self.server.requests.clear()
                request_id = "req-" + "-".join(closed)
                run = self.run_with(closed, request_id)
                self.assertEqual(run.status, 0, run.stderr)
                rec = self.assertUploaded(request_id)
                self.assertFalse(self.archive.exists())
                if answer_read:
                    self.assertEqual(run.stdout, status_answer(200, request_id, "FileUploaded: " + rec.location,
                                                               "txn-" + request_id))
                if records_read:
                    self.assertIn("Starting VELO-DRAY-PLUGIN", run.messages("INFO"), run.stderr)
                    failures = run.messages("ERROR")
                    self.assertEqual(len(failures), 1, run.stderr)
                    self.assertTrue(failures[0].startswith(RESPONSE_FAILURE), run.stderr)
                    self.assertTrue(failures[0].endswith(":"), run.stderr)
                    self.assertGreater(len(failures[0]), len(RESPONSE_FAILURE) + 1, run.stderr)
                Leftovers.assertNoneLeft(self, str(self.workdir))
                self.assertNextRunClean()


class FifoConfiguration(PluginTestCase):
    def setUp(self):
        super().setUp()
        self.fifo = self.workdir / "cfg.fifo"
        os.mkfifo(self.fifo)

    def test_fifo_without_writer_fails_at_once_like_an_unreadable_file(self):
        name = program_path(self.fifo)
        reason = f"read {name}: is a named pipe, not a regular file"
        for closed in ((), ("stdout", "stderr")):
            with self.subTest(closed=closed):
                run = Pipes(self, closed, CONFIG_LIMIT).run([name], http_request(), self.workdir)
                self.assertEqual(run.status, 1, run.stderr)
                if "stdout" not in closed:
                    self.assertEqual(run.stdout, ("error while reading config: " + reason).encode())
                    self.assertEqual(run.messages("ERROR"),
                                     [f"Unable to Parse Data Reading configuration from JSON ({name}) failed: "
                                      f"{reason}"])
                Leftovers.assertNoneLeft(self, str(self.workdir))
        # A configuration put in the FIFO's place is read as usual.
        self.fifo.unlink()
        self.fifo.write_text('{"pluginPath": {"commandUpload": "/ftp/upload"}}')
        run = Pipes(self, ()).run([name], http_request(path="/other"), self.workdir)
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.stdout, status_answer(404, "", "ErrInvalidPluginPath", ""))
        self.assertNoRecordsAt(run, "ERROR", "FATAL")


if __name__ == "__main__":
    unittest.main()
