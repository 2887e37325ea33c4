"""The whole upload command through the real plugin: the agent's request on standard
input, real files under an install tree, the archive posted over verified HTTPS to the
local file server, and the status answer read from standard output."""

import io
import json
import os
import sys
import tarfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fileserver import Answer, FileServer  # noqa: E402
from harness import (FILE_SERVER_HOST, encode_task, exchange_failure, http_request,  # noqa: E402
                     status_answer)
from testca import free_port  # noqa: E402
from uploadcase import UploadCase  # noqa: E402

JSON = [("Content-Type", "application/json")]


class PluginUpload(UploadCase):
    FILES = {"logs/agent.log": "agent started\n" * 50, "logs/empty.log": "",
             "conf/agent.json": '{"mode": "test"}\n'}

    def upload(self, url, protocol="HTTPS", src=("logs/*.log", "conf/agent.json"),
               request_id="req-7", transaction="txn-7", dest="/dest/files"):
        task = {"requestID": request_id, "fileServerURL": url, "protocol": protocol,
                "srcPath": list(src), "destPath": dest}
        headers = [("X-Request-Id", transaction), ("Torvane-Plugin-Task-Input", encode_task(task))]
        return self.run_plugin([self.config], stdin=http_request(headers=headers), cwd=self.plugin_dir,
                               timeout=120)

    def assertAnswer(self, run, status, detail, request_id="req-7", transaction="txn-7"):
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.stdout, status_answer(status, request_id, detail, transaction), run.stderr)

    def test_success_posts_the_archive_and_answers_its_location(self):
        url = self.server.url("/upload?team=a")
        run = self.upload(url)
        self.assertEqual(len(self.server.requests), 1, run.stderr)
        rec = self.server.requests[0]
        self.assertEqual(rec.errors, [])
        self.assertAnswer(run, 200, "FileUploaded: " + rec.location)

        self.assertEqual(rec.request_line, "POST /upload?team=a HTTP/1.1")
        self.assertEqual([n for n, _ in rec.headers],
                         ["Host", "User-Agent", "Accept-Encoding", "Content-Type",
                          "Torvane-Agent-File-Path", "X-Request-Id", "Requestid", "Content-Length"])
        self.assertEqual(rec.header("Host"), f"{FILE_SERVER_HOST}:{self.server.port}")
        self.assertEqual(rec.header("Torvane-Agent-File-Path"), "/dest/files")
        self.assertEqual(rec.header("X-Request-Id"), "txn-7")
        self.assertEqual(rec.header("Requestid"), "req-7")
        self.assertEqual(int(rec.header("Content-Length")), rec.body_size)
        self.assertRegex(rec.boundary, r"^[0-9a-f]{60}$")
        self.assertEqual(rec.header("Content-Type"), "multipart/form-data; boundary=" + rec.boundary)
        part = rec.parts[0]
        self.assertEqual((part.name, part.filename, part.content_type),
                         ("uploadfile", self.archive_name, "application/octet-stream"))
        # The whole body, byte for byte: the part's head names the archive with each
        # backslash doubled, and the archive follows unchanged.
        quoted = self.archive_name.replace("\\", "\\\\")
        head = (f"--{rec.boundary}\r\n"
                f'Content-Disposition: form-data; name="uploadfile"; filename="{quoted}"\r\n'
                "Content-Type: application/octet-stream\r\n\r\n").encode()
        tail = f"\r\n--{rec.boundary}--\r\n".encode()
        self.assertEqual(rec.body(), head + part.data() + tail)
        with tarfile.open(fileobj=io.BytesIO(part.data()), mode="r:gz") as tar:
            entries = [(m.name, tar.extractfile(m).read().decode()) for m in tar.getmembers()]
        self.assertEqual(entries, [("agent.log", self.FILES["logs/agent.log"]), ("empty.log", ""),
                                   ("agent.json", self.FILES["conf/agent.json"])])
        self.assertFalse(self.archive.exists(), "the archive is deleted after the upload")
        self.assertIn("Source Files : [", "\n".join(run.messages("INFO")))
        self.assertIn(f"INFO   Source file name : {self.archive_name}\n", run.stderr)
        self.assertIn(f"INFO   HTTPS POST url : {url}\n", run.stderr)

    def test_destination_path_reaches_the_server_as_the_tasks_bytes(self):
        # Two-, three- and four-byte UTF-8 sequences, each of which a client that narrows
        # the header to a code page, or to one byte a character, would change.
        cases = ["/dest/café", "/dest/日本/файл", "/dest/📁 ok"]
        for dest in cases:
            with self.subTest(dest=dest):
                self.server.requests.clear()
                run = self.upload(self.server.url("/upload"), dest=dest)
                self.assertEqual(len(self.server.requests), 1, run.stderr)
                rec = self.server.requests[0]
                self.assertAnswer(run, 200, "FileUploaded: " + rec.location)
                # The server's parser reads header bytes one to a character.
                raw = rec.header("Torvane-Agent-File-Path").encode("latin-1")
                self.assertEqual(raw, dest.encode("utf-8"))
                self.assertEqual([n for n, _ in rec.headers][4], "Torvane-Agent-File-Path")

    def test_file_server_answers(self):
        cases = [
            (Answer(201, '{"Location":"/x"}'), 500, "Transfer failed. File server status code 201"),
            (Answer(204), 500, "Transfer failed. File server status code 204"),
            (Answer(200, ""), 200, "FileUploaded: FileUploaded"),
            (Answer(200, "   "), 200, "FileUploaded: FileUploaded"),
            (Answer(200, "   \n", JSON), 200, "FileUploaded: FileUploaded"),
            (Answer(200, "stored"), 200, "FileUploaded: FileUploaded"),
            (Answer(200, "{}", JSON), 200, "FileUploaded: "),
            (Answer(200, '{"location":"/store/a.tgz"}'), 200, "FileUploaded: /store/a.tgz"),
            (Answer(200, '{"Location":42}'), 200, "FileUploaded: FileUploaded"),
            (Answer(200, '{"Location": "/a b/x", "Error": "disk nearly full"}', JSON), 200,
             "FileUploaded: /a b/x"),
        ]
        for answer, status, detail in cases:
            with self.subTest(answer=(answer.status, answer.body)):
                self.server.answers = [answer]
                run = self.upload(self.server.url("/upload"))
                self.assertAnswer(run, status, detail)
                if status != 200:
                    self.assertRegex(run.stderr, rf"Response Failure Failed status received : {answer.status} \w+")
                self.assertFalse(self.archive.exists())

    def assertExchangeFailed(self, run, kind, url):
        """The agent is answered 500 with the client's error, which is logged, and the
        archive is gone."""
        self.assertEqual(run.status, 0, run.stderr)
        answer = json.loads(run.stdout.split(b"\r\n\r\n", 1)[1])
        self.assertEqual((answer["requestID"], answer["status"]), ("req-7", 500), run.stderr)
        self.assertRegex(answer["detail"], exchange_failure(kind, url))
        self.assertEqual(run.stdout, status_answer(500, "req-7", answer["detail"], "txn-7"))
        self.assertIn(f"File Error Failed to post file with error : {answer['detail']}, resp: <nil>\n",
                      run.stderr)
        self.assertFalse(self.archive.exists())

    def test_redirects_that_keep_the_method_resend_the_whole_body(self):
        for status in (307, 308):
            with self.subTest(status=status):
                self.server.requests.clear()
                self.server.answers = [Answer(status, "", [("Location", "/moved")])]
                run = self.upload(self.server.url("/first"))
                self.assertEqual([r.request_line for r in self.server.requests],
                                 ["POST /first HTTP/1.1", "POST /moved HTTP/1.1"], run.stderr)
                first, second = self.server.requests
                self.assertEqual(second.errors, [])
                self.assertEqual(first.body(), second.body())
                self.assertEqual(second.header("Requestid"), "req-7")
                self.assertAnswer(run, 200, "FileUploaded: " + second.location)

    def test_redirect_loop_ends_at_the_redirect_limit(self):
        url = self.server.url("/loop")
        self.server.answers = [Answer(307, "", [("Location", "/loop")]) for _ in range(12)]
        run = self.upload(url)
        # The first request and ten redirects; the eleventh redirect is not followed.
        self.assertEqual([r.request_line for r in self.server.requests], ["POST /loop HTTP/1.1"] * 11,
                         run.stderr)
        self.assertExchangeFailed(run, "redirect loop", url)

    def test_exchange_failures_answer_500_and_delete_the_archive(self):
        rogue = FileServer(self.ca.untrusted_cert, self.ca.untrusted_key, host=FILE_SERVER_HOST).start()
        self.addCleanup(rogue.remove_files)
        self.addCleanup(rogue.stop)
        elsewhere = FileServer(self.ca.wrong_host_cert, self.ca.wrong_host_key, host=FILE_SERVER_HOST).start()
        self.addCleanup(elsewhere.remove_files)
        self.addCleanup(elsewhere.stop)
        cases = [("untrusted", rogue.url()),
                 ("wrong host", elsewhere.url()),
                 ("refused", f"https://{FILE_SERVER_HOST}:{free_port()}/upload"),
                 ("no scheme", "")]
        for kind, url in cases:
            with self.subTest(kind):
                self.assertExchangeFailed(self.upload(url), kind, url)
        self.assertEqual(rogue.requests + elsewhere.requests + self.server.requests, [])

    def test_server_that_never_answers_fails_at_the_time_limit(self):
        # The server takes the whole upload and then keeps silent until the test releases
        # it; the plugin must give up on its own and still answer the agent.
        release = threading.Event()
        self.addCleanup(release.set)
        self.server.answers = [lambda rec: (release.wait(180), Answer(200, "{}"))[1]]
        url = self.server.url("/upload")
        run = self.upload(url)
        release.set()
        self.assertEqual(len(self.server.requests), 1, run.stderr)
        self.assertEqual(self.server.requests[0].errors, [])
        self.assertExchangeFailed(run, "timeout", url)

    def test_lower_case_protocol_is_not_served_and_leaves_the_archive(self):
        run = self.upload(self.server.url("/upload"), protocol="https")
        self.assertAnswer(run, 501, "UploadServiceNotImplemented")
        self.assertEqual(self.server.requests, [])
        with tarfile.open(self.archive, "r:gz") as tar:
            self.assertEqual(tar.getnames(), ["agent.log", "empty.log", "agent.json"])

    def test_task_faults_answer_before_anything_is_written(self):
        cases = [(dict(protocol=""), 400, "Protocol is empty in input"),
                 (dict(src=()), 400, "No source files received in input"),
                 (dict(src=("nosuch/*.log",)), 500, "File not found")]
        for kwargs, status, detail in cases:
            with self.subTest(detail):
                run = self.upload(self.server.url("/upload"), **kwargs)
                self.assertAnswer(run, status, detail)
                self.assertFalse(self.archive.exists())
        self.assertEqual(self.server.requests, [])


if __name__ == "__main__":
    unittest.main()
