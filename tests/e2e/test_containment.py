"""What the plugin reads: only files whose real location lies inside the install root,
whatever links lead there, and never a named pipe or device. Each case runs the real
plugin with a task over a tree that holds such links, posts to the local HTTPS file
server, and checks the answer, the log and the archive the server received."""

import io
import os
import shutil
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (WINDOWS, encode_task, http_request, program_join, program_path,  # noqa: E402
                     status_answer)
from uploadcase import UploadCase  # noqa: E402


# A regression that waits on a pipe must fail the case, not hang the suite.
RUN_LIMIT = 90


class Containment(UploadCase):
    AGENT_LOG = "agent started\n" * 20
    SECRET = "outside the install tree\n"
    FILES = {"logs/agent.log": AGENT_LOG}

    def setUp(self):
        super().setUp()
        # A file of our own outside the tree, standing for /etc/hostname.
        self.outside = Path(tempfile.mkdtemp(prefix="velo-outside-"))
        self.addCleanup(shutil.rmtree, self.outside, ignore_errors=True)
        (self.outside / "secret.txt").write_text(self.SECRET)

    def link(self, rel, target):
        """Makes <root>/rel a symbolic link to target (a path or a name beside it)."""
        path = self.root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        os.symlink(target, path)
        return path

    def upload(self, src):
        task = {"requestID": "req-9", "fileServerURL": self.server.url("/upload"), "protocol": "HTTPS",
                "srcPath": list(src), "destPath": "/dest"}
        headers = [("X-Request-Id", "txn-9"), ("Torvane-Plugin-Task-Input", encode_task(task))]
        return self.run_plugin([self.config], stdin=http_request(headers=headers), cwd=self.plugin_dir,
                               timeout=RUN_LIMIT)

    def assertUploaded(self, run, entries):
        """The run answered 200 with the stored location, and the one archive the server
        received holds exactly these (name, content) entries, in order."""
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(len(self.server.requests), 1, run.stderr)
        rec = self.server.requests[0]
        self.assertEqual(rec.errors, [])
        self.assertEqual(run.stdout, status_answer(200, "req-9", "FileUploaded: " + rec.location, "txn-9"))
        with tarfile.open(fileobj=io.BytesIO(rec.parts[0].data()), mode="r:gz") as tar:
            got = [(m.name, tar.extractfile(m).read().decode()) for m in tar.getmembers()]
        self.assertEqual(got, entries)
        self.assertFalse(self.archive.exists())

    def assertNotFound(self, run):
        """Nothing was left to take: answered like an entry that leads out with ".."."""
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.stdout, status_answer(500, "req-9", "File not found", "txn-9"))
        self.assertEqual(self.server.requests, [])
        self.assertFalse(self.archive.exists())

    def left_out(self, rel, kind):
        return (f"File Error Source file {program_join(program_path(self.root), *rel.split('/'))} "
                f"left out: it is a {kind}")

    def test_named_pipe_matched_by_a_pattern_is_left_out_without_waiting(self):
        os.mkfifo(self.root / "logs" / "pipe.log")
        run = self.upload(["logs/*.log"])
        self.assertUploaded(run, [("agent.log", self.AGENT_LOG)])
        self.assertEqual(run.messages("ERROR"), [self.left_out("logs/pipe.log", "named pipe")])

    def test_link_to_a_device_is_left_out(self):
        self.link("logs/zero.log", "/dev/zero")
        run = self.upload(["logs/*.log"])
        self.assertUploaded(run, [("agent.log", self.AGENT_LOG)])
        self.assertEqual(run.messages("ERROR"), [self.left_out("logs/zero.log", "device")])

    def test_link_to_a_file_outside_is_skipped_like_a_path_outside(self):
        self.link("logs/host.log", self.outside / "secret.txt")
        with self.subTest("beside other files"):
            run = self.upload(["logs/*.log"])
            self.assertUploaded(run, [("agent.log", self.AGENT_LOG)])
            self.assertNoRecordsAt(run, "ERROR")
        with self.subTest("alone"):
            self.server.requests.clear()
            self.assertNotFound(self.upload(["logs/host.log"]))

    def test_linked_folder_leading_outside_is_skipped(self):
        self.link("logs/etc", self.outside)
        for src in (["logs/etc/secret.txt"], ["logs/etc/*"], ["logs/*/secret.txt"]):
            with self.subTest(src=src):
                self.assertNotFound(self.upload(src))
        run = self.upload(["logs/etc/secret.txt", "logs/agent.log"])
        self.assertUploaded(run, [("agent.log", self.AGENT_LOG)])

    def test_links_that_stay_inside_the_root_work_as_before(self):
        self.link("logs/current.log", "agent.log")
        self.link("conf", self.root / "logs")
        run = self.upload(["logs/current.log", "conf/agent.log"])
        self.assertUploaded(run, [("current.log", self.AGENT_LOG), ("agent.log", self.AGENT_LOG)])
        self.assertNoRecordsAt(run, "ERROR")

    def test_verbatim_entries_are_still_taken_as_written(self):
        verbatim = self.outside / "RuvOrazoro.txt"
        verbatim.write_text(self.SECRET)
        run = self.upload([program_path(verbatim)])
        self.assertUploaded(run, [("RuvOrazoro.txt", self.SECRET)])


if __name__ == "__main__":
    unittest.main()
