"""The test CA's clean-up: a CA left in the trust store by a run that was killed goes, and
a CA whose run still holds it stays, even where its process number means nothing here
(a run in another process namespace sharing the trust store)."""

import fcntl
import os
import secrets
import shutil
import sys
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


if __name__ == "__main__":
    unittest.main()
