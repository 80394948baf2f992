"""The package: files in their places, lintian's and hardening-check's
verdicts, its changelog, its stripped and hardened program, and
/usr/bin/orvane installed and started from /."""

import functools
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from email.utils import parsedate_to_datetime
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
from xprogram import Program, XServer, file_pcm  # noqa: E402

STAGED = Path(os.environ["ORVANE_STAGED_INSTALL"])  # cmake --install into a folder
PACKAGE = Path(os.environ["ORVANE_PACKAGE"])  # the .deb
RELEASE_TREE = PACKAGE.resolve().parent  # the build that made it
VERSION = os.environ["ORVANE_VERSION"]
ROOT = Path(__file__).resolve().parents[2]
NOBODY = 65534  # and nogroup


@functools.cache
def unpacked() -> Path:
    """The package's files, unpacked once into a folder of the run."""
    folder = tempfile.TemporaryDirectory(prefix="orvane-package-")
    unittest.addModuleCleanup(folder.cleanup)
    subprocess.run(["dpkg-deb", "-x", str(PACKAGE), folder.name], check=True)
    return Path(folder.name)


def run(*command, **options) -> str:
    return subprocess.run(command, capture_output=True, text=True, check=True,
                          **options).stdout


class InstallTest(unittest.TestCase):
    def test_install_lays_out_the_program_the_desktop_entry_and_the_icons(self):
        self.assertTrue(os.access(STAGED / "bin/orvane", os.X_OK))
        entry = STAGED / "share/applications/orvane.desktop"
        subprocess.run(["desktop-file-validate", str(entry)], check=True)
        text = entry.read_text()
        self.assertIn("Name=orvane\n", text)
        self.assertIn("Categories=AudioVideo;Audio;\n", text)
        for size in (16, 32, 48, 64, 128, 256):
            png = STAGED / f"share/icons/hicolor/{size}x{size}/apps/orvane.png"
            self.assertEqual(png.read_bytes()[:8], b"\x89PNG\r\n\x1a\n", png)


    def test_metainfo_is_valid_names_the_desktop_file_and_the_version_released(self):
        metainfo = STAGED / "share/metainfo/orvane.metainfo.xml"
        # The id is the desktop file's and Wayland's app_id, "orvane", not a
        # reverse domain name; AppStream only advises one.
        subprocess.run(["appstreamcli", "validate", "--no-net",
                        "--override=cid-desktopapp-is-not-rdns=info", str(metainfo)], check=True)
        root = ElementTree.parse(metainfo).getroot()
        self.assertEqual(root.findtext("id"), "orvane")
        self.assertEqual(root.findtext("launchable[@type='desktop-id']"), "orvane.desktop")
        self.assertTrue((STAGED / "share/applications/orvane.desktop").is_file())
        self.assertEqual(root.find("releases/release").get("version"), VERSION)

    def test_package_recommends_qt_wayland_and_carries_the_metadata(self):
        def field(name):
            return subprocess.run(["dpkg-deb", "-f", str(PACKAGE), name], capture_output=True,
                                  text=True, check=True).stdout.strip()
        self.assertEqual(field("Recommends"), "qt6-wayland")
        self.assertEqual(field("Version"), VERSION)
        # CMake joins a list's strings with ";", which would start a line.
        _, *extended = field("Description").split("\n")
        self.assertTrue(extended, "no extended description")
        for line in extended:
            self.assertRegex(line, r"^ \w", "an extended description line")
        contents = subprocess.run(["dpkg-deb", "-c", str(PACKAGE)], capture_output=True,
                                  text=True, check=True).stdout
        for path in ("./usr/share/metainfo/orvane.metainfo.xml",
                     "./usr/share/doc/orvane/copyright", "./usr/share/doc/orvane/changelog.gz",
                     "./usr/share/man/man1/orvane.1.gz"):
            self.assertIn(path, contents)

    def test_copyright_file_is_machine_readable_and_carries_the_licence(self):
        text = (STAGED / "share/doc/orvane/copyright").read_text()
        header, files = [dict(fields(paragraph)) for paragraph in text.split("\n\n")]
        self.assertTrue(header["Format"].startswith("https://www.debian.org/doc/packaging-manuals/"
                                                    "copyright-format/1.0"))
        self.assertEqual(header["Upstream-Name"], "orvane")
        self.assertEqual(files["Files"], "*")
        licence, body = files["License"].split("\n", 1)
        self.assertEqual(licence, "MIT")
        licence_file = (Path(__file__).resolve().parents[2] / "LICENSE").read_text()
        self.assertIn(body.strip(), licence_file)
        self.assertTrue(body.startswith("Permission is hereby granted"))


def fields(paragraph):
    """A deb822 paragraph's fields; continuation lines joined, " ." read as empty."""
    name = None
    values = {}
    for line in paragraph.strip("\n").split("\n"):
        if line.startswith(" "):
            values[name] += "\n" + ("" if line == " ." else line[1:])
        else:
            name, value = line.split(":", 1)
            values[name] = value.strip()
    return values.items()


class LintianTest(unittest.TestCase):
    def test_lintian_as_an_ordinary_user_finds_nothing_down_to_pedantic(self):
        # lintian asks not to be run as root. The package overrides no tag.
        folder = Path(tempfile.mkdtemp(prefix="orvane-lintian-"))
        self.addCleanup(shutil.rmtree, folder)
        package = folder / PACKAGE.name
        shutil.copyfile(PACKAGE, package)
        command = ["lintian", "--display-info", "--pedantic", str(package)]
        if os.geteuid() == 0:
            for path in (folder, package):
                os.chown(path, NOBODY, NOBODY)
            command = ["runuser", "-u", "nobody", "--", "env", f"HOME={folder}", *command]
        result = subprocess.run(command, capture_output=True, text=True, cwd=folder)
        self.assertEqual((result.stdout, result.returncode), ("", 0), result.stderr)


class ChangelogTest(unittest.TestCase):
    def test_changelog_has_every_release_of_changelog_md_newest_first(self):
        changelog = unpacked() / "usr/share/doc/orvane/changelog.gz"
        entries = [dict(fields(paragraph)) for paragraph in run(
            "dpkg-parsechangelog", "-l", str(changelog), "--all", "--format", "rfc822",
            env={**os.environ, "LC_ALL": "C.UTF-8"}).strip().split("\n\n")]
        markdown = (ROOT / "CHANGELOG.md").read_text()
        released = re.findall(r"^## \[([^]\n]+)\] - (\d{4}-\d{2}-\d{2})\n(.*?)(?=^## |\Z)",
                              markdown, re.M | re.S)
        self.assertEqual([entry["Version"] for entry in entries],
                         [version for version, _, _ in released])
        self.assertEqual(entries[0]["Version"], VERSION)
        for entry, (version, date, section) in zip(entries, released):
            with self.subTest(version=version):
                self.assertEqual(parsedate_to_datetime(entry["Date"]).date().isoformat(), date)
                changes = " ".join(entry["Changes"].split())
                items = re.findall(r"^- (.*?)(?=^- |^#|\Z)", section, re.M | re.S)
                self.assertTrue(items)
                for item in items:
                    self.assertIn(" ".join(item.replace("`", "").split()), changes)


# What hardening-check reports of the packaged program. Two of its verdicts
# rest on what a program does, not on how it was built: fortification on
# calls of glibc's checked functions (__memcpy_chk and the like), which the
# compiler makes only where it knows a buffer's size, and stack clash
# protection on the probing of a stack allocation larger than a page. orvane
# copies only through libstdc++'s built-in memcpy, memmove and memset, into
# heap storage, and allocates no such frame, so those two find nothing to
# judge by; the probe's test shows that the release's own flags give both.
NOTHING_TO_FIND = {
    "Fortify Source functions": "no, only unprotected functions found!",
    "Stack clash protection": "unknown, no -fstack-clash-protection instructions found",
}
PROTECTIONS = ["Position Independent Executable", "Stack protected", "Fortify Source functions",
               "Read-only relocations", "Immediate binding", "Stack clash protection",
               "Control flow integrity"]


def hardening_check(program: Path) -> dict:
    report = subprocess.run(["hardening-check", str(program)], capture_output=True,
                            text=True).stdout
    return dict(line.strip().split(": ", 1) for line in report.splitlines()[1:])


def dpkg_hardening_flags() -> set:
    """What dpkg-buildflags adds for hardening=+all to hardening=-all's flags."""
    def flags(features):
        environment = {**os.environ, "DEB_BUILD_MAINT_OPTIONS": f"hardening={features}"}
        return {flag for name in ("CPPFLAGS", "CXXFLAGS")
                for flag in run("dpkg-buildflags", "--get", name, env=environment).split()}
    return flags("+all") - flags("-all")


class PackagedProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.compiled = [(entry["directory"], shlex.split(entry["command"])) for entry in
                        json.loads((RELEASE_TREE / "compile_commands.json").read_text())]

    def test_packaged_program_is_stripped_but_keeps_its_build_id(self):
        program = unpacked() / "usr/bin/orvane"
        sections = set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", run(
            "readelf", "--wide", "--section-headers", str(program)), re.M))
        self.assertIn(".text", sections)
        self.assertEqual(sections & {".symtab", ".strtab", ".comment", ".debug_info"}, set())
        self.assertRegex(run("readelf", "--notes", str(program)), r"Build ID: [0-9a-f]{40}")

    def test_hardening_check_finds_every_protection_the_program_gives_it_to_find(self):
        report = hardening_check(unpacked() / "usr/bin/orvane")
        self.assertEqual(list(report), PROTECTIONS)
        for protection, verdict in report.items():
            with self.subTest(protection=protection):
                self.assertIn(verdict, ("yes", NOTHING_TO_FIND.get(protection)))

    def test_the_release_flags_fortify_and_probe_a_program_that_gives_them_work(self):
        # main.cpp's own compile command, for a probe that formats into a
        # buffer of known size and allocates on the stack by a size it reads.
        directory, command = next((directory, list(command))
                                  for directory, command in self.compiled
                                  if command[-1].endswith("/app/main.cpp"))
        probe = Path(tempfile.mkdtemp(prefix="orvane-probe-"))
        self.addCleanup(shutil.rmtree, probe)
        output = command.index("-o") + 1
        command[output], command[-1] = str(probe / "probe.o"), str(Path(__file__).parent /
                                                                     "hardening_probe.cpp")
        subprocess.run(command, cwd=directory, check=True)
        subprocess.run([command[0], str(probe / "probe.o"), "-o", str(probe / "probe")],
                       check=True)
        report = hardening_check(probe / "probe")
        for protection in NOTHING_TO_FIND:
            with self.subTest(protection=protection):
                self.assertTrue(report[protection].startswith("yes"), report[protection])

    def test_every_object_has_debians_hardening_and_is_marked_for_shadow_stacks_and_ibt(self):
        # The link keeps the mark that glibc's start files lack (see
        # cmake/hardening.cmake); every object compiled here must carry it.
        debians = dpkg_hardening_flags()
        self.assertTrue(debians, "dpkg-buildflags gave no hardening flags")
        wanted = debians | {"-fstack-clash-protection", "-fcf-protection"}
        for directory, command in self.compiled:
            with self.subTest(source=command[-1]):
                self.assertEqual(wanted - set(command), set())
                object_file = Path(directory) / command[command.index("-o") + 1]
                self.assertIn("x86 feature: IBT, SHSTK",
                              run("readelf", "--notes", str(object_file)))


class InstalledPackageTest(unittest.TestCase):
    def test_installed_program_starts_from_root_with_its_icon_and_closes_with_0(self):
        x = XServer()
        self.addCleanup(x.close)
        data = tempfile.TemporaryDirectory(prefix="orvane-data-")
        self.addCleanup(data.cleanup)
        silence = Path(data.name) / "silence.raw"
        silence.write_bytes(bytes(4096))
        program = Program(x, "/usr/bin/orvane", file_pcm("Line In", silence), cwd="/")
        self.addCleanup(program.close)
        window = program.window()
        self.assertEqual(window.get_wm_name(), "orvane")
        self.assertIsNotNone(program.property(window, "_NET_WM_ICON"))
        program.request_close(window)
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.stderr(), "")


if __name__ == "__main__":
    outcome.main()
