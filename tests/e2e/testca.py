"""A throw-away certificate authority for one run of the end-to-end suite or the demo.

The plugin trusts only the operating system's roots, so the CA that signs the local
file server's certificate is added to the system trust store for the run and taken out
again when the run ends, however it ends. Keys live only in a temporary folder that is
removed with the CA; nothing here is ever written into the source tree.
"""

import atexit
import base64
import contextlib
import fcntl
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile

TRUST_DIR = "/usr/local/share/ca-certificates"
NAME_PREFIX = "velo-dray-test-ca-"
LOCK_PATH = os.path.join(tempfile.gettempdir(), "velo-dray-test-ca.lock")


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _update_trust_store():
    # Serialised so that runs side by side never rebuild the bundle at the same time.
    with open(LOCK_PATH, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        subprocess.run(["update-ca-certificates", "--fresh"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def _pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _owner_alive(cert_path):
    """Whether the run that trusted this CA still runs. Each run holds a shared lock on a
    file beside its certificate for as long as it lives, which a run in another process
    namespace (a container sharing the trust store) sees as well; a certificate from
    before these locks names its owner's process number instead."""
    lock_path = cert_path[:-len(".crt")] + ".lock"
    if os.path.exists(lock_path):
        try:
            fd = os.open(lock_path, os.O_RDONLY)
        except FileNotFoundError:
            return False
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return True
        finally:
            os.close(fd)
        return False
    pid = os.path.basename(cert_path)[len(NAME_PREFIX):].split("-", 1)[0]
    return pid.isdigit() and _pid_alive(int(pid))


def remove_stale():
    """Takes out test CAs left by runs that were killed before they could clean up."""
    removed = False
    if not os.path.isdir(TRUST_DIR):
        return
    for name in os.listdir(TRUST_DIR):
        if not (name.startswith(NAME_PREFIX) and name.endswith(".crt")):
            continue
        path = os.path.join(TRUST_DIR, name)
        if _owner_alive(path):
            continue
        # Its owner may be taking it out at the same moment.
        for gone in (path, path[:-len(".crt")] + ".lock"):
            with contextlib.suppress(FileNotFoundError):
                os.remove(gone)
        removed = True
    if removed:
        _update_trust_store()


def _der_item(data, at):
    """The tag of the DER item at `at`, where its content starts, and its length."""
    tag, size = data[at], data[at + 1]
    at += 2
    if size & 0x80:
        count = size & 0x7F
        size = int.from_bytes(data[at:at + count], "big")
        at += count
    return tag, at, size


def ecdsa_signature_sizes(pem_path):
    """The byte lengths of r and s in the ECDSA signature of a PEM certificate, without
    the sign byte DER puts before a value whose top bit is set."""
    with open(pem_path) as f:
        der = base64.b64decode("".join(line for line in f.read().splitlines() if not line.startswith("-----")))
    _, at, size = _der_item(der, 0)
    end, parts = at + size, []
    while at < end:  # the certificate's body, its signature algorithm, its signature
        _, content, size = _der_item(der, at)
        parts.append((content, size))
        at = content + size
    content, size = parts[2]
    signature = der[content + 1:content + size]  # past the bit string's unused-bits byte
    _, at, _ = _der_item(signature, 0)
    sizes = []
    for _ in range(2):
        _, content, size = _der_item(signature, at)
        sizes.append(len(signature[content:content + size].lstrip(b"\0")))
        at = content + size
    return sizes


def _full_signature(pem_path):
    """Whether wine's certificate chain check reads the signature as it is. Wine (8.0)
    hands an ECDSA signature on as r and s laid end to end at their own lengths, so one
    whose r or s is shorter than the curve's 32 bytes (about one certificate in 128)
    fails to verify there, and with it every TLS connection of the run; Windows and
    OpenSSL take it. Such a certificate is made again."""
    return all(size == 32 for size in ecdsa_signature_sizes(pem_path))


def _make_ca(folder, stem, label):
    while True:
        _make_ca_once(folder, stem, label)
        if _full_signature(os.path.join(folder, f"{stem}.crt")):
            return


def _make_ca_once(folder, stem, label):
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", f"{stem}.key", "-out", f"{stem}.crt", "-days", "2",
             "-subj", f"/CN={label}",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)


def _issue_server(folder, ca_stem, stem, hosts):
    while True:
        issued = _issue_server_once(folder, ca_stem, stem, hosts)
        if _full_signature(issued[0]):
            return issued


def _issue_server_once(folder, ca_stem, stem, hosts):
    with open(os.path.join(folder, f"{stem}.ext"), "w") as ext:
        names = ",".join(("IP:" if h[0].isdigit() else "DNS:") + h for h in hosts)
        ext.write(f"subjectAltName={names}\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", f"{stem}.key", "-out", f"{stem}.csr", "-subj", f"/CN={hosts[0]}", cwd=folder)
    _openssl("x509", "-req", "-in", f"{stem}.csr", "-CA", f"{ca_stem}.crt", "-CAkey", f"{ca_stem}.key",
             "-CAcreateserial", "-out", f"{stem}.crt", "-days", "2", "-extfile", f"{stem}.ext", cwd=folder)
    return os.path.join(folder, f"{stem}.crt"), os.path.join(folder, f"{stem}.key")


class TestCA:
    """A fresh CA with a server certificate for 127.0.0.1 and localhost.

    Also issues a certificate of the same CA for another host name, and, from a second
    CA that is never trusted, a certificate for 127.0.0.1, to stand for servers the
    client must refuse.
    """

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="velo-dray-ca-")
        self.label = "velo-dray test CA " + secrets.token_hex(4)
        self.trusted_path = None
        _make_ca(self.folder, "ca", self.label)
        self.cert, self.key = _issue_server(self.folder, "ca", "server", ["127.0.0.1", "localhost"])
        # Signed by the trusted CA, but for a name that is not the server's.
        self.wrong_host_cert, self.wrong_host_key = _issue_server(self.folder, "ca", "wrong-host", ["wrong.example"])
        _make_ca(self.folder, "rogue-ca", "velo-dray untrusted CA")
        self.untrusted_cert, self.untrusted_key = _issue_server(
            self.folder, "rogue-ca", "rogue", ["127.0.0.1", "localhost"])

    def trust(self):
        """Adds the CA to the system trust store until close() or the end of the process."""
        atexit.register(self.close)
        _exit_on_signals()
        stem = os.path.join(TRUST_DIR, f"{NAME_PREFIX}{os.getpid()}-{secrets.token_hex(4)}")
        os.makedirs(TRUST_DIR, exist_ok=True)
        # Held until the process ends: the sign that this CA is still in use.
        self._lock = os.open(stem + ".lock", os.O_RDWR | os.O_CREAT, 0o644)
        fcntl.flock(self._lock, fcntl.LOCK_SH)
        self.trusted_path = stem + ".crt"
        shutil.copyfile(os.path.join(self.folder, "ca.crt"), self.trusted_path)
        _update_trust_store()

    def close(self):
        """Takes the CA out of the trust store and removes every key. Safe to call twice."""
        if self.trusted_path is not None:
            path, self.trusted_path = self.trusted_path, None
            if os.path.exists(path):
                os.remove(path)
            _update_trust_store()
            lock_path = path[:-len(".crt")] + ".lock"
            if os.path.exists(lock_path):
                os.remove(lock_path)
            os.close(self._lock)
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _exit_on_signals():
    # Turning termination into a normal exit lets atexit and finally blocks run.
    def leave(signum, _frame):
        sys.exit(128 + signum)
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        if signal.getsignal(sig) in (signal.SIG_DFL, signal.default_int_handler):
            signal.signal(sig, leave)


if __name__ == "__main__":
    if sys.argv[1:] == ["--remove-stale"]:
        remove_stale()
    else:
        print("usage: testca.py --remove-stale", file=sys.stderr)
        sys.exit(2)


def open_trusted_ca():
    """A fresh test CA, already in the system trust store; its close() takes it out again."""
    remove_stale()
    ca = TestCA()
    try:
        ca.trust()
    except BaseException:
        ca.close()
        raise
    return ca


def free_port():
    """A local port where nothing listens (bound once, then released)."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
