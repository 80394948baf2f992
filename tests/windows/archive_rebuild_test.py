"""The sources archive rebuilds the release by itself: unpacked where no git
checkout is, with no git to call, the command its README.txt gives builds
the same .exe, zip, sources archive and SHA256SUMS, byte for byte; and it
says so when a tool's version is not the one the release was built with."""

import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402

from reproducibility import differences  # noqa: E402

VERSION = os.environ["ORVANE_VERSION"]
RELEASE = Path(os.environ["ORVANE_RELEASE_DIRECTORY"])
NAME = f"orvane-{VERSION}-windows-x64"
WINDOWS_FILES = ["orvane.exe", f"{NAME}.zip", f"{NAME}-sources.tar.xz", "SHA256SUMS"]
# A version no Debian package has, written over the release's record of zip.
OTHER_ZIP = "zip 0~not-the-release's"


class ArchiveRebuildTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="orvane-unpacked-")
        scratch = Path(cls.scratch.name)
        subprocess.run(["tar", "-C", str(scratch), "-xf", str(RELEASE / f"{NAME}-sources.tar.xz")],
                       check=True)
        cls.top = scratch / f"{NAME}-sources"
        tools = cls.top / "orvane/tool-versions.txt"
        tools.write_text(re.sub(r"^zip .*$", OTHER_ZIP, tools.read_text(), flags=re.MULTILINE))
        # A git that only records that it was called.
        (scratch / "bin").mkdir()
        (scratch / "bin/git").write_text(f"#!/bin/sh\necho \"$*\" >>{scratch}/git-called\nexit 1\n")
        (scratch / "bin/git").chmod(0o755)
        cls.git_called = scratch / "git-called"
        readme = (cls.top / "README.txt").read_text()
        cls.command = re.search(r"^ +(bash orvane/scripts/.+)$", readme, re.MULTILINE).group(1)
        environment = dict(os.environ, PATH=f"{scratch}/bin:{os.environ['PATH']}")
        cls.result = subprocess.run(["bash", "-c", cls.command], cwd=cls.top, env=environment,
                                    capture_output=True, text=True)
        # What the rebuild took: with an empty library cache, Qt's build too.
        for line in cls.result.stdout.splitlines():
            if line.startswith("libraries ready in "):
                print(f"rebuild from the unpacked archive: {line}", flush=True)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_readme_command_rebuilds_every_file_byte_for_byte_without_git(self):
        self.assertEqual(self.result.returncode, 0, f"{self.command}:\n"
                         f"{self.result.stdout[-3000:]}\n{self.result.stderr[-3000:]}")
        self.assertFalse(self.git_called.exists(), "git was called")
        report = differences(RELEASE, self.top / "orvane/build/windows", WINDOWS_FILES)
        self.assertEqual(report, "", "the rebuild differs from the release:\n" + report)

    def test_rebuild_names_the_tools_whose_versions_differ(self):
        zip_here = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "zip"],
                                  capture_output=True, text=True, check=True).stdout
        self.assertIn(f"release: {OTHER_ZIP}\n  here: zip {zip_here}\n", self.result.stderr)
        self.assertNotIn("release: xz-utils", self.result.stderr)


if __name__ == "__main__":
    outcome.main()
