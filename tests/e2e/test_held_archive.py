"""The archive while another program holds it, as an antivirus, the search indexer or a
backup agent on a Windows server opens every new archive the moment it is closed. A
holder (tests/windows/hold_file.c, built beside the Windows programs) opens the archive
the moment the file server has received the upload, sharing it as "r", "rw" or "rwd",
and lets go after a moment or only when the test says so. The collected files must not
stay behind because of a short hold, and the next run must not be refused because of
the last run's archive where the holder shares delete access; a holder that shares
neither write nor delete access blocks the path itself, and the next run then ends in
its 500 once the wait is over."""

import json
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fileserver import Answer  # noqa: E402
from harness import BINARY, WINDOWS, command, encode_task, http_request, parse_records, sibling_program, status_answer  # noqa: E402
from uploadcase import UploadCase  # noqa: E402

HOLDER = sibling_program("hold_file")
RUN_LIMIT = 180
# What is left in temp\ besides archives: the lock file that runs take turns by.
LOCK_NAME = "AgentFile.tar.gz.lock"
DISCARDED = re.compile(r"^AgentFile\.tar\.gz\.[0-9a-f]{16}\.discarded$")
DELETE_FAILED = "Failed to delete file : "
# The holds that end by themselves end well within the time the plugin waits for them.
SHORT_HOLD_MS = 500


@unittest.skipUnless(WINDOWS, "a holder that shares a file partly is a Windows matter: a POSIX unlink frees "
                              "the name whoever holds the file, and a create never meets a holder")
class HeldArchive(UploadCase):
    def setUp(self):
        super().setUp()
        if not HOLDER.exists():
            self.skipTest(f"{HOLDER} is missing: it is built with the Windows unit tests (VELO_TESTS)")

    def request(self, request_id):
        task = {"requestID": request_id, "fileServerURL": self.server.url("/upload"), "protocol": "HTTPS",
                "srcPath": ["logs/agent.log"], "destPath": "/dest"}
        return http_request(headers=[("X-Request-Id", "txn-" + request_id),
                                     ("Torvane-Plugin-Task-Input", encode_task(task))])

    def upload(self, request_id):
        run = self.run_plugin([self.config], stdin=self.request(request_id), cwd=self.plugin_dir, timeout=RUN_LIMIT)
        self.assertEqual(run.status, 0, run.stderr)
        return run

    def start_upload(self, request_id):
        """Starts a run whose standard error goes to a file that the test can watch."""
        err = open(self.workdir / f"{request_id}.err", "w+b")
        self.addCleanup(err.close)
        proc = subprocess.Popen(command(BINARY, self.config), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=err, cwd=self.plugin_dir)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        proc.stdin.write(self.request(request_id))
        proc.stdin.close()
        proc.err_path = err.name
        return proc

    @staticmethod
    def read_text(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def hold(self, path, share, ms):
        """Starts a holder on path and returns it once it has the file open."""
        proc = subprocess.Popen(command(HOLDER, path, share, str(ms)), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(self.release, proc)
        line = proc.stdout.readline()
        self.assertEqual(line.strip(), b"held", f"the holder could not open {path}")
        return proc

    @staticmethod
    def release(proc):
        """Lets go of the file: the holder ends once its standard input does."""
        if not proc.stdin.closed:
            proc.stdin.close()
        proc.wait(timeout=RUN_LIMIT)
        proc.stdout.close()

    def hold_on_upload(self, share, ms):
        """Makes the file server start a holder on the archive once the upload has come
        in, and answer only when the holder has it open; returns the list that gets the
        holder."""
        holders = []

        def answer(rec):
            try:
                holders.append(self.hold(self.archive_name, share, ms))
            except AssertionError as exc:  # told by the test, which finds no holder
                rec.errors.append(str(exc))
            return Answer(200, json.dumps({"Location": rec.location}))

        self.server.answers = [answer]
        return holders

    def left_in_temp(self):
        return sorted(n for n in os.listdir(self.archive.parent) if n != LOCK_NAME)

    def assertUploaded(self, run, request_id):
        rec = self.server.requests[-1]
        self.assertEqual(rec.errors, [])
        self.assertEqual(run.stdout, status_answer(200, request_id, "FileUploaded: " + rec.location,
                                                   "txn-" + request_id), run.stderr)

    @staticmethod
    def delete_failures(records):
        return [r.message for r in records
                if r.level == "ERROR" and r.message.startswith("File Error " + DELETE_FAILED)]

    def test_a_short_hold_is_waited_out_and_the_archive_goes(self):
        for share in ("r", "rw", "rwd"):
            with self.subTest(share=share):
                holders = self.hold_on_upload(share, SHORT_HOLD_MS)
                run = self.upload("req-" + share)
                self.assertEqual(len(holders), 1)
                self.assertUploaded(run, "req-" + share)
                self.assertEqual(self.delete_failures(run.records), [], run.stderr)
                self.release(holders[0])
                self.assertEqual(self.left_in_temp(), [])

    def test_a_hold_that_outlasts_the_run_then_a_next_run(self):
        # What each holder leaves, as far as wine shows it: a holder that shares delete
        # access keeps no name taken; the others keep the archive where it is, and the next
        # run empties it where writing is shared and is refused where it is not.
        sharing = re.escape(DELETE_FAILED + self.archive_name + " error : remove " + self.archive_name + ": ")
        for share in ("rwd", "rw", "r"):
            with self.subTest(share=share):
                holders = self.hold_on_upload(share, -1)
                first = self.upload(f"req-{share}-1")
                self.assertUploaded(first, f"req-{share}-1")
                failures = self.delete_failures(first.records)
                if share == "rwd":
                    self.assertEqual(failures, [], first.stderr)
                    self.assertNotIn("AgentFile.tar.gz", self.left_in_temp())
                else:
                    self.assertEqual(len(failures), 1, first.stderr)
                    self.assertRegex(failures[0], "^File Error " + sharing + r"\S.*$")
                    self.assertEqual(self.left_in_temp(), ["AgentFile.tar.gz"])

                nxt = self.upload(f"req-{share}-2")
                if share == "r":
                    detail = json.loads(nxt.stdout.split(b"\r\n\r\n", 1)[1])["detail"]
                    self.assertRegex(detail, "^" + re.escape(f"open {self.archive_name}: ") + r"\S.*$", nxt.stderr)
                    self.assertIn(b"HTTP/1.1 500 ", nxt.stdout)
                else:
                    self.assertUploaded(nxt, f"req-{share}-2")

                self.release(holders[0])
                last = self.upload(f"req-{share}-3")
                self.assertUploaded(last, f"req-{share}-3")
                self.assertEqual(self.delete_failures(last.records), [], last.stderr)
                self.assertEqual(self.left_in_temp(), [])

    def test_a_holder_that_lets_go_while_the_next_run_waits_does_not_fail_it(self):
        holders = self.hold_on_upload("r", -1)
        first = self.upload("req-1")
        self.assertUploaded(first, "req-1")
        self.assertEqual(self.left_in_temp(), ["AgentFile.tar.gz"])

        nxt = self.start_upload("req-2")
        # The archive is created right after the files are listed; the holder lets go a
        # moment later, while the run waits for it.
        end = time.monotonic() + RUN_LIMIT
        while "Source Files : " not in self.read_text(nxt.err_path):
            self.assertIsNone(nxt.poll(), "the run ended before it listed its files")
            self.assertLess(time.monotonic(), end, "the run never listed its files")
            time.sleep(0.02)
        time.sleep(0.4)
        self.release(holders[0])
        stdout = nxt.stdout.read()
        nxt.stdout.close()
        nxt.wait(timeout=RUN_LIMIT)
        stderr = self.read_text(nxt.err_path)
        self.assertEqual(stdout, status_answer(200, "req-2", "FileUploaded: " + self.server.requests[-1].location,
                                               "txn-req-2"), stderr)
        self.assertEqual(self.delete_failures(parse_records(stderr)), [], stderr)
        self.assertEqual(self.left_in_temp(), [])

    def test_archives_left_under_a_discarded_name_are_cleared_by_the_next_run(self):
        temp = self.archive.parent
        temp.mkdir()
        left = ["AgentFile.tar.gz.0123456789abcdef.discarded", "AgentFile.tar.gz.fedcba9876543210.discarded"]
        kept = ["AgentFile.tar.gz.old", "AgentFile.tar.gz.0123.discarded", "Other.tar.gz.0123456789abcdef.discarded"]
        for name in left + kept:
            (temp / name).write_bytes(b"an earlier run's archive")
        run = self.upload("req-1")
        self.assertUploaded(run, "req-1")
        self.assertEqual(self.left_in_temp(), sorted(kept))
        folder = self.archive_name.rsplit("/", 1)[0] + "/"
        self.assertEqual(sorted(m for m in run.messages("INFO") if m.startswith("Deleted ")),
                         sorted(f"Deleted {folder}{name}, left by an earlier run" for name in left))


if __name__ == "__main__":
    unittest.main()
