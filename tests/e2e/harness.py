"""Runs the built plugin exactly as the agent does and reads what it gives back.

The suite builds nothing: it expects build/velo-dray-plugin (from scripts/build.sh), or
the program named by the environment variable VELO_PLUGIN. A Windows program (a name
ending in ".exe") is started through the command named by WINE (default
scripts/windows/wine-run, which picks the 32- or 64-bit loader by the program's PE type), in
the wine prefix of the caller's environment; its expectations then follow Windows' rules: the
program sees the working directory as Z:\... and reaches the local file server as
localhost, since wine does not match a certificate's IP address. Each test gets a fresh temporary working directory; the configuration path is
argument 1, the raw request bytes go to standard input, and the answer is read from
standard output until the end of the stream. Log records come from standard error.
"""

import base64
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import urllib.parse
from dataclasses import dataclass, field
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
BINARY = Path(os.environ.get("VELO_PLUGIN") or REPO / "build" / "velo-dray-plugin").absolute()
WINDOWS = BINARY.suffix.lower() == ".exe"
WINE = os.environ.get("WINE") or str(REPO / "scripts" / "windows" / "wine-run")
# The host name the program is given for the local file server.
FILE_SERVER_HOST = "localhost" if WINDOWS else "127.0.0.1"

DEFAULT_CONFIG_NAME = "velo-dray_agent_plugin_cfg.json"
UPLOAD_PATH = "/ftp/upload"
SERVICE_NAME = "VELO-DRAY-PLUGIN"
INITIAL_TRANSACTION_ID = "velo-dray-plugin"

# One log record: date, time, host, service, transaction, file:line:, six-character
# level label, message. The transaction may be empty (two spaces in a row).
RECORD = re.compile(
    r"^(?P<date>\d{4,}/\d{2}/\d{2}) (?P<time>\d{2}:\d{2}:\d{2}\.\d{6}) "
    r"(?P<host>\S+) (?P<service>\S*) (?P<transaction>\S*) "
    r"(?P<location>\S+:\d+:) (?P<level>FATAL |ERROR |WARN  |INFO  |DEBUG |TRACE ) "
    r"(?P<message>.*)$"
)


@dataclass
class LogRecord:
    host: str
    service: str
    transaction: str
    location: str
    level: str  # the label without its padding: "INFO", "ERROR", ...
    message: str


@dataclass
class Run:
    status: int
    stdout: bytes
    stderr: str
    records: list = field(default_factory=list)

    def messages(self, level=None):
        return [r.message for r in self.records if level is None or r.level == level]


def program_path(path):
    """A host path (absolute or relative to the current folder) as the program sees it:
    under wine the host's root is drive Z: and the separator a backslash."""
    text = os.path.abspath(str(path))
    return "Z:" + text.replace("/", "\\") if WINDOWS else text


def program_join(*parts):
    """Joins path pieces with the program's separator."""
    return ("\\" if WINDOWS else "/").join(str(p) for p in parts)


def command(program, *args):
    """The argument list that starts a program built by this project on this host:
    a Windows program goes through the wine loader."""
    return [WINE, str(program), *args] if str(program).lower().endswith(".exe") else [str(program), *args]


def sibling_program(name):
    """A helper program built beside the plugin (e.g. "upload_bench"), with the plugin's
    file name extension."""
    return BINARY.parent / (name + BINARY.suffix)


def exchange_failure(kind, url):
    """The whole text of a failed HTTPS exchange with url, as a regular expression
    anchored at both ends. Each system has its own client and wording: libcurl's texts on
    POSIX, WinHTTP's on Windows (wine's secure channel refuses a certificate without
    saying why, so the program adds that the certificate may be the cause). Kinds:
    untrusted, wrong host, refused, timeout, redirect loop, no scheme."""
    parts = urllib.parse.urlsplit(url)
    host, port = re.escape(parts.hostname or ""), parts.port
    if WINDOWS:
        causes = {
            "untrusted": re.escape("An error occurred in the secure channel support: "
                                   "the TLS handshake failed or the server's certificate was refused"),
            "wrong host": re.escape("An error occurred in the secure channel support: "
                                    "the TLS handshake failed or the server's certificate was refused"),
            "refused": re.escape("A connection with the server could not be established"),
            "timeout": re.escape("The operation timed out"),
        }
    else:
        causes = {
            "untrusted": re.escape("SSL certificate problem: unable to get local issuer certificate"),
            "wrong host": re.escape(f"SSL: no alternative certificate subject name matches target "
                                    f"host name '{parts.hostname}'"),
            "refused": rf"Failed to connect to {host} port {port} after \d+ ms: "
                       + re.escape("Couldn't connect to server"),
            "timeout": r"Operation timed out after 6\d{4} milliseconds with \d+ bytes received",
        }
    causes["redirect loop"] = re.escape("Maximum (10) redirects followed")
    causes["no scheme"] = re.escape('unsupported protocol scheme ""')
    return "^" + re.escape(f'Post "{url}": ') + causes[kind] + r"\Z"


# The first line of a report of AddressSanitizer, LeakSanitizer or
# UndefinedBehaviorSanitizer, in a program built with them.
SANITIZER_REPORT = re.compile(r"^(==\d+==ERROR: \w*Sanitizer.*|.*: runtime error: .*|SUMMARY: \w*Sanitizer.*)$", re.M)


def sanitizer_report(stderr):
    """The first line of a sanitizer's report on standard error, or None."""
    m = SANITIZER_REPORT.search(stderr)
    return m.group(0) if m else None


def parse_records(stderr):
    """Splits standard error into records; a line that does not start a record
    continues the message of the one before (messages may hold line feeds). Lines
    before the first record (not written by the logger) are left out."""
    records = []
    for line in stderr.splitlines():
        m = RECORD.match(line)
        if m:
            records.append(LogRecord(m["host"], m["service"], m["transaction"],
                                     m["location"], m["level"].strip(), m["message"]))
        elif records:
            records[-1].message += "\n" + line
    return records


def run_plugin(args, stdin=b"", cwd=None, timeout=60, env=None, preexec_fn=None):
    """Runs the plugin with the arguments after argument 0; returns a Run."""
    if not BINARY.exists():
        raise unittest.SkipTest(f"{BINARY} is missing: run scripts/build.sh first")
    proc = subprocess.run(command(BINARY, *args), input=stdin, cwd=cwd, capture_output=True,
                          timeout=timeout, env=env, preexec_fn=preexec_fn)
    stderr = proc.stderr.decode("utf-8", errors="replace")
    # Whatever the test expects of the answer, a sanitizer's finding fails it.
    if sanitizer_report(stderr):
        raise AssertionError(f"the program reported a fault: {sanitizer_report(stderr)}\n{stderr}")
    return Run(proc.returncode, proc.stdout, stderr, parse_records(stderr))


def encode_task(task, wrap=None):
    """The Base64 text of a task given as a dict (JSON-encoded) or raw bytes. With
    wrap, the text is broken into lines of that many characters with CR LF."""
    raw = task if isinstance(task, bytes) else json.dumps(task).encode()
    text = base64.b64encode(raw).decode()
    if wrap:
        text = "\r\n".join(text[i:i + wrap] for i in range(0, len(text), wrap))
    return text


def http_request(path=UPLOAD_PATH, headers=(), body=None, method="POST", version="HTTP/1.1"):
    """The raw bytes of a request; headers is a list of (name, value) pairs in order.
    A body gets a Content-Length unless the headers already frame it."""
    lines = [f"{method} {path} {version}", "Host: localhost"]
    names = {name.lower() for name, _ in headers}
    for name, value in headers:
        lines.append(f"{name}: {value}")
    raw_body = b""
    if body is not None:
        raw_body = body if isinstance(body, bytes) else body.encode()
        if "content-length" not in names and "transfer-encoding" not in names:
            lines.append(f"Content-Length: {len(raw_body)}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + raw_body


REASONS = {200: "OK", 400: "Bad Request", 404: "Not Found", 500: "Internal Server Error",
           501: "Not Implemented"}


def status_body(request_id, status, detail):
    """The JSON status body: compact, keys in order, HTML-sensitive characters escaped."""
    text = json.dumps({"requestID": request_id, "status": status, "detail": detail},
                      separators=(",", ":"), ensure_ascii=False)
    for ch, esc in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026"),
                    ("\u2028", "\\u2028"), ("\u2029", "\\u2029")):
        text = text.replace(ch, esc)
    return text.encode()


def status_answer(status, request_id, detail, transaction_id):
    """The exact bytes of a status answer as the agent receives them."""
    head = [f"HTTP/1.1 {status} {REASONS[status]}", "Connection: close"]
    if status == 200:
        head.append("Content-Type: text/plain; charset=utf-8")
    head += ["Torvane-Plugin-Broker-Path: /fileUploadStatus",
             "Torvane-Plugin-Persist-Data: false",
             f"X-Request-Id: {transaction_id}"]
    return ("\r\n".join(head) + "\r\n\r\n").encode() + status_body(request_id, status, detail)


def config_text(upload_path=UPLOAD_PATH, log_level="INFO", **extra):
    doc = {"pluginPath": {"commandUpload": upload_path}, "logLevel": log_level,
           "maxLogFileSizeInMB": 10, "oldLogFileToKeep": 1}
    doc.update(extra)
    return json.dumps(doc)


class PluginTestCase(unittest.TestCase):
    """Gives each test a fresh working directory (self.workdir) that is removed after it."""

    def setUp(self):
        self.workdir = Path(tempfile.mkdtemp(prefix="velo-e2e-"))
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)

    def write_config(self, content=None, name="plugin_cfg.json"):
        """Writes a configuration file (text or bytes; default: a valid one at INFO) into
        the working directory and returns its absolute path as the program sees it."""
        path = self.workdir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        data = config_text() if content is None else content
        path.write_bytes(data if isinstance(data, bytes) else data.encode())
        return program_path(path)

    def make_install_tree(self, files, root="Orvandelium"):
        """Creates <workdir>/<root>/... with the files given as {relative path: content};
        returns the root's path."""
        base = self.workdir / root
        base.mkdir(parents=True, exist_ok=True)
        for rel, content in files.items():
            p = base / rel
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_bytes(content if isinstance(content, bytes) else content.encode())
        return base

    def run_plugin(self, args, stdin=b"", cwd=None, **kwargs):
        return run_plugin(args, stdin=stdin, cwd=cwd or self.workdir, **kwargs)

    def assertNoRecordsAt(self, run, *levels):
        found = [r for r in run.records if r.level in levels]
        self.assertEqual(found, [], run.stderr)

    def assertAllRecordsCarry(self, run, service=SERVICE_NAME):
        for r in run.records:
            self.assertEqual(r.service, service, run.stderr)
            self.assertNotEqual(r.host, "", run.stderr)
