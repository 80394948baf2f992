"""How a test script ends, as ctest and scripts/test.sh read it.

A script whose every case was skipped, because what it needs cannot run
here, exits with SKIPPED, which the tests' SKIP_RETURN_CODE makes ctest
report as skipped rather than passed. Each skipped case is named on stderr
in one line, `skipped: CASE: REASON`, which scripts/test.sh lists in its
verdict.

On the machine the README names (Debian 12 with every package
scripts/install-dependencies.sh installs, the tests run as root or with
sudo), every test can run, so there a skip is a fault of the machine or of
the test: run as root, or with CI=true, a skipped case fails.

With ORVANE_TEST_RESULTS naming a file, each case's result is also added to
it, one line `passed|failed|skipped<TAB>CASE<TAB>REASON`: the count of the
steps of scripts/test.sh that run scripts outside ctest."""

import os
import sys
import unittest

SKIPPED = 77
RESULTS = "ORVANE_TEST_RESULTS"


def skips_fail():
    """Why a skip here is a failure, or None where a skip may stand."""
    if os.environ.get("CI") == "true":
        return "CI=true"
    if os.geteuid() == 0:
        return "run as root"
    return None


def record(results):
    """Adds (status, case, reason) lines to the file ORVANE_TEST_RESULTS names."""
    path = os.environ.get(RESULTS)
    if not path:
        return
    with open(path, "a", encoding="utf-8") as out:
        for status, case, reason in results:
            line = " ".join(str(reason).split())  # one line, whatever the reason held
            out.write(f"{status}\t{case}\t{line}\n")


def skip_script(case, reason):
    """Ends a script none of whose cases can run here, for `reason`."""
    print(f"skipped: {case}: {reason}", file=sys.stderr)
    why = skips_fail()
    if why:
        print(f"failed: {case}: a skip is a failure here ({why}): every test runs on the "
              "machine the README names", file=sys.stderr)
        record([("failed", case, f"skipped ({why}): {reason}")])
        sys.exit(1)
    record([("skipped", case, reason)])
    sys.exit(SKIPPED)


class _Result(unittest.TextTestResult):
    """unittest's own result, which also keeps every case it started."""

    def __init__(self, *arguments, **options):
        super().__init__(*arguments, **options)
        self.cases = []

    def startTest(self, test):
        super().startTest(test)
        self.cases.append(test.id())


def case_of(test):
    """A subtest's case, the case of any other."""
    return getattr(test, "test_case", test).id()


def main():
    runner = unittest.TextTestRunner(verbosity=2, resultclass=_Result)
    result = unittest.main(testRunner=runner, exit=False).result
    why = skips_fail()
    for test, reason in result.skipped:
        print(f"skipped: {test.id()}: {reason}", file=sys.stderr)
    if why and result.skipped:
        print(f"failed: {len(result.skipped)} skipped, and a skip is a failure here ({why}): "
              "every test runs on the machine the README names", file=sys.stderr)
    # Failures in a class's or module's set-up are cases of their own; a
    # case whose subtests fail counts once.
    failed = {case_of(test) for test, _ in result.failures + result.errors}
    skipped = {test.id(): reason for test, reason in result.skipped}
    results = []
    for case in dict.fromkeys(result.cases + sorted(failed)):
        if case in skipped:
            results.append(("failed", case, f"skipped ({why}): {skipped[case]}") if why
                           else ("skipped", case, skipped[case]))
        else:
            results.append(("failed" if case in failed else "passed", case, ""))
    record(results)
    if not result.wasSuccessful() or (why and result.skipped):
        sys.exit(1)
    sys.exit(SKIPPED if result.testsRun and len(result.skipped) == result.testsRun else 0)
