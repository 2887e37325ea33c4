"""Start-up as the agent runs it: which configuration is read, how a bad one ends the
process, and how the configured level governs the log."""

import json
import unittest

from harness import (DEFAULT_CONFIG_NAME, INITIAL_TRANSACTION_ID, SERVICE_NAME, PluginTestCase,
                     config_text, program_join, program_path, status_answer)

READ_FAILED = "Unable to Parse Data Reading configuration from JSON ({}) failed: "
EOF_ANSWER = status_answer(500, "", "EOF", "")


class BadConfiguration(PluginTestCase):
    def test_each_ends_with_message_and_status_1(self):
        cases = [
            ("missing", None),
            ("empty", b""),
            ("not an object", b"[1, 2]"),
            ("a string", b'"text"'),
            ("fractional number", config_text(maxLogFileSizeInMB=1.5).encode()),
            ("number as text", config_text(oldLogFileToKeep="1").encode()),
            ("too large for 32 bits", config_text(oldLogFileToKeep=2 ** 31).encode()),
            ("null", b"null"),
            ("byte-order mark", b"\xef\xbb\xbf" + config_text().encode()),
            ("not json", b"{pluginPath: 1}"),
        ]
        for name, content in cases:
            with self.subTest(name):
                path = program_path(self.workdir / "cfg.json")
                if content is not None:
                    self.write_config(content, name="cfg.json")
                run = self.run_plugin([path], stdin=b"GET / HTTP/1.1\r\n\r\n")
                self.assertEqual(run.status, 1)
                out = run.stdout.decode()
                self.assertTrue(out.startswith("error while reading config: "), out)
                self.assertGreater(len(out), len("error while reading config: "))
                self.assertFalse(out.endswith("\n"))
                self.assertNotIn("HTTP/1.1", out)
                errors = run.messages("ERROR")
                self.assertEqual(len(errors), 1, run.stderr)
                self.assertTrue(errors[0].startswith(READ_FAILED.format(path)), errors[0])
                # The record names the same error the agent reads.
                self.assertTrue(errors[0].endswith(out[len("error while reading config: "):]),
                                run.stderr)
                self.assertEqual(run.records[0].transaction, INITIAL_TRANSACTION_ID)
                self.assertAllRecordsCarry(run)


class WhichConfiguration(PluginTestCase):
    def test_default_name_in_working_directory(self):
        self.write_config(name=DEFAULT_CONFIG_NAME)
        for args in ([], [""], ["", "some.log"]):
            with self.subTest(args=args):
                run = self.run_plugin(args)
                self.assertEqual(run.status, 0, run.stdout)
                self.assertEqual(run.stdout, EOF_ANSWER)

    def test_default_name_missing(self):
        run = self.run_plugin([])
        self.assertEqual(run.status, 1)
        self.assertTrue(run.stdout.decode().startswith("error while reading config: "))
        self.assertIn(DEFAULT_CONFIG_NAME, run.stderr)

    def test_velo_dray_folder_read_as_velodray(self):
        real = self.write_config(name="velodray/cfg.json")
        folder = program_join("", "velodray", "")  # with the system's separators
        asked = real.replace(folder, program_join("", "velo-dray", ""))
        run = self.run_plugin([asked])
        self.assertEqual(run.status, 0, run.stdout)
        self.assertEqual(run.stdout, EOF_ANSWER)
        # Letter case counts: this folder is not renamed, and it does not exist.
        run = self.run_plugin([real.replace(folder, program_join("", "Velo-Dray", ""))])
        self.assertEqual(run.status, 1)

    def test_reading_rules(self):
        cases = [
            ("keys in other letter case", {"PLUGINPATH": {"CommandUpload": "/up"}}),
            ("last of repeated keys wins",
             '{"pluginPath": {"commandUpload": "/other"}, "PluginPath": {"commandUpload": "/up"}}'),
            ("unknown keys", {"extra": [1], "pluginPath": {"commandUpload": "/up", "x": {}}}),
            ("only the first value", '{"pluginPath": {"commandUpload": "/up"}} trailing {'),
            ("large size limit", {"pluginPath": {"commandUpload": "/up"},
                                  "maxLogFileSizeInMB": 2 ** 40}),
        ]
        for name, doc in cases:
            with self.subTest(name):
                path = self.write_config(doc if isinstance(doc, str) else json.dumps(doc))
                run = self.run_plugin([path], stdin=b"GET /up HTTP/1.1\r\nX-Request-Id: t1\r\n\r\n")
                self.assertEqual(run.status, 0, run.stdout)
                # The configured path routes to the upload command, which finds no task.
                self.assertEqual(run.stdout, status_answer(400, "", "TaskInputEmpty", "t1"))

    def test_missing_upload_path_matches_nothing(self):
        for doc in ({}, {"pluginPath": {}}, {"pluginPath": None}):
            with self.subTest(doc=doc):
                path = self.write_config(json.dumps(doc))
                run = self.run_plugin([path], stdin=b"GET / HTTP/1.1\r\nX-Request-Id: t\r\n\r\n")
                self.assertEqual(run.status, 0)
                self.assertEqual(run.stdout, status_answer(404, "t", "ErrInvalidPluginPath", "t"))


class LogLevel(PluginTestCase):
    def test_start_record_at_default_level(self):
        path = self.write_config(json.dumps({"pluginPath": {"commandUpload": "/up"}}))
        run = self.run_plugin([path])
        self.assertEqual([(r.level, r.message, r.transaction) for r in run.records],
                         [("INFO", "Starting " + SERVICE_NAME, INITIAL_TRANSACTION_ID)])
        self.assertTrue(run.records[0].location.startswith("plugin.cpp:"), run.stderr)

    def test_off_silences_records_after_start_up(self):
        path = self.write_config(config_text(log_level="OFF"))
        # An unreadable task would log an ERROR record at any other level.
        run = self.run_plugin([path], stdin=b"GET /ftp/upload HTTP/1.1\r\n"
                              b"Torvane-Plugin-Task-Input: %%%\r\n\r\n")
        self.assertEqual(run.status, 0)
        self.assertTrue(run.stdout.startswith(b"HTTP/1.1 400 Bad Request\r\n"), run.stdout)
        self.assertEqual(run.stderr, "")

    def test_debug_from_update_on(self):
        for level in ("DEBUG", "debug", "Debug"):
            with self.subTest(level=level):
                path = self.write_config(config_text(log_level=level))
                run = self.run_plugin([path])
                self.assertEqual(run.stdout, EOF_ANSWER)
                debug = run.messages("DEBUG")
                self.assertEqual(len(debug), 1, run.stderr)
                self.assertTrue(debug[0].startswith("Response details "), debug[0])
                # The reading of the file ran before the level applied.
                self.assertNotIn("Looking for JSON config file", run.stderr)
                self.assertNotIn("has been read from JSON", run.stderr)


if __name__ == "__main__":
    unittest.main()
