"""TLS endpoints for the HTTPS client's unit tests, which cannot make certificates
themselves on every system.

Makes a test CA (tests/e2e/testca.py), adds it to the system trust store, and serves
these endpoints on 127.0.0.1: one with a certificate of that CA for localhost, one
whose certificate comes from a CA nobody trusts, one with a certificate of the
trusted CA for another host name, and three with the good certificate that each speak
one protocol version alone: TLS 1.2, TLS 1.1 and TLS 1.0 (the last two at OpenSSL's
security level 0, which still allows them, so that a client's refusal is its own).
Each answers every request with 200, the protocol version of the connection in the
header "X-TLS-Version" ("TLSv1.2", "TLSv1.3") and the raw request bytes (head and
body) as its body, so a test sees what went through the tunnel. Two more, with the good
certificate, misbehave after reading the request: one answers "HTTP/1.1 200 OK" and
then header lines ("X-Filler: " and 1,000 bytes) without end (until 16 MiB, so that a
client left reading cannot grow its process for ever), the other sends its head one
byte every two seconds (for two minutes). The URLs are written
to --env-file as NAME=value lines once all listen; the CA leaves the trust store when
the server ends (SIGTERM or SIGINT).

URLs name localhost rather than 127.0.0.1: a certificate for an IP address is not
matched by every TLS stack.
"""

import argparse
import os
import re
import signal
import socket
import socketserver
import ssl
import sys
import threading
import time
import warnings

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
import testca  # noqa: E402

HEAD_LIMIT = 1 << 20


def read_request(conn):
    """The raw bytes of one request: the head and as many body bytes as it announces."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk or len(data) > HEAD_LIMIT:
            return data
        data += chunk
    head_end = data.index(b"\r\n\r\n") + 4
    match = re.search(rb"\r\ncontent-length:[ \t]*(\d+)", data[:head_end], re.IGNORECASE)
    want = head_end + (int(match.group(1)) if match else 0)
    while len(data) < want:
        chunk = conn.recv(min(65536, want - len(data)))
        if not chunk:
            break
        data += chunk
    return data


class _Echo(socketserver.BaseRequestHandler):
    def handle(self):
        try:
            # The handshake runs here, on the connection's own thread, so a client that
            # refuses the certificate ends only its own connection.
            with self.server.context.wrap_socket(self.request, server_side=True) as conn:
                request = read_request(conn)
                if not request:
                    return
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             b"X-TLS-Version: " + conn.version().encode() + b"\r\n"
                             b"Content-Length: " + str(len(request)).encode() +
                             b"\r\nConnection: close\r\n\r\n" + request)
        except (ssl.SSLError, OSError):
            pass


class _Misbehaving(socketserver.BaseRequestHandler):
    """Reads the request, then calls self.misbehave(conn) until it returns or the client
    leaves."""

    def handle(self):
        try:
            with self.server.context.wrap_socket(self.request, server_side=True) as conn:
                if read_request(conn):
                    self.misbehave(conn)
        except (ssl.SSLError, OSError):
            pass


class _EndlessHead(_Misbehaving):
    CAP = 16 << 20

    def misbehave(self, conn):
        conn.sendall(b"HTTP/1.1 200 OK\r\n")
        line = b"X-Filler: " + b"f" * 1000 + b"\r\n"
        for _ in range(self.CAP // len(line)):
            conn.sendall(line)


class _DripHead(_Misbehaving):
    def misbehave(self, conn):
        head = b"HTTP/1.1 200 OK\r\n" + b"X-Drip: " + b"d" * 100
        for i in range(60):
            conn.sendall(head[i:i + 1])
            time.sleep(2)


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, cert, key, version=None, handler=_Echo):
        super().__init__(("127.0.0.1", 0), handler)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if version is not None:
            if version < ssl.TLSVersion.TLSv1_2:
                # Versions before 1.2 need SHA-1 in the handshake, which levels above 0 forbid.
                self.context.set_ciphers("DEFAULT:@SECLEVEL=0")
            self.context.minimum_version = version
            self.context.maximum_version = version
        self.context.load_cert_chain(cert, key)


def write_env(path, values):
    with open(path + ".tmp", "w") as f:
        for name, value in values.items():
            f.write(f"{name}={value}\n")
    os.replace(path + ".tmp", path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--env-file", required=True, help="where the NAME=URL lines go")
    args = ap.parse_args()

    ca = testca.open_trusted_ca()  # leaves the trust store at exit, SIGTERM included
    servers = {
        "VELO_TLS_TEST_URL": _Server(ca.cert, ca.key),
        "VELO_TLS_UNTRUSTED_URL": _Server(ca.untrusted_cert, ca.untrusted_key),
        "VELO_TLS_WRONG_HOST_URL": _Server(ca.wrong_host_cert, ca.wrong_host_key),
        "VELO_TLS_ENDLESS_HEAD_URL": _Server(ca.cert, ca.key, handler=_EndlessHead),
        "VELO_TLS_DRIP_HEAD_URL": _Server(ca.cert, ca.key, handler=_DripHead),
    }
    with warnings.catch_warnings():
        # Serving the old versions is the point: clients must refuse them.
        warnings.simplefilter("ignore", DeprecationWarning)
        for name, version in (("VELO_TLS12_ONLY_URL", ssl.TLSVersion.TLSv1_2),
                              ("VELO_TLS11_ONLY_URL", ssl.TLSVersion.TLSv1_1),
                              ("VELO_TLS10_ONLY_URL", ssl.TLSVersion.TLSv1)):
            servers[name] = _Server(ca.cert, ca.key, version)
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()
    write_env(args.env_file, {name: f"https://localhost:{s.server_address[1]}/echo"
                              for name, s in servers.items()})

    done = threading.Event()
    signal.signal(signal.SIGINT, lambda *_: done.set())
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    while not done.wait(1):
        pass
    for server in servers.values():
        server.shutdown()
        server.server_close()
    ca.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
