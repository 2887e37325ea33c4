"""A small HTTPS file server on 127.0.0.1 for the end-to-end suite, the demo and the
benchmark.

It takes multipart/form-data POSTs, checks the framing byte for byte, parses the body
with the standard library's MIME parser, stores the uploaded file and answers as the
test case says: by default 200 with {"Location": <where the file was stored>}.
Every request is kept (headers in wire order, the raw body on disk, the parts) so a
test can look at exactly what arrived.
"""

import argparse
import email.parser
import email.policy
import http.server
import json
import os
import socket
import re
import shutil
import ssl
import sys
import tempfile
import threading
import uuid

PARSE_LIMIT = 64 << 20  # bodies above this are checked by their framing alone
CHUNK = 1 << 20


class Answer:
    """One scripted answer: status, body bytes and extra headers (name, value)."""

    def __init__(self, status=200, body=b"", headers=(), reason=None):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode()
        self.headers = list(headers)
        self.reason = reason


class Fault:
    """A scripted misbehaviour, used in `answers` in place of an Answer. It takes over
    the connection as soon as the request head has arrived: act(handler, rec) reads
    what it wants of the body and writes what it wants, and the connection is closed
    after it."""

    def act(self, handler, rec):
        raise NotImplementedError


def read_some(handler, size):
    """Reads up to `size` bytes of the body and throws them away; returns how many came."""
    left = size
    while left > 0:
        chunk = handler.rfile.read(min(CHUNK, left))
        if not chunk:
            break
        left -= len(chunk)
    return size - left


class CloseMidUpload(Fault):
    """Reads `after` bytes of the body, then drops the connection without answering."""

    def __init__(self, after=256 << 10):
        self.after = after

    def act(self, handler, rec):
        rec.errors.append(f"closed after {read_some(handler, self.after)} bytes of the body")
        handler.connection.shutdown(socket.SHUT_RDWR)


class AnswerEarly(Fault):
    """Reads `after` bytes of the body, answers `answer` at once and closes the
    connection while the rest of the body is still on its way, as a server does that
    stops at a size limit (413) or redirects (307) before it has read the body: its
    side of the connection is shut first, and after `linger` seconds the connection is
    closed with the rest unread."""

    def __init__(self, answer, after=64 << 10, linger=0.5):
        self.answer = answer
        self.after = after
        self.linger = linger

    def act(self, handler, rec):
        rec.body_size = read_some(handler, self.after)
        handler._answer(self.answer)
        handler.wfile.flush()
        handler.connection.shutdown(socket.SHUT_WR)
        handler.server.owner.stopping.wait(self.linger)


class RawAnswer(Fault):
    """Reads the whole body, then writes `data` as it is in place of an HTTP answer."""

    def __init__(self, data):
        self.data = data

    def act(self, handler, rec):
        handler.skip_body(rec)
        handler.wfile.write(self.data)
        handler.wfile.flush()


class EndlessBody(Fault):
    """Reads the whole body, then answers 200 with a body that does not end: no length,
    and bytes for as long as the client reads them (up to `cap`, then silence until
    the client leaves or the server stops, so a client that reads without a limit
    cannot take the whole machine's memory)."""

    def __init__(self, cap=1 << 30):
        self.cap = cap
        self.sent = 0

    def act(self, handler, rec):
        handler.skip_body(rec)
        handler.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n")
        chunk = b'{"Location":"' + b"x" * (CHUNK - 13)
        try:
            while self.sent < self.cap:
                handler.wfile.write(chunk)
                self.sent += len(chunk)
                chunk = b"x" * CHUNK
            while not handler.server.owner.stopping.wait(0.5):
                pass
        except OSError:  # the client gave up reading, as it should
            pass


class EndlessHead(Fault):
    """Reads the whole body, then answers "HTTP/1.1 200 OK" and header lines
    ("X-Filler: " and 1,000 bytes) without end, for as long as the client reads them and
    the server runs."""

    def act(self, handler, rec):
        handler.skip_body(rec)
        handler.wfile.write(b"HTTP/1.1 200 OK\r\n")
        line = b"X-Filler: " + b"f" * 1000 + b"\r\n"
        lines = line * 64
        try:
            while not handler.server.owner.stopping.is_set():
                handler.wfile.write(lines)
        except OSError:  # the client gave up reading, as it should
            pass


class EndlessChunkSize(Fault):
    """Reads the whole body, then answers 200 with a chunked body whose first chunk-size
    line does not end: hex digits, 64 KiB every 10 ms, for as long as the client reads
    them and the server runs (paced, so that on one emulated CPU the server does not
    starve the client it tests)."""

    def act(self, handler, rec):
        handler.skip_body(rec)
        handler.wfile.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
        digits = b"0" * 65536
        try:
            while not handler.server.owner.stopping.wait(0.01):
                handler.wfile.write(digits)
        except OSError:  # the client gave up reading, as it should
            pass


class DripHead(Fault):
    """Reads the whole body, then sends an answer's head one byte every `every` seconds,
    never finishing it, for as long as the client stays and the server runs."""

    def __init__(self, every=2.0):
        self.every = every

    def act(self, handler, rec):
        handler.skip_body(rec)
        head = b"HTTP/1.1 200 OK\r\n" + b"X-Drip: " + b"d" * 4096
        try:
            for i in range(len(head)):
                handler.wfile.write(head[i:i + 1])
                handler.wfile.flush()
                if handler.server.owner.stopping.wait(self.every):
                    return
        except OSError:
            pass


class Part:
    def __init__(self, name, filename, content_type, path):
        self.name = name
        self.filename = filename
        self.content_type = content_type
        self.path = path  # where the part's bytes were stored

    def data(self):
        with open(self.path, "rb") as f:
            return f.read()


class Received:
    """One request as it arrived."""

    def __init__(self, method, target, request_line, headers):
        self.method = method
        self.target = target
        self.request_line = request_line
        self.headers = headers  # list of (name, value) in wire order, names as sent
        self.body_path = None
        self.body_size = 0
        self.boundary = None
        self.parts = []
        self.errors = []  # framing or parse faults found in the body
        self.location = None

    def header(self, name):
        values = [v for n, v in self.headers if n.lower() == name.lower()]
        return values[0] if values else None

    def body(self):
        with open(self.body_path, "rb") as f:
            return f.read()


def _base_name(path):
    return re.split(r"[\\/]", path)[-1] or "upload"


def check_framing(body_path, size, boundary):
    """Checks the body against the one-file-part framing; returns (head fields, data
    offset, data length) or raises ValueError saying what is wrong."""
    with open(body_path, "rb") as f:
        head = f.read(min(size, 65536))
        end = head.find(b"\r\n\r\n")
        if end < 0:
            raise ValueError("no end of part headers")
        lines = head[:end].split(b"\r\n")
        if lines[0] != b"--" + boundary:
            raise ValueError(f"first line {lines[0]!r} is not the opening delimiter")
        tail = b"\r\n--" + boundary + b"--\r\n"
        f.seek(size - len(tail))
        if f.read() != tail:
            raise ValueError("body does not end with the closing delimiter")
    offset = end + 4
    return [l.decode("utf-8", "surrogateescape") for l in lines[1:]], offset, size - len(tail) - offset


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "velo-dray-test-fileserver"

    def log_message(self, fmt, *args):  # the tests read the records, not a log
        if self.server.owner.verbose:
            super().log_message(fmt, *args)

    def do_GET(self):
        self._serve()

    def do_POST(self):
        self._serve()

    def _serve(self):
        owner = self.server.owner
        rec = Received(self.command, self.path, self.requestline, list(self.headers.items()))
        with owner.lock:
            fault = owner.next_fault()
            if fault:
                owner.requests.append(rec)
        if fault:
            self.close_connection = True
            try:
                fault.act(self, rec)
            except OSError:
                pass
            return
        try:
            self._read_body(owner, rec)
        except Exception as exc:  # a broken upload is a finding, not a server crash
            rec.errors.append(f"{type(exc).__name__}: {exc}")
        with owner.lock:
            owner.requests.append(rec)
            answer = owner.next_answer(rec)
        if callable(answer):  # outside the lock: it may take its time, or wait to be released
            answer = answer(rec)
        try:
            self._answer(answer)
        except OSError:  # the client gave up waiting; nothing is left to answer
            self.close_connection = True

    def _read_body(self, owner, rec):
        if self.headers.get("Transfer-Encoding"):
            raise ValueError("body sent without a Content-Length")
        size = int(self.headers.get("Content-Length", "0"))
        fd, rec.body_path = tempfile.mkstemp(dir=owner.raw_dir, suffix=".body")
        with os.fdopen(fd, "wb") as out:
            left = size
            while left > 0:
                chunk = self.rfile.read(min(CHUNK, left))
                if not chunk:
                    raise ValueError(f"body ended {left} bytes early")
                out.write(chunk)
                left -= len(chunk)
        rec.body_size = size
        if self.command != "POST" or size == 0:
            return
        ctype = self.headers.get("Content-Type", "")
        match = re.fullmatch(r"multipart/form-data; boundary=([0-9A-Za-z'()+_,./:=?-]{1,70})", ctype)
        if not match:
            raise ValueError(f"unexpected Content-Type {ctype!r}")
        rec.boundary = match.group(1)
        fields, offset, length = check_framing(rec.body_path, size, rec.boundary.encode())
        folder = os.path.join(owner.store_dir, uuid.uuid4().hex)
        os.makedirs(folder)
        if size <= PARSE_LIMIT:
            rec.parts = self._parse_parts(rec, ctype, folder)
        else:
            rec.parts = [self._part_from_framing(rec, fields, offset, length, folder)]
        # Both ways of reading the body must give the same file bytes.
        with open(rec.body_path, "rb") as raw:
            raw.seek(offset)
            first = raw.read(min(length, 4096))
        if len(rec.parts) != 1:
            raise ValueError(f"{len(rec.parts)} parts instead of one")
        if os.path.getsize(rec.parts[0].path) != length or rec.parts[0].data()[:4096] != first:
            raise ValueError("the MIME parser and the framing disagree on the file bytes")
        rec.location = rec.parts[0].path

    def skip_body(self, rec):
        """Reads and drops the request body."""
        left = int(self.headers.get("Content-Length", "0"))
        while left > 0:
            chunk = self.rfile.read(min(CHUNK, left))
            if not chunk:
                break
            left -= len(chunk)
        rec.body_size = int(self.headers.get("Content-Length", "0")) - left

    def _parse_parts(self, rec, ctype, folder):
        parser = email.parser.BytesParser(policy=email.policy.HTTP)
        with open(rec.body_path, "rb") as f:
            message = parser.parsebytes(b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + f.read())
        if message.defects:
            raise ValueError(f"MIME defects: {message.defects}")
        parts = []
        for item in message.iter_parts():
            name = item.get_param("name", header="content-disposition")
            filename = item.get_filename()
            path = os.path.join(folder, _base_name(filename or name or "part"))
            with open(path, "wb") as out:
                out.write(item.get_payload(decode=True))
            parts.append(Part(name, filename, item.get_content_type(), path))
        return parts

    def _part_from_framing(self, rec, fields, offset, length, folder):
        disposition = next((f for f in fields if f.lower().startswith("content-disposition:")), "")
        name = re.search(r'; name="((?:[^"\\]|\\.)*)"', disposition)
        filename = re.search(r'; filename="((?:[^"\\]|\\.)*)"', disposition)
        unquote = lambda m: re.sub(r"\\(.)", r"\1", m.group(1)) if m else None
        ctype = next((f.split(":", 1)[1].strip() for f in fields if f.lower().startswith("content-type:")), None)
        path = os.path.join(folder, _base_name(unquote(filename) or "part"))
        with open(rec.body_path, "rb") as src, open(path, "wb") as dst:
            src.seek(offset)
            left = length
            while left > 0:
                n = os.copy_file_range(src.fileno(), dst.fileno(), left)
                if n <= 0:
                    raise ValueError("copy of the file part stopped early")
                left -= n
        return Part(unquote(name), unquote(filename), ctype, path)

    def _answer(self, answer):
        self.send_response(answer.status, answer.reason)
        for name, value in answer.headers:
            self.send_header(name, value)
        if answer.status not in (204, 304):
            self.send_header("Content-Length", str(len(answer.body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if answer.status not in (204, 304):
            self.wfile.write(answer.body)
        self.close_connection = True


class FileServer:
    """The server, run on a background thread. `answers` is a list of Answer values,
    functions of the Received request returning one (called once the whole body is
    read, so a function that waits keeps the client waiting), or Fault values, used in turn; when it runs out,
    each upload is answered 200 with its location. It listens on 127.0.0.1; `host` is
    the name its URLs give it (localhost for a client that does not match a
    certificate's IP address)."""

    def __init__(self, cert, key, store_dir=None, port=0, verbose=False, host="127.0.0.1"):
        self.host = host
        self.store_dir = store_dir or tempfile.mkdtemp(prefix="velo-dray-store-")
        self.raw_dir = os.path.join(self.store_dir, ".raw")
        os.makedirs(self.raw_dir, exist_ok=True)
        self.verbose = verbose
        self.requests = []
        self.answers = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), _Handler)
        self.httpd.daemon_threads = True
        self.httpd.owner = self
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = None

    def url(self, path="/upload"):
        return f"https://{self.host}:{self.port}{path}"

    def next_fault(self):
        """Takes the next scripted answer when it is a Fault; None otherwise."""
        # The command line's endless list of answers holds no faults.
        if type(self.answers) is not list or not self.answers:
            return None
        return self.answers.pop(0) if isinstance(self.answers[0], Fault) else None

    def next_answer(self, rec):
        if self.answers:
            return self.answers.pop(0)
        if rec.errors:
            return Answer(400, json.dumps({"Error": "; ".join(rec.errors)}))
        return Answer(200, json.dumps({"Location": rec.location}))

    def start(self):
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        return self

    def stop(self):
        self.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()
        if self.thread:
            self.thread.join()

    def remove_files(self):
        shutil.rmtree(self.store_dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--store", required=True, help="folder for the uploaded files")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file", help="write the chosen port here once listening")
    ap.add_argument("--keep-raw", action="store_true", help="keep each raw request body")
    ap.add_argument("--host", default="127.0.0.1", help="the host name its URLs carry")
    args = ap.parse_args()
    server = FileServer(args.cert, args.key, args.store, args.port, host=args.host)

    def report(rec):
        for err in rec.errors:
            print(f"upload rejected: {err}", flush=True)
        if rec.location:
            print(f"stored {rec.body_size} bytes as {rec.location}", flush=True)
        if not args.keep_raw and rec.body_path:
            os.remove(rec.body_path)
        return Answer(400, json.dumps({"Error": "; ".join(rec.errors)})) if rec.errors else \
            Answer(200, json.dumps({"Location": rec.location}))

    class Forever(list):
        def pop(self, _index=0):
            return report
        def __bool__(self):
            return True
    server.answers = Forever()
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write(str(server.port))
        os.replace(args.port_file + ".tmp", args.port_file)
    print(f"file server listening on {server.url('/')}", flush=True)
    try:
        server.httpd.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.httpd.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
