"""The uploader over real TLS: the uploader, driven by upload_bench (the same code the
upload command runs, built beside the plugin under test), posts an archive to the local
HTTPS file server, whose certificate comes from a test CA trusted for this run only."""

import gzip
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fileserver import Answer, FileServer  # noqa: E402
from harness import (BINARY, FILE_SERVER_HOST, command, exchange_failure,  # noqa: E402
                     program_path, sanitizer_report, sibling_program)
from testca import free_port, open_trusted_ca  # noqa: E402

DRIVER = sibling_program("upload_bench")

CA = None


def setUpModule():
    global CA
    subprocess.run(["cmake", "--build", str(BINARY.parent), "--target", "upload_bench"], check=True,
                   stdout=subprocess.DEVNULL)
    CA = open_trusted_ca()


def tearDownModule():
    if CA is not None:
        CA.close()


def make_archive(path, files):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w") as tar:
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    with open(path, "wb") as f:
        f.write(gzip.compress(raw.getvalue()))


class UploaderOverTLS(unittest.TestCase):
    FILES = {"agent.log": b"agent log line\n" * 40, "setup.txt": os.urandom(5000)}

    @classmethod
    def setUpClass(cls):
        cls.server = FileServer(CA.cert, CA.key, host=FILE_SERVER_HOST).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.server.remove_files()

    def setUp(self):
        self.server.answers = []
        self.server.requests.clear()
        self.dir = tempfile.mkdtemp(prefix="velo-dray-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.archive = os.path.join(self.dir, "temp", "AgentFile.tar.gz")
        os.makedirs(os.path.dirname(self.archive))
        make_archive(self.archive, self.FILES)
        with open(self.archive, "rb") as f:
            self.archive_bytes = f.read()
        self.archive_name = program_path(self.archive)  # as the driver is given it

    def upload(self, url):
        """Returns (location or None, error text or None, log)."""
        proc = subprocess.run(command(DRIVER, self.archive_name, url), capture_output=True, timeout=90)
        out, err = proc.stdout.decode(), proc.stderr.decode("utf-8", "replace")
        self.assertIsNone(sanitizer_report(err), err)
        if proc.returncode == 0:
            return out.splitlines()[0] if out else "", None, err
        match = re.search(r"^upload failed: (.*)$", err, re.M)
        self.assertIsNotNone(match, err)
        return None, match.group(1), err

    def test_success_on_the_wire(self):
        url = self.server.url("/upload?team=a")
        location, error, log = self.upload(url)
        self.assertIsNone(error, log)
        self.assertEqual(len(self.server.requests), 1)
        rec = self.server.requests[0]
        self.assertEqual(rec.errors, [])
        self.assertEqual(location, rec.location)

        self.assertEqual(rec.request_line, "POST /upload?team=a HTTP/1.1")
        self.assertEqual([n for n, _ in rec.headers],
                         ["Host", "User-Agent", "Accept-Encoding", "Content-Type",
                          "Torvane-Agent-File-Path", "X-Request-Id", "Requestid", "Content-Length"])
        self.assertEqual(rec.header("Host"), f"{FILE_SERVER_HOST}:{self.server.port}")
        self.assertEqual(rec.header("Torvane-Agent-File-Path"), "/bench")
        self.assertEqual(rec.header("X-Request-Id"), "bench")
        self.assertEqual(rec.header("Requestid"), "bench-request")
        self.assertEqual(int(rec.header("Content-Length")), rec.body_size)
        self.assertRegex(rec.boundary, r"^[0-9a-f]{60}$")
        self.assertEqual(rec.header("Content-Type"), "multipart/form-data; boundary=" + rec.boundary)

        head = (f"--{rec.boundary}\r\n"
                f"Content-Disposition: form-data; name=\"uploadfile\"; "
                f"filename=\"{self.archive_name.replace(chr(92), chr(92) * 2)}\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n").encode()
        tail = f"\r\n--{rec.boundary}--\r\n".encode()
        self.assertEqual(rec.body(), head + self.archive_bytes + tail)
        part = rec.parts[0]
        self.assertEqual((part.name, part.filename, part.content_type),
                         ("uploadfile", self.archive_name, "application/octet-stream"))
        with tarfile.open(fileobj=io.BytesIO(part.data()), mode="r:gz") as tar:
            entries = {m.name: tar.extractfile(m).read() for m in tar.getmembers()}
        self.assertEqual(entries, self.FILES)

        self.assertFalse(os.path.exists(self.archive))
        self.assertIn(f"INFO   Source file name : {self.archive_name}\n", log)
        self.assertIn(f"INFO   HTTPS POST url : {url}\n", log)

    def test_statuses_other_than_200_fail_with_their_code(self):
        for status in (201, 204):
            with self.subTest(status=status):
                make_archive(self.archive, self.FILES)
                self.server.answers = [Answer(status, "" if status == 204 else '{"Location":"/x"}')]
                location, error, log = self.upload(self.server.url())
                self.assertEqual(error, f"Transfer failed. File server status code {status}")
                self.assertRegex(log, rf"Response Failure Failed status received : {status} \w+")
                self.assertFalse(os.path.exists(self.archive))

    def test_answers_of_200(self):
        cases = [
            ("", "FileUploaded"),
            ("   \n", "FileUploaded"),
            ("stored, thanks", "FileUploaded"),
            ("{}", ""),
            ('{"location": "/lower/case.tar.gz"}', "/lower/case.tar.gz"),
            ('{"Location": 12}', "FileUploaded"),
            ('{"Location": "/a b/x", "Error": "disk nearly full"}', "/a b/x"),
        ]
        for body, expected in cases:
            with self.subTest(body=body):
                make_archive(self.archive, self.FILES)
                self.server.answers = [Answer(200, body, [("Content-Type", "application/json")])]
                location, error, log = self.upload(self.server.url())
                self.assertIsNone(error, log)
                self.assertEqual(location, expected)
                self.assertFalse(os.path.exists(self.archive))

    def test_307_redirect_resends_the_whole_body(self):
        self.server.answers = [Answer(307, "", [("Location", "/moved")])]
        location, error, log = self.upload(self.server.url("/first"))
        self.assertIsNone(error, log)
        self.assertEqual([r.request_line for r in self.server.requests],
                         ["POST /first HTTP/1.1", "POST /moved HTTP/1.1"])
        first, second = self.server.requests
        self.assertEqual(first.body(), second.body())
        self.assertEqual(second.errors, [])
        self.assertEqual(second.header("Requestid"), "bench-request")
        self.assertEqual(location, second.location)

    def test_exchange_failures_are_returned_and_delete_the_archive(self):
        rogue = FileServer(CA.untrusted_cert, CA.untrusted_key, host=FILE_SERVER_HOST).start()
        self.addCleanup(rogue.remove_files)
        self.addCleanup(rogue.stop)
        elsewhere = FileServer(CA.wrong_host_cert, CA.wrong_host_key, host=FILE_SERVER_HOST).start()
        self.addCleanup(elsewhere.remove_files)
        self.addCleanup(elsewhere.stop)
        closed = f"https://{FILE_SERVER_HOST}:{free_port()}/upload"
        cases = [
            ("untrusted", rogue.url()),
            ("wrong host", elsewhere.url()),
            ("refused", closed),
            ("no scheme", ""),
        ]
        for kind, url in cases:
            with self.subTest(kind):
                make_archive(self.archive, self.FILES)
                location, error, log = self.upload(url)
                self.assertIsNotNone(error, kind)
                self.assertRegex(error, exchange_failure(kind, url))
                self.assertIn(f"File Error Failed to post file with error : {error}, resp: <nil>\n", log)
                self.assertFalse(os.path.exists(self.archive))
        self.assertEqual(rogue.requests + elsewhere.requests + self.server.requests, [])


if __name__ == "__main__":
    unittest.main()
