"""The tests of every step of scripts/test.sh, counted from what their runners
wrote, and every test that did not pass or was skipped, named with why.

    python3 scripts/count-tests.py LOGS

LOGS is scripts/test.sh's folder of step logs: STEP.status holds a step's
verdict, STEP.xml ctest's JUnit report of its tests (--output-junit), and
STEP.results the cases of Python test scripts run outside ctest, a line
each (tests/support/outcome.py). Prints a line for each skipped test, and
for each failed one, and last the count, `N passed, N failed, N skipped`;
writes the three numbers to LOGS/counts.

A ctest test is one test, whatever it runs (a Python script of several
cases, a fuzz target); a case of a script outside ctest is one. A step
that failed with no results of its own (a build, a runner that broke
before it reported) counts as one failed test, and a step that did not run
because one it needs failed, as one skipped, so that the count never hides
them.
"""

import re
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

# How ctest reports a test it skipped on the test's own word; any other
# test it did not run (its executable missing, a fixture failed) it counts
# as failed.
SKIPPED_BY_THE_TEST = ("SKIP_RETURN_CODE", "SKIP_REGULAR_EXPRESSION")
# A skipped case's line on a script's stderr (tests/support/outcome.py).
SKIPPED_CASE = re.compile(r"^skipped: (.+?): (.*)$", re.MULTILINE)
# And why a script failed: its own account (tests/support/outcome.py), or
# the cases unittest names as failed.
FAILED_WHY = re.compile(r"^(?:failed: (.*)|(?:FAIL|ERROR): (\S+ \(\S+\)))$", re.MULTILINE)


def one_line(text):
    return " ".join(text.split())


def junit(path):
    """(status, test, reason) of each test in a ctest JUnit report, and the
    skipped cases inside the tests that ran: (test, case, reason)."""
    tests, inside = [], []
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        name, status = case.get("name"), case.get("status")
        output = case.findtext("system-out") or ""
        cases = SKIPPED_CASE.findall(output)
        skipped = case.find("skipped")
        if status == "run":
            tests.append(("passed", name, ""))
            inside += [(name, test, reason) for test, reason in cases]
        elif status == "disabled":
            tests.append(("skipped", name, "disabled in ctest"))
        elif status == "notrun" and skipped is not None and \
                skipped.get("message", "").startswith(SKIPPED_BY_THE_TEST):
            reasons = "; ".join(f"{test}: {reason}" for test, reason in cases)
            tests.append(("skipped", name, reasons or skipped.get("message")))
        else:
            message = (case.find("failure") if case.find("failure") is not None else skipped)
            why = "; ".join(own or case for own, case in FAILED_WHY.findall(output)) or (
                message.get("message", "") if message is not None else "")
            tests.append(("failed", name, one_line(why)))
    return tests, inside


def results(path):
    tests = []
    for line in path.read_text(encoding="utf-8").splitlines():
        status, test, reason = (line.split("\t") + ["", ""])[:3]
        tests.append((status, test, reason))
    return tests


def main():
    logs = Path(sys.argv[1])
    steps = sorted(path.stem for path in logs.glob("*.status"))
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    lines = []
    for step in steps:
        verdict = (logs / f"{step}.status").read_text().strip()
        tests, inside = [], []
        if (logs / f"{step}.xml").exists():
            tests, inside = junit(logs / f"{step}.xml")
        if (logs / f"{step}.results").exists():
            tests += results(logs / f"{step}.results")
        if not tests and verdict == "FAILED":
            tests = [("failed", "(the step itself)", "it failed before any test reported; "
                      f"see {logs}/{step}.log")]
        elif not tests and verdict == "skipped":
            tests = [("skipped", "(the whole step)", "a step it needs did not pass")]
        for status, test, reason in tests:
            counts[status] += 1
            if status != "passed":
                lines.append(f"    {status}: {step}: {test}" + (f": {reason}" if reason else ""))
        lines += [f"    skipped inside a passing test: {step}: {test}: {case}: {reason}"
                  for test, case, reason in inside]
    print("\n".join(lines + [f"{counts['passed']} passed, {counts['failed']} failed, "
                             f"{counts['skipped']} skipped"]))
    (logs / "counts").write_text(f"{counts['passed']} {counts['failed']} {counts['skipped']}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
