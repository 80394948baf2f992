"""How a test script ends, as ctest reads it: a script whose every case was
skipped, because what it needs cannot run here, exits with SKIPPED, which the
tests' SKIP_RETURN_CODE makes ctest report as skipped rather than passed."""

import sys
import unittest

SKIPPED = 77


def main():
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED if result.testsRun and len(result.skipped) == result.testsRun else 0)
