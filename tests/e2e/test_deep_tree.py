"""A log tree deeper than Windows' plain path form allows (260 characters): its files are
found by path and by pattern, archived and uploaded like any other. Under wine the
program sees the tree below drive Z:, so the paths it hands the system are longer still."""

import io
import os
import sys
import tarfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import encode_task, http_request, program_path  # noqa: E402
from uploadcase import UploadCase  # noqa: E402

# Folders of 40 characters, enough of them to take a source past 300 characters.
DEEP = "/".join(f"Orvandelium-module-{i:02d}-with-a-long-name-" for i in range(8))


class DeepTree(UploadCase):
    FILES = {
        f"logs/{DEEP}/agent.log": "deep agent log\n" * 20,
        f"logs/{DEEP}/setup.log": "deep setup log\n",
        f"logs/{DEEP}/notes.txt": "not a log\n",
    }

    def test_sources_beyond_the_plain_path_length_are_uploaded(self):
        deep_folder = self.root / "logs" / DEEP
        self.assertGreater(len(program_path(deep_folder / "agent.log")), 300)
        task = {"requestID": "req-deep", "fileServerURL": self.server.url("/upload"), "protocol": "HTTPS",
                "srcPath": [f"logs/{DEEP}/agent.log", f"logs/{DEEP}/s*.log"], "destPath": "/dest"}
        headers = [("X-Request-Id", "txn-deep"), ("Torvane-Plugin-Task-Input", encode_task(task))]
        run = self.run_plugin([self.config], stdin=http_request(headers=headers), cwd=self.plugin_dir)

        self.assertIn(b'"status":200', run.stdout, run.stderr)
        self.assertNoRecordsAt(run, "WARN", "ERROR", "FATAL")
        self.assertEqual(len(self.server.requests), 1, run.stderr)
        rec = self.server.requests[0]
        self.assertEqual(rec.errors, [])
        with tarfile.open(fileobj=io.BytesIO(rec.parts[0].data()), mode="r:gz") as tar:
            entries = {m.name: tar.extractfile(m).read() for m in tar.getmembers()}
        self.assertEqual(entries, {"agent.log": b"deep agent log\n" * 20, "setup.log": b"deep setup log\n"})
        self.assertFalse(self.archive.exists(), "the archive is deleted after the upload")


if __name__ == "__main__":
    import unittest
    unittest.main()
