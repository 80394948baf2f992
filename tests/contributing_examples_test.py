"""Each ctest command that CONTRIBUTING.md gives to select tests selects at
least one: a pattern that matches nothing (ctest's -R is case-sensitive)
would pass on no test at all."""

import os
import re
import shlex
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "support"))
import outcome  # noqa: E402

SOURCE = Path(os.environ["ORVANE_SOURCE_DIRECTORY"])
SELECTS = ("-R", "-L", "-E", "-LE")


def examples():
    for line in (SOURCE / "CONTRIBUTING.md").read_text().splitlines():
        if not line.strip().startswith("ctest --preset"):
            continue
        command = shlex.split(line.split("#")[0])
        if command[:2] == ["ctest", "--preset"] and any(a in SELECTS for a in command):
            yield command



class ContributingExamplesTest(unittest.TestCase):
    def test_every_selecting_example_selects_a_test(self):
        commands = list(examples())
        self.assertTrue(commands, "no selecting ctest example found")
        ran = 0
        for command in commands:
            preset = command[2]
            with self.subTest(" ".join(command)):
                if not (SOURCE / "build" / preset / "CTestTestfile.cmake").exists():
                    continue  # that preset is not built here
                listing = subprocess.run(command + ["-N"], cwd=SOURCE, capture_output=True,
                                         text=True, timeout=120)
                self.assertEqual(listing.returncode, 0, listing.stderr)
                total = re.search(r"Total Tests: (\d+)", listing.stdout)
                self.assertTrue(total and int(total[1]) > 0, listing.stdout)
                ran += 1
        if not ran:
            self.skipTest("none of the presets named is built")


if __name__ == "__main__":
    outcome.main()
