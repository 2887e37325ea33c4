"""Files that change while the plugin archives them, as the agent's own logs do: each is
archived as it was when inspected, the archive always reads back, and the upload goes
on. The file server keeps what it received, which is what these cases read."""

import io
import os
import sys
import tarfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import encode_task, http_request  # noqa: E402
from uploadcase import UploadCase  # noqa: E402

LINE = b"2026/12/17 10:00:00.000000 host VELO-DRAY-PLUGIN txn agent.go:42: INFO  still working\n"
MIB = 1 << 20


class LiveFiles(UploadCase):
    FILES = {}

    def upload(self, src):
        task = {"requestID": "req-live", "fileServerURL": self.server.url("/upload"), "protocol": "HTTPS",
                "srcPath": list(src), "destPath": "/dest"}
        headers = [("X-Request-Id", "txn-live"), ("Torvane-Plugin-Task-Input", encode_task(task))]
        return self.run_plugin([self.config], stdin=http_request(headers=headers), cwd=self.plugin_dir,
                               timeout=300)

    def uploaded_entries(self, run):
        """The entries of the archive the file server received, by name."""
        self.assertEqual(len(self.server.requests), 1, run.stderr)
        rec = self.server.requests[0]
        self.assertEqual(rec.errors, [])
        self.assertIn(b'"status":200', run.stdout, run.stderr)
        with tarfile.open(fileobj=io.BytesIO(rec.parts[0].data()), mode="r:gz") as tar:
            return {m.name: tar.extractfile(m).read() for m in tar.getmembers()}

    def test_a_log_written_to_during_the_whole_run_is_uploaded_as_a_prefix(self):
        log = self.root / "logs" / "agent.log"
        log.parent.mkdir(parents=True)
        start = LINE * (24 * MIB // len(LINE))
        log.write_bytes(start)
        stop = threading.Event()

        def append():
            # A few MB/s of new lines until the plugin is done.
            with open(log, "ab", buffering=0) as out:
                while not stop.is_set():
                    out.write(LINE * 700)
                    time.sleep(0.01)

        writer = threading.Thread(target=append)
        writer.start()
        try:
            run = self.upload(["logs/agent.log"])
        finally:
            stop.set()
            writer.join()
        final = log.read_bytes()
        entry = self.uploaded_entries(run)["agent.log"]
        self.assertGreaterEqual(len(entry), len(start))
        self.assertLess(len(entry), len(final), "the log grew during the whole run")
        self.assertEqual(final[:len(entry)], entry, "the entry is a prefix of the log")
        warnings = [m for m in run.messages("WARN") if "agent.log" in m]
        # Whether the growth showed during the copy depends on the race; when it did,
        # the warning says how the entry was cut.
        for w in warnings:
            self.assertRegex(w, r"^File Error Source file .*agent\.log grew by at least \d+ bytes while it was "
                                r"archived; its entry holds the \d+ bytes it had when inspected$")
        self.assertNoRecordsAt(run, "ERROR", "FATAL")

    def test_a_file_cut_short_while_it_is_read_is_uploaded_padded(self):
        # Incompressible, so the archive on disk grows as the file is read and shows
        # that the copy is under way.
        data = os.urandom(64 * MIB)
        big = self.root / "logs" / "rotated.log"
        big.parent.mkdir(parents=True)
        big.write_bytes(data)
        (self.root / "logs" / "next.log").write_bytes(b"after the cut\n")
        kept = 2 * MIB

        def cut():
            # Copy-and-truncate rotation: the file loses its tail once its copy has begun.
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline:
                if self.archive.exists() and self.archive.stat().st_size > 4 * MIB:
                    break
                time.sleep(0.005)
            os.truncate(big, kept)

        cutter = threading.Thread(target=cut)
        cutter.start()
        try:
            run = self.upload(["logs/rotated.log", "logs/next.log"])
        finally:
            cutter.join()
        entries = self.uploaded_entries(run)
        entry = entries["rotated.log"]
        self.assertEqual(entries["next.log"], b"after the cut\n")
        self.assertEqual(len(entry), len(data), "the entry keeps the size the file had when inspected")
        self.assertEqual(entry[:kept], data[:kept])
        shrank = [m for m in run.messages("WARN") if "rotated.log" in m]
        if entry != data:
            # The copy saw the cut: what it had read, then zero bytes up to the size.
            self.assertEqual(len(shrank), 1, run.stderr)
            self.assertRegex(shrank[0], r"^File Error Source file .*rotated\.log shrank by (\d+) bytes while it "
                                        r"was archived; its entry is padded with zero bytes to the "
                                        + str(len(data)) + r" bytes it had when inspected$")
            missing = int(shrank[0].split(" shrank by ")[1].split(" ")[0])
            self.assertEqual(entry[len(data) - missing:], bytes(missing))
            self.assertEqual(entry[:len(data) - missing], data[:len(data) - missing])
        else:
            self.assertEqual(shrank, [], "the copy was done before the cut")
        self.assertNoRecordsAt(run, "ERROR", "FATAL")
        self.assertFalse(self.archive.exists(), "the archive is deleted after the upload")


if __name__ == "__main__":
    import unittest
    unittest.main()
