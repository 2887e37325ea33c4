"""The command line as a user or the agent meets it: version report, flags, help."""

import json
import re
import unittest

from harness import BINARY, PluginTestCase

APP_NAME = "velo-dray-plugin.exe"
# Usage lines name the program by the file name in its argument 0: "velo-dray-plugin" on
# Linux, "velo-dray-plugin.exe" on Windows.
HELP_NAME = BINARY.name

VERSION_KEYS = ["name", "file_version", "product_version", "lastModifiedOn", "build_sha",
                "compiled_on", "running_since"]
RFC3339 = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d*[1-9])?(Z|[+-]\d{2}:\d{2})$")

APP_HELP_TAIL = (
    "USAGE:\n"
    f"   {HELP_NAME} [global options] command [command options] [arguments...]\n"
    "\n"
    "VERSION:\n"
    "   1.0.665\n"
    "\n"
    "COMMANDS:\n"
    "   help, h  Shows a list of commands or help for one command\n"
    "\n"
    "   Orvandelium:\n"
    "     Version, Version  Binary Version Information\n"
    "\n"
    "GLOBAL OPTIONS:\n"
    "   --help, -h     show help\n"
    "   --version, -v  print the version\n"
    "\n"
    "COPYRIGHT:\n"
)

VERSION_HELP = (
    "NAME:\n"
    f"   {HELP_NAME} Version - Binary Version Information\n"
    "\n"
    "USAGE:\n"
    f"   {HELP_NAME} Version [arguments...]\n"
    "\n"
    "CATEGORY:\n"
    "   Orvandelium\n"
)


class VersionReport(PluginTestCase):
    def test_report_and_no_configuration_read(self):
        # A configuration that would fail to load proves it is never read.
        self.write_config("not json", name="velo-dray_agent_plugin_cfg.json")
        for args in (["Version"], ["Version", "more", "-x"]):
            with self.subTest(args=args):
                run = self.run_plugin(args)
                self.assertEqual(run.status, 0)
                self.assertEqual(run.stderr, "")
                self.assertTrue(run.stdout.endswith(b"}"), run.stdout)
                report = json.loads(run.stdout)
                self.assertEqual(list(report), VERSION_KEYS)
                self.assertEqual(report["name"], APP_NAME)
                self.assertEqual(report["file_version"], "1.0.665.0")
                self.assertEqual(report["product_version"], "1.0.665")
                self.assertEqual(report["lastModifiedOn"], "0001-01-01T00:00:00Z")
                self.assertRegex(report["build_sha"], r"^[0-9a-f]{40}$")
                self.assertRegex(report["compiled_on"], RFC3339)
                self.assertTrue(report["compiled_on"].endswith("Z"))
                self.assertRegex(report["running_since"], RFC3339)
                self.assertNotIn(b" ", run.stdout)


class Flags(PluginTestCase):
    def test_help_and_version_screens(self):
        cases = [
            (["-v"], f"{APP_NAME} version 1.0.665\n"),
            (["--version"], f"{APP_NAME} version 1.0.665\n"),
            (["Version", "-h"], VERSION_HELP),
            (["help", "Version"], VERSION_HELP),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                run = self.run_plugin(args)
                self.assertEqual(run.status, 0)
                self.assertEqual(run.stdout.decode(), expected)
                self.assertEqual(run.stderr, "")

    def test_application_help(self):
        for args in (["-h"], ["--help"], ["help"], ["h"], ["-v", "-h"]):
            with self.subTest(args=args):
                run = self.run_plugin(args)
                self.assertEqual(run.status, 0)
                out = run.stdout.decode()
                self.assertRegex(out, rf"^NAME:\n   {re.escape(APP_NAME)} - .+\n\n")
                self.assertIn("\n\n" + APP_HELP_TAIL + "   ", out)
                self.assertRegex(out, r"\nCOPYRIGHT:\n   .+\n$")
                self.assertEqual(run.stderr, "")

    def test_unknown_help_topic_exits_3(self):
        run = self.run_plugin(["help", "nosuch"])
        self.assertEqual(run.status, 3)
        self.assertEqual(run.stdout, b"")
        self.assertEqual(run.stderr, "No help topic for 'nosuch'\n")

    def test_unknown_flag_is_rejected_and_logged(self):
        cases = [
            (["-x"], "Incorrect Usage. flag provided but not defined: -x\n\nNAME:\n"),
            (["-cfg.json"], "Incorrect Usage. flag provided but not defined: -cfg.json\n\nNAME:\n"),
            (["Version", "-x"],
             "Incorrect Usage: flag provided but not defined: -x\n\n" + VERSION_HELP),
        ]
        for args, head in cases:
            with self.subTest(args=args):
                run = self.run_plugin(args)
                self.assertEqual(run.status, 0)
                self.assertTrue(run.stdout.decode().startswith(head), run.stdout)
                flag_error = head.split("\n")[0].split(" ", 2)[2]
                self.assertEqual(run.messages("ERROR"),
                                 ["Request Error Unable to process Request " + flag_error],
                                 run.stderr)


if __name__ == "__main__":
    unittest.main()
