"""The release is the same bytes whoever builds it: this suite's build against
a second build of the same tree from a clone at another path, under another
umask, time zone and locale, minutes later, with the same library cache.
Also: no build path is inside what ships, the .exe carries no time, and
the sources archive the commit's."""

import os
import shutil
import subprocess
import tarfile
import tempfile
import unittest
from pathlib import Path

import pefile

from reproducibility import differences

VERSION = os.environ["ORVANE_VERSION"]
RELEASE = Path(os.environ["ORVANE_RELEASE_DIRECTORY"])
SOURCE = Path(os.environ["ORVANE_SOURCE_DIRECTORY"])
PREFIX = Path(os.environ["ORVANE_WINDOWS_PREFIX"])
NAME = f"orvane-{VERSION}-windows-x64"
WINDOWS_FILES = ["orvane.exe", f"{NAME}.zip", f"{NAME}-sources.tar.xz", "SHA256SUMS"]
PACKAGE = f"orvane_{VERSION}_amd64.deb"


def git(*arguments, cwd=SOURCE) -> str:
    return subprocess.run(["git", *arguments], cwd=cwd, check=True, capture_output=True,
                          text=True).stdout.strip()


def clone_of_the_tree(destination: Path):
    """A clone at the same commit carrying the tree's uncommitted changes too,
    so that it holds what the suite built."""
    subprocess.run(["git", "clone", "--quiet", "--no-checkout", str(SOURCE), str(destination)],
                   check=True)
    git("checkout", "--quiet", "--detach", git("rev-parse", "HEAD"), cwd=destination)
    listed = git("ls-files", "-z", "--cached", "--others", "--exclude-standard").split("\0")
    for name in filter(None, listed):
        if (SOURCE / name).is_file():
            (destination / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(SOURCE / name, destination / name)
            shutil.copymode(SOURCE / name, destination / name)
    for name in git("ls-files", "--deleted").splitlines():
        (destination / name).unlink(missing_ok=True)


# Two words that ja_JP.UTF-8 sorts the other way round from their bytes' order.
COLLATED = ["\uff71", "\u00e9"]  # halfwidth katakana A, e with acute
# What a shell sees of its environment, written to the file "$0" before it
# runs the script "$1" in its place: umask, time zone, the two words as
# `sort` orders them, and what `locale` says against the locale's settings.
PROBE = ('{ umask; date +%Z; printf "%s\\n" ' + " ".join(COLLATED) +
         ' | sort | paste -sd " "; locale 2>&1 >/dev/null; } >"$0"; exec bash "$1"')


def other_environment(scratch: Path) -> dict:
    """Another umask (set in the child), time zone and locale than this one's."""
    environment = dict(os.environ)
    environment["TZ"] = "UTC" if os.environ.get("TZ") == "Asia/Tokyo" else "Asia/Tokyo"
    # A locale whose collation is not the bytes' order, compiled for this run:
    # without it the second build would run in this one's, which would then
    # go untested.
    locales = scratch / "locales"
    locales.mkdir()
    made = subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8",
                           str(locales / "ja_JP.UTF-8")], capture_output=True, text=True)
    if made.returncode not in (0, 1):  # 1: warnings only
        raise AssertionError(f"the other locale, ja_JP.UTF-8, could not be made (localedef "
                             f"exit status {made.returncode}): {made.stderr.strip()}")
    environment.update(LOCPATH=str(locales), LC_ALL="ja_JP.UTF-8", LANG="ja_JP.UTF-8")
    return environment


def assert_ran_elsewhere(probe: Path, environment: dict, umask: int):
    """That the shell which ran a build saw the other umask, time zone and
    locale: the locale loaded, and its collation in force."""
    umask_seen, zone, collated, *complaints = probe.read_text(encoding="utf-8").splitlines()
    expected_zone = "JST" if environment["TZ"] == "Asia/Tokyo" else "UTC"
    seen = (int(umask_seen, 8), zone, collated.split(), complaints)
    if seen != (umask, expected_zone, COLLATED, []):
        raise AssertionError(f"the second build did not run in the other environment: umask "
                             f"{umask_seen}, time zone {zone}, {' '.join(COLLATED)} sorted as "
                             f"{collated!r}, locale said {complaints} (wanted umask {umask:04o}, "
                             f"{expected_zone}, {environment['LC_ALL']})")


def other_umask() -> int:
    current = os.umask(0)
    os.umask(current)
    return 0o077 if current == 0o022 else 0o022


def run_script(tree: Path, script: str, environment=None, umask=None, probe=None):
    """Runs the script; with `probe`, a file, through a shell that first
    writes there what it sees of its environment (PROBE)."""
    command = ["bash", "-c", PROBE, str(probe), script] if probe else ["bash", script]
    result = subprocess.run(command, cwd=tree, env=environment, capture_output=True,
                            text=True, preexec_fn=umask and (lambda: os.umask(umask)))
    if result.returncode != 0:
        raise AssertionError(f"{script} in {tree} failed:\n{result.stdout[-3000:]}"
                             f"\n{result.stderr[-3000:]}")


class ReproducibleReleaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="orvane-reproducible-"))
        # A name that nothing else holds, to look for in what ships.
        cls.other = cls.scratch / f"elsewhere-{cls.scratch.name.rsplit('-', 1)[1]}"
        clone_of_the_tree(cls.other)
        environment, umask = other_environment(cls.scratch), other_umask()
        for script in ("scripts/build-windows.sh", "scripts/build-package.sh"):
            probe = cls.scratch / f"environment-of-{Path(script).stem}"
            run_script(cls.other, script, environment, umask, probe)
            assert_ran_elsewhere(probe, environment, umask)
        # This tree's package, brought up to date as a release is built.
        run_script(SOURCE, "scripts/build-package.sh")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def test_every_artefact_is_the_same_bytes(self):
        report = differences(RELEASE, self.other / "build/windows", WINDOWS_FILES)
        report += differences(SOURCE / "build/release", self.other / "build/release", [PACKAGE])
        self.assertEqual(report, "", "the two builds differ:\n" + report)

    def shipped(self) -> dict:
        package = self.other / "build/release" / PACKAGE
        return {"orvane.exe": (self.other / "build/windows/orvane.exe").read_bytes(),
                PACKAGE: b"".join(subprocess.run(["dpkg-deb", option, str(package)],
                                                 capture_output=True, check=True).stdout
                                  for option in ("--fsys-tarfile", "--ctrl-tarfile"))}

    def assert_nowhere_inside(self, paths):
        for (name, data), path in ((item, path) for item in self.shipped().items()
                                   for path in paths):
            for encoding in ("utf-8", "utf-16-le"):
                with self.subTest(file=name, path=path, encoding=encoding):
                    self.assertFalse(path.encode(encoding) in data, f"{path} is in {name}")

    def test_no_build_or_source_path_is_inside_the_exe_or_the_package(self):
        self.assert_nowhere_inside([self.other.name, str(SOURCE)])

    # Where the library cache lies (another HOME, another XDG_CACHE_HOME)
    # must not change the .exe: Qt's install prefix and its __FILE__s.
    def test_the_library_cache_path_is_not_inside_the_exe(self):
        self.assert_nowhere_inside([str(PREFIX.parent), os.environ["HOME"] + "/"])

    def test_the_exe_carries_no_time_and_the_sources_archive_the_commits(self):
        # An incremental build relinks only what changed, so a time written
        # into the .exe would be the first build's.
        exe = pefile.PE(str(RELEASE / "orvane.exe"), fast_load=True)
        exe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
        self.assertEqual(exe.FILE_HEADER.TimeDateStamp, 0)
        self.assertEqual(exe.DIRECTORY_ENTRY_EXPORT.struct.TimeDateStamp, 0)
        date = int(git("log", "-1", "--format=%ct"))
        with tarfile.open(RELEASE / f"{NAME}-sources.tar.xz") as archive:
            def text(member):
                return archive.extractfile(f"{NAME}-sources/orvane/{member}").read().decode()
            info = dict(line.split(": ", 1) for line in text("source-info.txt").splitlines())
            self.assertEqual(info["commit"], git("rev-parse", "HEAD"))
            self.assertEqual(info["date"].split()[0], str(date))
            listed = git("ls-files", "-z", "--cached", "--others", "--exclude-standard")
            self.assertEqual(text("source-files.txt").splitlines(),
                             sorted(name for name in listed.split("\0")
                                    if name and (SOURCE / name).is_file()))
            tools = dict(line.split(" ", 1) for line in text("tool-versions.txt").splitlines())
            for tool in ("g++-mingw-w64-x86-64-posix", "binutils-mingw-w64-x86-64",
                         "mingw-w64-x86-64-dev", "qt6-base-dev-tools", "cmake", "ninja-build",
                         "zip", "xz-utils"):
                with self.subTest(tool=tool):
                    self.assertRegex(tools[tool], r"^\d\S*$")
            self.assertTrue(all(member.mtime == date and member.uid == 0 for member in
                                archive.getmembers()))

    def test_qt_embeds_its_resources_at_its_own_sources_time(self):
        # rcc writes a time for every file it embeds; a cache filled at one
        # commit must link the same .exe as one filled at another.
        [tarball] = (PREFIX / "sources").glob("qt6-base_*.debian.tar.*")
        changelog = subprocess.run(["tar", "-xOf", str(tarball), "debian/changelog"],
                                   capture_output=True, check=True).stdout
        qt_time = int(subprocess.run(["dpkg-parsechangelog", "-l", "-", "-STimestamp"],
                                     input=changelog, capture_output=True, check=True).stdout)
        objects = sorted((PREFIX / "qt/lib").glob("objects-*/*/.rcc/qrc_*.obj"))
        self.assertTrue(objects, "no resource objects in Qt's libraries")
        for path in objects:
            with self.subTest(resource=path.name):
                self.assertIn((qt_time * 1000).to_bytes(8, "big"), path.read_bytes())


if __name__ == "__main__":
    unittest.main(verbosity=2)
