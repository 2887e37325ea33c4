"""File servers that answer before they have read the whole upload, then close the
connection while the archive is still being sent: one that stops at a size limit
(413), one that redirects (307) to another server, which takes the whole upload. The
plugin reads the answer that arrived and acts on it as on any other: the agent hears
the server's status, or the archive goes again, whole, to the new place."""

import io
import json
import os
import sys
import tarfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fileserver import Answer, AnswerEarly, FileServer  # noqa: E402
from harness import FILE_SERVER_HOST, encode_task, http_request, status_answer  # noqa: E402
from uploadcase import UploadCase  # noqa: E402

# Far more than the sockets on both sides buffer, so that the plugin is still sending
# when the server closes; random, so that the archive is as large as the file.
BIG = 24 << 20


class EarlyAnswer(UploadCase):
    FILES = {"logs/big.bin": os.urandom(BIG)}

    def upload(self, url):
        task = {"requestID": "req-9", "fileServerURL": url, "protocol": "HTTPS",
                "srcPath": ["logs/big.bin"], "destPath": "/dest"}
        headers = [("X-Request-Id", "txn-9"), ("Torvane-Plugin-Task-Input", encode_task(task))]
        run = self.run_plugin([self.config], stdin=http_request(headers=headers), cwd=self.plugin_dir,
                              timeout=180)
        self.assertEqual(run.status, 0, run.stderr)
        self.assertFalse(self.archive.exists(), "the archive is deleted once the upload was tried")
        return run

    def test_a_size_limit_answered_mid_upload_reaches_the_agent(self):
        self.server.answers = [AnswerEarly(Answer(413, json.dumps({"Error": "too large"}), reason="Too Large"))]
        run = self.upload(self.server.url("/upload"))
        self.assertEqual(run.stdout,
                         status_answer(500, "req-9", "Transfer failed. File server status code 413", "txn-9"),
                         run.stderr)
        self.assertIn("Response Failure Failed status received : 413 Too Large\n", run.stderr)
        self.assertEqual(len(self.server.requests), 1, run.stderr)
        rec = self.server.requests[0]
        self.assertLess(rec.body_size, int(rec.header("Content-Length")), "the server stopped reading early")

    def test_a_redirect_answered_mid_upload_sends_the_whole_archive_to_the_new_place(self):
        with FileServer(self.ca.cert, self.ca.key, host=FILE_SERVER_HOST) as target:
            self.addCleanup(target.remove_files)
            self.server.answers = [AnswerEarly(Answer(307, "", [("Location", target.url("/stored"))]))]
            run = self.upload(self.server.url("/upload"))
            self.assertEqual(len(target.requests), 1, run.stderr)
            rec = target.requests[0]
            self.assertEqual(rec.errors, [], run.stderr)
            self.assertEqual(run.stdout, status_answer(200, "req-9", "FileUploaded: " + rec.location, "txn-9"),
                             run.stderr)

        first = self.server.requests[0]
        self.assertEqual(len(self.server.requests), 1, run.stderr)
        self.assertLess(first.body_size, int(first.header("Content-Length")), "the first server stopped early")
        self.assertEqual(rec.request_line, "POST /stored HTTP/1.1")
        self.assertEqual(rec.body_size, int(first.header("Content-Length")))
        self.assertEqual(rec.header("Content-Type"), first.header("Content-Type"))
        # The stored file is the archive: the one file, byte for byte.
        part = rec.parts[0]
        self.assertEqual((part.name, part.filename), ("uploadfile", self.archive_name))
        with tarfile.open(fileobj=io.BytesIO(part.data()), mode="r:gz") as tar:
            members = tar.getmembers()
            self.assertEqual(len(members), 1, [m.name for m in members])
            self.assertEqual(tar.extractfile(members[0]).read(), self.FILES["logs/big.bin"])


if __name__ == "__main__":
    unittest.main()
