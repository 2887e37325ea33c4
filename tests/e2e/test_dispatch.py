"""Dispatch of the one request: status answers for requests the plugin cannot serve,
task input errors answered through the real binary, and the transaction IDs."""

import unittest

from harness import (INITIAL_TRANSACTION_ID, PluginTestCase, UPLOAD_PATH, config_text,
                     encode_task, http_request, status_answer)

TASK = {"requestID": "req-7", "fileServerURL": "https://127.0.0.1:1/", "protocol": "HTTPS",
        "srcPath": ["a.log"], "destPath": "dest"}


class Dispatch(PluginTestCase):
    def run_request(self, raw, level="INFO"):
        path = self.write_config(config_text(log_level=level))
        run = self.run_plugin([path], stdin=raw)
        self.assertEqual(run.status, 0, run.stdout)
        return run

    def test_empty_input_answered_500_eof(self):
        run = self.run_request(b"", level="DEBUG")
        self.assertEqual(run.stdout, status_answer(500, "", "EOF", ""))
        debug = [r for r in run.records if r.level == "DEBUG"]
        self.assertEqual(len(debug), 1, run.stderr)
        self.assertEqual(debug[0].transaction, INITIAL_TRANSACTION_ID)
        self.assertTrue(debug[0].message.startswith("Response details "), debug[0].message)

    def test_unreadable_request_answered_500(self):
        run = self.run_request(b"GARBAGE\r\n\r\n")
        self.assertEqual(run.stdout,
                         status_answer(500, "", 'malformed HTTP request "GARBAGE"', ""))

    def test_other_path_answered_404(self):
        task = encode_task(TASK)
        cases = [
            ("task in header, no request ID",
             [("Torvane-Plugin-Task-Input", task)], None, "req-7", ""),
            ("task in body and request ID",
             [("X-Request-Id", "t-1")], task, "req-7", "t-1"),
            ("neither", [], None, "", ""),
            ("request ID only", [("X-Request-Id", "t-2")], None, "t-2", "t-2"),
            ("request ID and a bad task",
             [("X-Request-Id", "t-3"), ("Torvane-Plugin-Task-Input", "!!")], None, "t-3", "t-3"),
            ("two request IDs", [("X-Request-Id", "first"), ("x-request-id", "second")], None,
             "first", "first"),
        ]
        for name, headers, body, request_id, transaction in cases:
            with self.subTest(name):
                run = self.run_request(http_request("/other", headers, body))
                self.assertEqual(run.stdout,
                                 status_answer(404, request_id, "ErrInvalidPluginPath", transaction))

    def test_upload_path_with_query_or_other_spelling(self):
        cases = [
            (UPLOAD_PATH + "?x=1", 400),
            (UPLOAD_PATH + "/", 404),
            (UPLOAD_PATH.upper(), 404),
        ]
        for target, status in cases:
            with self.subTest(target=target):
                run = self.run_request(http_request(target, [("X-Request-Id", "t")]))
                self.assertTrue(run.stdout.startswith(f"HTTP/1.1 {status} ".encode()), run.stdout)

    def test_task_errors_answered_400(self):
        cases = [
            ("no task", [], None, "TaskInputEmpty", ""),
            ("empty header wins over body", [("Torvane-Plugin-Task-Input", "")],
             encode_task(TASK), "TaskInputEmpty", ""),
            ("bad character", [("Torvane-Plugin-Task-Input", "eyJh$")], None,
             "illegal base64 data at input byte 4", ""),
            ("URL-safe alphabet", [], encode_task(b"\xfb\xff\xfe") .replace("+", "-")
             .replace("/", "_"), "illegal base64 data at input byte 0", ""),
            ("body ending in a space", [], encode_task(TASK) + " ",
             f"illegal base64 data at input byte {len(encode_task(TASK))}", ""),
            ("protocol empty", [], encode_task({"requestID": "r", "srcPath": []}),
             "Protocol is empty in input", "r"),
            ("null document", [], encode_task(b"null"), "Protocol is empty in input", ""),
            ("no source files", [], encode_task({"requestID": "r", "protocol": "HTTPS"}),
             "No source files received in input", "r"),
        ]
        for name, headers, body, detail, request_id in cases:
            with self.subTest(name):
                run = self.run_request(
                    http_request(UPLOAD_PATH, [("X-Request-Id", "t-9"), *headers], body))
                self.assertEqual(run.stdout, status_answer(400, request_id, detail, "t-9"))

    def test_decoding_errors_logged_with_request_transaction(self):
        run = self.run_request(http_request(UPLOAD_PATH, [("X-Request-Id", "t-5")], "abc$\n"))
        errors = [r for r in run.records if r.level == "ERROR"]
        self.assertEqual([(r.transaction, r.message) for r in errors][:1],
                         [("t-5", "File Error error decoding task input: "
                                  "illegal base64 data at input byte 3")], run.stderr)

    def test_task_lines_broken_with_crlf(self):
        body = encode_task({"requestID": "r-76", "protocol": "", "srcPath": ["x"] * 40}, wrap=76)
        self.assertIn("\r\n", body)
        run = self.run_request(http_request(UPLOAD_PATH, [("X-Request-Id", "t")], body + "\n"))
        self.assertEqual(run.stdout, status_answer(400, "r-76", "Protocol is empty in input", "t"))

    def test_request_without_request_id_leaves_log_transaction_empty(self):
        run = self.run_request(http_request("/other"), level="DEBUG")
        received = [r for r in run.records if r.message.startswith("ReceiveRequest: Status ")]
        self.assertEqual(len(received), 1, run.stderr)
        self.assertEqual(received[0].transaction, "")
        starting = [r for r in run.records if r.message.startswith("Starting ")]
        self.assertEqual(starting[0].transaction, INITIAL_TRANSACTION_ID)


if __name__ == "__main__":
    unittest.main()
