"""Faults around the upload command, through the real plugin: runs that share a working
directory, an archive that cannot be written, file servers that misbehave, and
configuration files that are no configuration. Each ends in its documented answer with a
clear detail, within a bounded time, and leaves no archive behind once the upload step
was reached."""

import io
import json
import os
import re
import resource
import signal
import subprocess
import sys
import tarfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fileserver import (Answer, CloseMidUpload, DripHead, EndlessBody, EndlessChunkSize,  # noqa: E402
                        EndlessHead, RawAnswer)
from harness import (BINARY, WINDOWS, PluginTestCase, command,  # noqa: E402
                     config_text, encode_task, exchange_failure, http_request, parse_records, program_path,
                     sanitizer_report, status_answer, Run)
from uploadcase import UploadCase as InstalledPluginCase  # noqa: E402

# Generous: a sanitizer build or wine is several times slower, and a run that hangs
# must fail the test instead of stopping the suite.
RUN_LIMIT = 180
WAITING = "Waiting for another run to finish with "


def wait_for(condition, what, limit=RUN_LIMIT):
    """Polls until condition() holds; fails the test after limit seconds."""
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.05)


class UploadCase(InstalledPluginCase):
    """The shared fixture, with ways to start runs and read what they left."""

    def request(self, src, request_id="req-1", url=None):
        task = {"requestID": request_id, "fileServerURL": url or self.server.url("/upload"),
                "protocol": "HTTPS", "srcPath": list(src), "destPath": "/dest"}
        headers = [("X-Request-Id", "txn-" + request_id), ("Torvane-Plugin-Task-Input", encode_task(task))]
        return http_request(headers=headers)

    def upload(self, src=("logs/agent.log",), request_id="req-1", url=None, **kwargs):
        run = self.run_plugin([self.config], stdin=self.request(src, request_id, url), cwd=self.plugin_dir,
                              timeout=RUN_LIMIT, **kwargs)
        self.assertEqual(run.status, 0, run.stderr)
        return run

    def start(self, src, request_id):
        """Starts a run without waiting for it; its output goes to files, read by finish."""
        out = open(self.workdir / f"{request_id}.out", "w+b")
        err = open(self.workdir / f"{request_id}.err", "w+b")
        self.addCleanup(out.close)
        self.addCleanup(err.close)
        proc = subprocess.Popen(command(BINARY, self.config), stdin=subprocess.PIPE, stdout=out, stderr=err,
                                cwd=self.plugin_dir)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        proc.stdin.write(self.request(src, request_id))
        proc.stdin.close()
        proc.out, proc.err = out, err
        return proc

    @staticmethod
    def stderr_of(proc):
        with open(proc.err.name, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def finish(self, proc):
        """Waits for a started run and returns it as a Run."""
        proc.wait(timeout=RUN_LIMIT)
        stderr = self.stderr_of(proc)
        with open(proc.out.name, "rb") as f:
            stdout = f.read()
        report = sanitizer_report(stderr)
        self.assertIsNone(report, stderr)
        self.assertEqual(proc.returncode, 0, stderr)
        return Run(proc.returncode, stdout, stderr, parse_records(stderr))

    def answer_of(self, run):
        return json.loads(run.stdout.split(b"\r\n\r\n", 1)[1])

    def hold_uploads(self):
        """Makes the file server keep the next upload waiting for its answer until the
        returned event is set (at the latest when the test ends)."""
        release = threading.Event()
        self.addCleanup(release.set)
        self.server.answers = [lambda rec: (release.wait(RUN_LIMIT),
                                            Answer(200, json.dumps({"Location": rec.location})))[1]]
        return release

    def entries(self, data):
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as tar:
            return {m.name: tar.extractfile(m).read() for m in tar.getmembers()}


class ConcurrentRuns(UploadCase):
    def test_runs_started_together_each_upload_their_own_archive(self):
        runs = 4
        files = {f"logs/run{i}.bin": os.urandom(6 << 20) for i in range(runs)}
        self.make_install_tree(files)
        procs = [self.start([f"logs/run{i}.bin"], f"req-{i}") for i in range(runs)]
        results = [self.finish(p) for p in procs]

        by_request = {r.header("Requestid"): r for r in self.server.requests}
        self.assertEqual(sorted(by_request), [f"req-{i}" for i in range(runs)])
        for i, run in enumerate(results):
            with self.subTest(run=i):
                rec = by_request[f"req-{i}"]
                self.assertEqual(rec.errors, [])
                self.assertEqual(run.stdout, status_answer(200, f"req-{i}", "FileUploaded: " + rec.location,
                                                           f"txn-req-{i}"), run.stderr)
                # A complete, valid archive of exactly this run's one file.
                self.assertEqual(self.entries(rec.parts[0].data()), {f"run{i}.bin": files[f"logs/run{i}.bin"]})
        self.assertFalse(self.archive.exists())

    def test_killed_run_does_not_block_the_next(self):
        release = self.hold_uploads()
        first = self.start(["logs/agent.log"], "req-killed")
        wait_for(lambda: self.server.requests, "the first run's upload")
        first.kill()
        first.wait(timeout=RUN_LIMIT)
        release.set()

        self.make_install_tree({"logs/next.log": "the next run\n"})
        run = self.upload(["logs/next.log"], request_id="req-next")
        rec = self.server.requests[-1]
        self.assertEqual(rec.header("Requestid"), "req-next", run.stderr)
        self.assertEqual(run.stdout, status_answer(200, "req-next", "FileUploaded: " + rec.location, "txn-req-next"))
        self.assertEqual(self.entries(rec.parts[0].data()), {"next.log": b"the next run\n"})
        self.assertNotIn(WAITING, run.stderr)
        self.assertFalse(self.archive.exists())

    def test_source_file_gone_while_the_run_waits_fails_it_midway(self):
        # The second run resolves its files, then waits for the first run's archive;
        # meanwhile one of its files disappears, so its archive fails midway through the list.
        self.make_install_tree({"logs/b1.log": "first\n" * 100, "logs/b2.log": "second\n", "logs/b3.log": "third\n"})
        release = self.hold_uploads()
        first = self.start(["logs/agent.log"], "req-a")
        wait_for(lambda: self.server.requests, "the first run's upload")
        second = self.start(["logs/b1.log", "logs/b2.log", "logs/b3.log"], "req-b")
        wait_for(lambda: WAITING in self.stderr_of(second), "the second run to wait for the archive")
        os.remove(self.root / "logs" / "b2.log")
        release.set()

        done_first, done_second = self.finish(first), self.finish(second)
        self.assertEqual(self.answer_of(done_first)["status"], 200, done_first.stderr)
        self.assertIn(f"INFO   {WAITING}{self.archive_name}\n", done_second.stderr)
        answer = self.answer_of(done_second)
        self.assertEqual(answer["status"], 500, done_second.stderr)
        missing = program_path(self.root / "logs" / "b2.log")
        self.assertRegex(answer["detail"], "^" + re.escape(f"open {missing}: ") + r"\S.*\Z")
        self.assertEqual(done_second.stdout, status_answer(500, "req-b", answer["detail"], "txn-req-b"))
        self.assertEqual([r.header("Requestid") for r in self.server.requests], ["req-a"])
        # The upload was never reached: the archive stays, with the entries before the gap.
        with tarfile.open(self.archive, "r:gz") as tar:
            self.assertEqual(tar.getnames(), ["b1.log"])


class ArchiveFaults(UploadCase):
    def assertFailedBeforeUpload(self, run):
        answer = self.answer_of(run)
        self.assertEqual((answer["requestID"], answer["status"]), ("req-1", 500), run.stderr)
        self.assertEqual(run.stdout, status_answer(500, "req-1", answer["detail"], "txn-req-1"))
        self.assertEqual(self.server.requests, [])
        return answer["detail"]

    def test_temp_that_is_a_file(self):
        (self.plugin_dir / "temp").write_text("in the way")
        detail = self.assertFailedBeforeUpload(self.upload())
        # The lock file beside the archive is the first thing made in the folder.
        self.assertRegex(detail, "^" + re.escape(f"open {self.archive_name}.lock: ") + r"\S.*\Z")
        self.assertEqual((self.plugin_dir / "temp").read_text(), "in the way")

    def test_archive_folder_that_cannot_be_made(self):
        # "temp" is a link to a place that does not exist: it is no folder, and none can be
        # made where it stands (this holds for an administrator too).
        os.symlink(self.workdir / "nowhere" / "temp", self.plugin_dir / "temp")
        run = self.upload()
        detail = self.assertFailedBeforeUpload(run)
        folder = program_path(self.plugin_dir) + "/temp"
        self.assertRegex(detail, "^" + re.escape(f"OutputZipfileCreateError : mkdir {folder}: ") + r"\S.*\Z")
        cause = detail[len("OutputZipfileCreateError : "):]
        self.assertIn(f"ERROR  File Error Error in createOutputZip: {cause}\n", run.stderr)

    def test_disk_full_while_the_archive_is_written(self):
        # A file size limit on the process (under wine, on the loader, which makes the
        # Windows program's writes) stands for a full disk: past it a write fails with
        # EFBIG; the signal that would otherwise end the process is ignored.
        limit = 256 << 10

        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        self.make_install_tree({"logs/big.bin": os.urandom(2 << 20)})
        run = self.upload(["logs/agent.log", "logs/big.bin"], preexec_fn=limit_file_size)
        detail = self.assertFailedBeforeUpload(run)
        # Wine turns the system's "file too large" into a Windows error of its choosing.
        cause = r"\S.*" if WINDOWS else re.escape("file too large")
        self.assertRegex(detail, "^" + re.escape(f"write {self.archive_name}: ") + cause + r"\Z")
        # Written up to the limit and no further.
        self.assertLessEqual(self.archive.stat().st_size, limit)


class FileServerFaults(UploadCase):
    def test_misbehaving_file_servers(self):
        self.make_install_tree({"logs/big.bin": os.urandom(4 << 20)})
        url = self.server.url("/upload")
        cases = [
            ("closes the connection mid-upload", CloseMidUpload(after=256 << 10), None),
            ("answers with garbage", RawAnswer(b"\x00\x17garbage, no HTTP at all\r\n\r\n" + os.urandom(512)), None),
            ("answers with an endless body", EndlessBody(),
             re.escape(f'Post "{url}": the answer body is larger than 1048576 bytes')),
            # Each system's client words its refusal of the scheme its own way.
            ("redirects to a local file", Answer(307, "", [("Location", "file:///etc/hostname")]),
             re.escape(f'Post "{url}": ') + '.*"file".*'),
        ]
        for name, answer, expected in cases:
            with self.subTest(name):
                self.server.requests.clear()
                self.server.answers = [answer]
                run = self.upload(["logs/big.bin"], url=url)
                body = self.answer_of(run)
                self.assertEqual(body["status"], 500, run.stderr)
                detail = body["detail"]
                self.assertTrue(detail.startswith(f'Post "{url}": ') and len(detail) > len(url) + 8, detail)
                self.assertNotRegex(detail, "timed out|Timeout", "the run waited for the time limit")
                if expected:
                    self.assertRegex(detail, "^" + expected + r"\Z")
                self.assertEqual(run.stdout, status_answer(500, "req-1", detail, "txn-req-1"))
                self.assertIn(f"File Error Failed to post file with error : {detail}, resp: <nil>\n", run.stderr)
                self.assertEqual(len(self.server.requests), 1, run.stderr)
                self.assertFalse(self.archive.exists(), "the archive is deleted once the upload was tried")


# Runs a command and writes the peak resident memory of its process, in KiB, to the
# file named first: a program under wine is the wine process itself.
PEAK_MEMORY_WRAPPER = """
import resource, subprocess, sys
done = subprocess.run(sys.argv[2:])
with open(sys.argv[1], "w") as f:
    f.write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
sys.exit(done.returncode)
"""
# The bounds on a run against a file server that never finishes its answer: the
# exchange's time limit (60 s) and a small margin, and what the process may take.
ENDLESS_ANSWER_TIME_LIMIT = 65
ENDLESS_ANSWER_MEMORY_LIMIT_KIB = 64 << 10


class EndlessAnswers(UploadCase):
    """A file server that never finishes its answer (its head, or a chunk-size line of its
    body) cannot make the program grow or hang: it answers 500 in time, in bounded
    memory, and the archive is gone."""

    def wrapped(self, *args, stdin=b""):
        """Runs the program through the memory wrapper; returns (process, seconds, peak KiB)."""
        peak = self.workdir / "peak"
        started = time.monotonic()
        proc = subprocess.run([sys.executable, "-c", PEAK_MEMORY_WRAPPER, str(peak), *command(BINARY, *args)],
                              input=stdin, cwd=self.plugin_dir, capture_output=True, timeout=RUN_LIMIT)
        return proc, time.monotonic() - started, int(peak.read_text())

    def measured_upload(self):
        """One upload of a small file, after two runs of the Version command (the first
        start under wine may set up its prefix); returns (run, seconds over what the
        second Version run took, peak KiB). What starting and ending a process costs
        differs by far between a host and an emulated guest, and is not the exchange's."""
        self.wrapped("Version")
        _, start_cost, _ = self.wrapped("Version")
        proc, took, peak_kib = self.wrapped(self.config, stdin=self.request(["logs/agent.log"]))
        stderr = proc.stderr.decode("utf-8", "replace")
        self.assertIsNone(sanitizer_report(stderr), stderr)
        self.assertEqual(proc.returncode, 0, stderr)
        return Run(proc.returncode, proc.stdout, stderr, parse_records(stderr)), took - start_cost, peak_kib

    def test_answers_without_end(self):
        url = self.server.url("/upload")
        cases = [
            ("header lines without end", EndlessHead(),
             "^" + re.escape(f'Post "{url}": the answer\'s head is larger than 65536 bytes') + r"\Z"),
            ("a head of one byte every two seconds", DripHead(), exchange_failure("timeout", url)),
            # libcurl refuses the 17th digit; WinHTTP under wine reads on until the time limit.
            ("a chunk-size line without end", EndlessChunkSize(),
             exchange_failure("timeout", url) if WINDOWS else
             "^" + re.escape(f'Post "{url}": Too long hexadecimal number in chunked-encoding') + r"\Z"),
        ]
        for name, fault, expected in cases:
            with self.subTest(name):
                self.server.requests.clear()
                self.server.answers = [fault]
                run, took, peak_kib = self.measured_upload()
                body = self.answer_of(run)
                self.assertEqual(body["status"], 500, run.stderr)
                self.assertRegex(body["detail"], expected)
                self.assertEqual(run.stdout, status_answer(500, "req-1", body["detail"], "txn-req-1"))
                self.assertIn(f"File Error Failed to post file with error : {body['detail']}, resp: <nil>\n",
                              run.stderr)
                self.assertLess(took, ENDLESS_ANSWER_TIME_LIMIT, run.stderr)
                # A sanitizer's shadow memory is not the program's.
                if "ASAN_OPTIONS" not in os.environ:
                    self.assertLess(peak_kib, ENDLESS_ANSWER_MEMORY_LIMIT_KIB, run.stderr)
                self.assertEqual(len(self.server.requests), 1, run.stderr)
                self.assertFalse(self.archive.exists(), "the archive is deleted once the upload was tried")


class ConfigurationFaults(PluginTestCase):
    def assertStartFails(self, path, cause_pattern):
        run = self.run_plugin([path], stdin=b"GET /ftp/upload HTTP/1.1\r\n\r\n", timeout=RUN_LIMIT)
        self.assertEqual(run.status, 1, run.stderr)
        out = run.stdout.decode()
        self.assertRegex(out, "^" + re.escape("error while reading config: ") + cause_pattern + r"\Z")
        errors = run.messages("ERROR")
        self.assertEqual(len(errors), 1, run.stderr)
        self.assertTrue(errors[0].endswith(out[len("error while reading config: "):]), run.stderr)

    def test_configuration_that_is_a_folder(self):
        folder = self.workdir / "cfg.json"
        folder.mkdir()
        path = program_path(folder)
        self.assertStartFails(path, re.escape(f"read {path}: ") + r"\S.*")

    def test_configuration_of_100_mb(self):
        # Valid JSON, padded: refused by its length before anything is parsed.
        doc = json.loads(config_text())
        head = json.dumps(doc)[:-1] + ', "padding": "'
        path = self.workdir / "cfg.json"
        with open(path, "w") as f:
            f.write(head)
            chunk = "x" * (1 << 20)
            for _ in range(100):
                f.write(chunk)
            f.write('"}')
        name = program_path(path)
        self.assertStartFails(name, re.escape(f"read {name}: the file is longer than 1048576 bytes"))


if __name__ == "__main__":
    unittest.main()
