"""Signing the Windows programs with scripts/sign-windows.sh.

Makes a throwaway CA and a code-signing certificate with the openssl CLI, signs copies
of both programs in a temporary folder, and checks with `osslsigncode verify -CAfile`
that the signature holds, that it breaks when one signed byte changes, that an
unsigned program does not pass, and that the script without its settings touches
nothing. No time-stamp authority is asked (no network here).
Environment: VELO_WIN32_PROGRAM, VELO_WIN64_PROGRAM (the two .exe files); WINE, when
set, runs a signed copy.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import versioninfo  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(ROOT, "scripts", "sign-windows.sh")
SIGNER = "velo-dray test code signer"
PASSWORD = "correct horse battery staple"
SIGN_VARS = ("VELO_SIGN_CERT", "VELO_SIGN_KEY", "VELO_SIGN_KEY_PASS_FILE", "VELO_SIGN_TIMESTAMP_URL",
             "VELO_SIGN_CA_FILE", "VELO_SIGN_TSA_CA_FILE")


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_ca(folder, stem, name):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
            "-keyout", stem + ".key", "-out", stem + ".pem", "-subj", "/CN=" + name,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)


def make_signer(folder):
    """A code-signing certificate of the CA "ca", its key in the clear and encrypted."""
    with open(os.path.join(folder, "signer.ext"), "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=codeSigning\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out", "signer.csr",
            "-subj", "/CN=" + SIGNER, cwd=folder)
    openssl("x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-sha256", "-days", "2", "-extfile", "signer.ext", "-out", "signer.pem", cwd=folder)
    with open(os.path.join(folder, "password"), "w") as f:
        f.write(PASSWORD + "\n")
    openssl("pkey", "-in", "signer.key", "-aes256", "-passout", "file:password", "-out", "signer-locked.key",
            cwd=folder)


def contents(paths):
    out = []
    for path in paths:
        with open(path, "rb") as f:
            out.append(f.read())
    return out


def verify(program, ca):
    done = subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in", program],
                          capture_output=True, timeout=120)
    return done.returncode, (done.stdout + done.stderr).decode("utf-8", "replace")


def first_section_byte(path):
    """The file offset of a byte in the middle of the first section's raw data: part
    of what the signature's hash covers, unlike the checksum, the certificate table
    entry and the signature itself."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional_size, = struct.unpack_from("<H", data, pe + 4 + 16)
    section = pe + 4 + 20 + optional_size
    raw_size, raw_ptr = struct.unpack_from("<II", data, section + 16)
    return raw_ptr + raw_size // 2


def certificate_table(path):
    """(offset, size) of the certificate table the data directory names."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 4 + 20
    magic, = struct.unpack_from("<H", data, optional)
    directories = optional + (96 if magic == 0x10B else 112)
    return struct.unpack_from("<II", data, directories + 4 * 8)


class SigningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.programs = [os.environ["VELO_WIN32_PROGRAM"], os.environ["VELO_WIN64_PROGRAM"]]
        cls.keys = tempfile.mkdtemp(prefix="velo-sign-keys-")
        make_ca(cls.keys, "ca", "velo-dray test signing CA")
        make_ca(cls.keys, "other-ca", "velo-dray unrelated CA")
        make_signer(cls.keys)
        cls.ca = os.path.join(cls.keys, "ca.pem")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.keys, ignore_errors=True)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="velo-sign-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def copies(self):
        """Fresh copies of both programs, in folders of their own."""
        out = []
        for i, program in enumerate(self.programs):
            folder = os.path.join(self.work, str(i))
            os.makedirs(folder)
            out.append(shutil.copy2(program, folder))
        return out

    def sign(self, *programs, **settings):
        env = {k: v for k, v in os.environ.items() if k not in SIGN_VARS}
        env.update(settings)
        done = subprocess.run(["bash", SCRIPT, *programs], env=env, capture_output=True, timeout=300)
        return done.returncode, (done.stdout + done.stderr).decode("utf-8", "replace")

    def signer_settings(self, key="signer.key"):
        return {"VELO_SIGN_CERT": os.path.join(self.keys, "signer.pem"),
                "VELO_SIGN_KEY": os.path.join(self.keys, key),
                "VELO_SIGN_CA_FILE": self.ca}

    def test_signed_programs_verify_against_the_ca_and_no_other(self):
        copies = self.copies()
        code, out = self.sign(*copies, **self.signer_settings())
        self.assertEqual(code, 0, out)
        other_ca = os.path.join(self.keys, "other-ca.pem")
        for program, original in zip(copies, self.programs):
            with self.subTest(program=original):
                code, out = verify(program, self.ca)
                self.assertEqual(code, 0, out)
                self.assertIn(SIGNER, out)
                code, out = verify(program, other_ca)
                self.assertNotEqual(code, 0, out)
                # Signing adds the signature and leaves the program's resource as it was.
                self.assertEqual(versioninfo.read(program), versioninfo.read(original))
                self.assertEqual(os.listdir(os.path.dirname(program)), [os.path.basename(program)])

    def test_one_changed_byte_of_the_signed_content_is_refused(self):
        copies = self.copies()
        code, out = self.sign(*copies, **self.signer_settings())
        self.assertEqual(code, 0, out)
        for program in copies:
            with self.subTest(program=program):
                offset = first_section_byte(program)
                table_offset, table_size = certificate_table(program)
                self.assertGreater(table_size, 0)
                self.assertLess(offset, table_offset)
                with open(program, "r+b") as f:
                    f.seek(offset)
                    byte = f.read(1)
                    f.seek(offset)
                    f.write(bytes([byte[0] ^ 0x01]))
                code, out = verify(program, self.ca)
                self.assertNotEqual(code, 0, out)

    def test_an_unsigned_program_is_refused(self):
        for program in self.programs:
            with self.subTest(program=program):
                code, out = verify(program, self.ca)
                self.assertNotEqual(code, 0, out)

    def test_signing_again_replaces_the_signature(self):
        copies = self.copies()
        for _ in range(2):
            code, out = self.sign(*copies, **self.signer_settings())
            self.assertEqual(code, 0, out)
        for program in copies:
            with self.subTest(program=program):
                code, out = verify(program, self.ca)
                self.assertEqual(code, 0, out)
                self.assertIn("Number of verified signatures: 1", out)
                self.assertNotIn("Signature Index: 1", out)

    def test_a_locked_key_opens_with_its_password_file_and_the_password_is_never_shown(self):
        copies = self.copies()
        settings = self.signer_settings("signer-locked.key")
        before = contents(copies)
        code, out = self.sign(*copies, **settings)
        self.assertNotEqual(code, 0, "a locked key without its password signed: " + out)
        self.assertEqual(contents(copies), before)

        settings["VELO_SIGN_KEY_PASS_FILE"] = os.path.join(self.keys, "password")
        code, out = self.sign(*copies, **settings)
        self.assertEqual(code, 0, out)
        self.assertNotIn(PASSWORD, out)
        for program in copies:
            code, verified = verify(program, self.ca)
            self.assertEqual(code, 0, verified)

    def test_without_settings_nothing_is_signed(self):
        copies = self.copies()
        before = contents(copies)
        code, out = self.sign(*copies)
        self.assertEqual(code, 0, out)
        self.assertIn("nothing is signed", out)
        self.assertEqual(contents(copies), before)

    def test_half_the_settings_is_an_error_that_signs_nothing(self):
        copies = self.copies()
        before = contents(copies)
        settings = self.signer_settings()
        for missing in ("VELO_SIGN_CERT", "VELO_SIGN_KEY"):
            with self.subTest(missing=missing):
                code, out = self.sign(*copies, **{k: v for k, v in settings.items() if k != missing})
                self.assertNotEqual(code, 0, out)
                self.assertIn("must be set together", out)
                self.assertEqual(contents(copies), before)

    @unittest.skipUnless(os.environ.get("WINE"), "WINE is not set")
    def test_a_signed_program_still_runs(self):
        program = self.copies()[1]
        code, out = self.sign(program, **self.signer_settings())
        self.assertEqual(code, 0, out)
        done = subprocess.run([os.environ["WINE"], program, "Version"], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b'"name":"velo-dray-plugin.exe"', done.stdout)


if __name__ == "__main__":
    unittest.main()
