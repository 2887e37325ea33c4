"""The test CA's clean-up: a CA left in the trust store by a run that was killed goes, and
a CA whose run still holds it stays, even where its process number means nothing here
(a run in another process namespace sharing the trust store). And its certificates carry
ECDSA signatures that wine's chain check reads as they are."""

import base64
import fcntl
import os
import secrets
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testca  # noqa: E402

# Beyond the largest process number Linux hands out (2**22), here or elsewhere.
DEAD_PID = 2_000_000_000


class RemoveStale(unittest.TestCase):
    def setUp(self):
        self.ca = testca.TestCA()
        self.addCleanup(self.ca.close)
        os.makedirs(testca.TRUST_DIR, exist_ok=True)

    def planted(self, tag, lock=None):
        """A CA certificate in the trust store named for a process that no longer runs.
        lock "held": beside it the lock file that its run holds, whose descriptor is
        returned; "released": the lock file of a run that has ended."""
        # Named apart from those of any other run of this test beside it.
        stem = os.path.join(testca.TRUST_DIR, f"{testca.NAME_PREFIX}{DEAD_PID}-{tag}-{secrets.token_hex(4)}")
        shutil.copyfile(self.ca.cert, stem + ".crt")
        self.addCleanup(lambda: [os.path.exists(p) and os.remove(p) for p in (stem + ".crt", stem + ".lock")])
        if lock is None:
            return stem, None
        fd = os.open(stem + ".lock", os.O_RDWR | os.O_CREAT, 0o644)
        fcntl.flock(fd, fcntl.LOCK_SH)
        if lock == "released":
            os.close(fd)
            return stem, None
        return stem, fd

    def test_only_the_certificates_of_ended_runs_go(self):
        held, held_fd = self.planted("held", lock="held")
        cases = {"held": held, "released": self.planted("released", lock="released")[0],
                 "unlocked": self.planted("unlocked")[0]}
        testca.remove_stale()
        left = {tag: os.path.exists(stem + ".crt") for tag, stem in cases.items()}
        self.assertEqual(left, {"held": True, "released": False, "unlocked": False})
        self.assertFalse(os.path.exists(cases["released"] + ".lock"))

        os.close(held_fd)
        testca.remove_stale()
        self.assertFalse(os.path.exists(held + ".crt"), "its run has ended")
        self.assertFalse(os.path.exists(held + ".lock"))


def _der(tag, content):
    size = len(content)
    head = bytes([size]) if size < 0x80 else bytes([0x82]) + size.to_bytes(2, "big")
    return bytes([tag]) + head + content


class SignatureSizes(unittest.TestCase):
    def pem(self, r, s, pad=0):
        """A certificate-shaped PEM file whose signature holds the integers r and s; pad
        makes the body long enough for a two-byte length."""
        signature = _der(0x30, _der(0x02, r) + _der(0x02, s))
        der = _der(0x30, _der(0x30, b"\x05" * pad) + _der(0x30, b"") + _der(0x03, b"\0" + signature))
        f = tempfile.NamedTemporaryFile("w", suffix=".crt", delete=False)
        self.addCleanup(os.remove, f.name)
        with f:
            f.write("-----BEGIN CERTIFICATE-----\n" + base64.b64encode(der).decode() + "\n-----END CERTIFICATE-----\n")
        return f.name

    def test_sizes_leave_out_the_sign_byte(self):
        cases = [
            ("both full, r with its sign byte", b"\0\x80" + b"\x11" * 31, b"\x7f" * 32, 0, [32, 32]),
            ("short s", b"\x22" * 32, b"\x01" * 31, 0, [32, 31]),
            ("short r behind a long body", b"\x00\x33", b"\x44" * 32, 300, [1, 32]),
        ]
        for name, r, s, pad, want in cases:
            with self.subTest(name):
                self.assertEqual(testca.ecdsa_signature_sizes(self.pem(r, s, pad)), want)

    def test_the_certificates_clients_verify_have_full_signatures(self):
        ca = testca.TestCA()
        self.addCleanup(ca.close)
        for cert in (os.path.join(ca.folder, "ca.crt"), ca.cert, ca.wrong_host_cert):
            self.assertEqual(testca.ecdsa_signature_sizes(cert), [32, 32], cert)


if __name__ == "__main__":
    unittest.main()
