"""scripts/debian-changelog.py: CHANGELOG.md's releases as Debian's changelog,
and the changelogs it refuses rather than guesses at."""

import importlib.util
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402

SCRIPT = Path(__file__).resolve().parents[2] / "scripts/debian-changelog.py"
MAINTAINER = "orvane developers <dev@orvane.invalid>"


def load_script():
    spec = importlib.util.spec_from_file_location("debian_changelog", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


script = load_script()
LONG = "a " * 60  # two wrapped lines
CHANGELOG = textwrap.dedent(f"""\
    # Changelog

    What each version brought.

    ## [Unreleased]

    ### Fixed

    - Not yet released.

    ## [0.2.0] - 2027-01-04

    ### Fixed

    - A fix, with `code`
      on two lines.

    ### Added

    - {LONG}

    ## [0.1.0] - 2026-12-17

    ### Added

    - The first release.

    [0.1.0]: https://orvane.invalid/releases/0.1.0
    """)


def parsed(text):
    with tempfile.NamedTemporaryFile("w", suffix=".changelog") as changelog:
        changelog.write(text)
        changelog.flush()
        return subprocess.run(["dpkg-parsechangelog", "-l", changelog.name, "--all",
                               "--format", "rfc822"], capture_output=True, text=True,
                              check=True).stdout


class DebianChangelogTest(unittest.TestCase):
    def test_releases_become_entries_newest_first_in_dpkgs_reading(self):
        text = script.debian_changelog(CHANGELOG, "orvane", "0.2.0", MAINTAINER)
        self.assertNotIn("Not yet released", text)
        self.assertTrue(all(len(line) <= 80 for line in text.splitlines()))
        entries = parsed(text).split("\n\n")
        self.assertEqual([line for entry in entries for line in entry.splitlines()
                          if line.startswith(("Version:", "Date:", "Maintainer:"))],
                         ["Version: 0.2.0", "Maintainer: " + MAINTAINER,
                          "Date: Mon, 04 Jan 2027 00:00:00 +0000",
                          "Version: 0.1.0", "Maintainer: " + MAINTAINER,
                          "Date: Thu, 17 Dec 2026 00:00:00 +0000"])
        newest = " ".join(entries[0].split())
        for words in ("* Fixed: - A fix, with code on two lines.",
                      "* Added: - " + " ".join(LONG.split())):
            with self.subTest(words=words[:20]):
                self.assertIn(words, newest)

    def test_a_changelog_that_does_not_fit_is_refused_with_the_reason(self):
        released = CHANGELOG.split("## [0.2.0]")[0]
        cases = [
            ("the version is not the latest release", CHANGELOG, "0.3.0",
             "the latest release is 0.2.0, not the package's version 0.3.0"),
            ("no release", released, "0.2.0", "no release in the changelog"),
            ("a release without changes", released + "## [0.2.0] - 2027-01-04\n", "0.2.0",
             "release 0.2.0 lists no change"),
            ("a heading that is no release", CHANGELOG.replace("## [0.1.0] - 2026-12-17",
                                                               "## 0.1.0"), "0.2.0",
             "line 22: not a release heading: ## 0.1.0"),
            ("a nested list", CHANGELOG.replace("- The first release.",
                                                "- The first release.\n    - nested"),
             "0.2.0", "line 27: not a line of a release's list:     - nested"),
            ("an item before its kind", CHANGELOG.replace("### Added\n\n- The first",
                                                          "- The first"),
             "0.2.0", "line 24: not a line of a release's list: - The first release."),
        ]
        for what, markdown, version, reason in cases:
            with self.subTest(what):
                with self.assertRaises(script.ChangelogError) as refusal:
                    script.debian_changelog(markdown, "orvane", version, MAINTAINER)
                self.assertEqual(str(refusal.exception), reason)

    def test_the_command_writes_the_file_or_exits_with_the_reason_and_no_file(self):
        with tempfile.TemporaryDirectory() as folder:
            source, output = Path(folder) / "CHANGELOG.md", Path(folder) / "changelog"
            source.write_text(CHANGELOG)
            command = [sys.executable, str(SCRIPT), str(source), "orvane"]
            written = subprocess.run(command + ["0.2.0", MAINTAINER, str(output)],
                                     capture_output=True, text=True)
            self.assertEqual((written.returncode, written.stderr), (0, ""))
            self.assertTrue(output.read_text().startswith("orvane (0.2.0) unstable;"))
            output.unlink()
            refused = subprocess.run(command + ["0.3.0", MAINTAINER, str(output)],
                                     capture_output=True, text=True)
            self.assertEqual(refused.returncode, 1)
            self.assertIn(f"{source}: the latest release is 0.2.0", refused.stderr)
            self.assertFalse(output.exists())


if __name__ == "__main__":
    outcome.main()
