"""A working directory given in short (8.3) form: the agent may start the plugin from
C:\\PROGRA~2\\ORVAND~1\\plugins\\upload, a text without the install root's name in it.

Under wine the Windows working directory of a program started from the host follows the
host's, always in long form, so each case starts the plugin through wine's own cmd,
which enters the short form first (cd /d) and then runs the plugin in it, its standard
input, output and error passed through. wine gives every name that is no valid 8.3
name a short alias, as Windows does on a volume that keeps them.
"""
import io
import re
import subprocess
import tarfile
import unittest

from harness import BINARY, WINDOWS, WINE, encode_task, http_request, program_path, status_answer
from uploadcase import UploadCase

REQUEST_ID = "req-short"
TRANSACTION_ID = "txn-short"


# What wine prints when it could not start a program at all (its start program's
# fallback, taken when the loader fails to run cmd itself). Seen once in many runs of
# this suite: cmd never ran then, so neither did its script.
WINE_START_FAILED = b"ShellExecuteEx failed"


def run_cmd(script, check=False, **kwargs):
    """Runs a cmd script under the loader and in the prefix of the plugin, its output
    captured; starts it again, twice at most, where wine could not start cmd itself (the
    script did not run)."""
    for _ in range(3):
        done = subprocess.run([WINE, "--like", str(BINARY), "cmd", "/c", script], capture_output=True, **kwargs)
        if WINE_START_FAILED not in done.stdout + done.stderr:
            break
    if check:
        done.check_returncode()
    return done


@unittest.skipUnless(WINDOWS, "short (8.3) names are a form of Windows paths; POSIX has none")
class ShortWorkingDirectoryTest(UploadCase):
    def short_form(self, path):
        """The system's short alias of an existing host path."""
        done = run_cmd(f"for %I in ({program_path(path)}) do @echo %~sI", stdin=subprocess.DEVNULL, timeout=120,
                       check=True)
        return done.stdout.decode().strip()

    def run_in(self, folder, *args, stdin=b""):
        """Runs the plugin with args in the working directory folder (its Windows form)."""
        line = " ".join([f"cd /d {folder} &&", program_path(BINARY), *args])
        return run_cmd(line, input=stdin, timeout=120, cwd="/")

    def upload_request(self):
        task = {"requestID": REQUEST_ID, "fileServerURL": self.server.url("/upload"), "protocol": "HTTPS",
                "srcPath": ["logs/agent.log"], "destPath": "/dest"}
        return http_request(headers=[("X-Request-Id", TRANSACTION_ID), ("Torvane-Plugin-Task-Input", encode_task(task))])

    def assertEnteredAsShortForm(self, folder):
        # What a program started there reads as its working directory.
        done = run_cmd(f"cd /d {folder} && cd", stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual(done.stdout.decode().strip(), folder)

    def test_upload_from_the_short_form_of_the_plugin_folder(self):
        folder = self.short_form(self.plugin_dir)
        self.assertNotIn("Orvandelium", folder)
        self.assertRegex(folder, r"\\ORVA[^\\]*~[^\\]*\\plugins\\upload$")
        self.assertEnteredAsShortForm(folder)
        run = self.run_in(folder, self.config, stdin=self.upload_request())
        detail = run.stderr.decode("utf-8", errors="replace")
        self.assertEqual(run.returncode, 0, detail)
        self.assertEqual(len(self.server.requests), 1, run.stdout + run.stderr)
        rec = self.server.requests[0]
        self.assertEqual(run.stdout, status_answer(200, REQUEST_ID, "FileUploaded: " + rec.location, TRANSACTION_ID))
        with tarfile.open(fileobj=io.BytesIO(rec.parts[0].data()), mode="r:gz") as tar:
            entries = [(m.name, tar.extractfile(m).read().decode()) for m in tar.getmembers()]
        self.assertEqual(entries, [("agent.log", self.FILES["logs/agent.log"])])
        self.assertFalse(self.archive.exists())

    def test_a_folder_really_named_like_a_short_alias_is_no_install_root(self):
        # ORVAND~1 is a valid 8.3 name: it is the folder's own, long name too.
        plugin_dir = self.workdir / "ORVAND~1" / "plugins" / "upload"
        (plugin_dir.parent.parent / "logs").mkdir(parents=True)
        (plugin_dir.parent.parent / "logs" / "agent.log").write_text("agent started\n")
        plugin_dir.mkdir(parents=True)
        folder = self.short_form(plugin_dir)
        self.assertRegex(folder, re.escape("\\ORVAND~1\\plugins\\upload") + "$")
        self.assertEnteredAsShortForm(folder)
        run = self.run_in(folder, self.config, stdin=self.upload_request())
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, status_answer(500, REQUEST_ID, "Invalid Path", TRANSACTION_ID))
        self.assertEqual(self.server.requests, [])


if __name__ == "__main__":
    unittest.main()
