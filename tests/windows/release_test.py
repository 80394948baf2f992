"""The Windows release as a user and a distributor get it: the zip with the
.exe and its licences, the corresponding-source archive, their digests, and
the patched libraries they were built from."""

import hashlib
import os
import re
import tarfile
import unittest
import zipfile
from pathlib import Path

VERSION = os.environ["ORVANE_VERSION"]
RELEASE = Path(os.environ["ORVANE_RELEASE_DIRECTORY"])
PREFIX = Path(os.environ["ORVANE_WINDOWS_PREFIX"])
SOURCE = Path(os.environ["ORVANE_SOURCE_DIRECTORY"])
NAME = f"orvane-{VERSION}-windows-x64"


def sha256(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def debian_series(package: str) -> list[str]:
    """The patch series of a Debian source package, as its .debian tarball has it."""
    [tarball] = (PREFIX / "sources").glob(f"{package}_*.debian.tar.*")
    with tarfile.open(tarball) as debian:
        series = debian.extractfile("debian/patches/series").read().decode()
    return [line.split()[0] for line in (re.sub(r"#.*", "", raw) for raw in series.splitlines())
            if line.strip()]


class BinaryArchiveTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(RELEASE / f"{NAME}.zip") as archive:
            cls.files = {info.filename: archive.read(info) for info in archive.infolist()
                         if not info.is_dir()}

    def member(self, name):
        return self.files[f"{NAME}/{name}"]

    def test_holds_the_shipped_exe_and_its_licences_and_nothing_else(self):
        self.assertEqual(sorted(self.files), sorted(f"{NAME}/{name}" for name in (
            "orvane.exe", "LICENSE", "THIRD-PARTY-NOTICES.txt", "COPYING.LGPL-3.txt",
            "COPYING.GPL-3.txt", "README.txt")))
        self.assertEqual(self.member("orvane.exe"), (RELEASE / "orvane.exe").read_bytes())
        self.assertEqual(self.member("LICENSE"), (SOURCE / "LICENSE").read_bytes())
        self.assertIn(b"GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 3",
                      self.member("COPYING.LGPL-3.txt"))
        self.assertIn(b"GNU GENERAL PUBLIC LICENSE\n                       Version 3",
                      self.member("COPYING.GPL-3.txt"))

    def test_notices_name_what_was_compiled_in_and_not_what_was_left_out(self):
        notices = self.member("THIRD-PARTY-NOTICES.txt").decode()
        headings = re.findall(r"^=+\n(.+)\n=+$", notices, re.MULTILINE)
        for part in ("Qt 6", "PortAudio", "MinGW-w64 runtime and winpthreads"):
            with self.subTest(part=part):
                self.assertTrue(any(heading.startswith(part) for heading in headings), headings)
        bundled = {re.search(r"\(in Qt: (.+)\)$", heading).group(1)
                   for heading in headings if "(in Qt: " in heading}
        for part in ("harfbuzz-ng", "pcre2", "libpng", "zlib", "double-conversion", "tinycbor"):
            with self.subTest(compiled=part):
                self.assertIn(f"src/3rdparty/{part}", bundled)
        # Built with these features off: their bundled sources were never compiled.
        for part in ("freetype", "libjpeg", "md4c", "VulkanMemoryAllocator", "xcb"):
            with self.subTest(left_out=part):
                self.assertNotIn(f"src/3rdparty/{part}", bundled)
        self.assertIn(f"{NAME}-sources.tar.xz", notices)
        self.assertIn("Permission is hereby granted", notices)  # a licence text, in full

    def test_readme_speaks_japanese_and_english_of_the_console_smartscreen_and_source(self):
        readme = self.member("README.txt").decode("utf-8")
        for text in (VERSION, "マイク", "コンソール", "SmartScreen", "console", "Run anyway",
                     f"{NAME}-sources.tar.xz", "Windows 10", "SHA256SUMS"):
            with self.subTest(text=text):
                self.assertIn(text, readme)

    def test_digests_match_the_published_files(self):
        listed = dict(reversed(line.split("  ", 1)) for line in
                      (RELEASE / "SHA256SUMS").read_text().splitlines())
        self.assertEqual(set(listed), {f"{NAME}.zip", f"{NAME}-sources.tar.xz", "orvane.exe"})
        for name, digest in listed.items():
            with self.subTest(name=name):
                self.assertEqual(sha256((RELEASE / name).read_bytes()), digest)


class SourceArchiveTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tarfile.open(RELEASE / f"{NAME}-sources.tar.xz") as archive:
            cls.files = {member.name.removeprefix(f"{NAME}-sources/"):
                         archive.extractfile(member).read()
                         for member in archive.getmembers() if member.isfile()}

    def test_debian_source_packages_are_whole_as_their_dsc_lists_them(self):
        for package in ("qt6-base", "portaudio19"):
            with self.subTest(package=package):
                [dsc] = [name for name in self.files
                         if re.fullmatch(rf"debian/{package}_[^/]+\.dsc", name)]
                text = self.files[dsc].decode()
                listed = re.search(r"^Checksums-Sha256:\n((?: .+\n)+)", text, re.MULTILINE)
                files = [line.split() for line in listed.group(1).splitlines()]
                self.assertEqual(len(files), 2)  # the .orig and the .debian tarball
                for digest, _size, name in files:
                    self.assertEqual(sha256(self.files[f"debian/{name}"]), digest, name)

    def test_carries_the_recipe_our_patches_and_what_was_applied(self):
        recipe = [Path("scripts/build-windows.sh"), Path("scripts/windows/build-libraries.sh"),
                  Path("cmake/mingw-w64-x86_64.cmake"), Path("cmake/mingw-w64-hardening.cmake"),
                  Path("LICENSE"),
                  *Path("scripts/windows").glob("*.patch")]
        for path in recipe:
            with self.subTest(path=path):
                self.assertEqual(self.files[f"orvane/{path}"], (SOURCE / path).read_bytes())
        for part in ("qt", "portaudio"):
            self.assertEqual(self.files[f"{part}-patches-applied.txt"],
                             (PREFIX / part / "share/orvane/patches.txt").read_bytes())
        self.assertIn(b"dpkg-source -x", self.files["README.txt"])


class PatchedLibrariesTest(unittest.TestCase):
    def test_every_debian_patch_of_the_series_is_applied_or_left_out_with_a_reason(self):
        for part, package, ours in (("qt", "qt6-base", "qtbase-"),
                                    ("portaudio", "portaudio19", "portaudio-")):
            with self.subTest(part=part):
                record = (PREFIX / part / "share/orvane/patches.txt").read_text().splitlines()
                debian = [line for line in record if "debian/" in line]
                self.assertEqual([re.search(r"debian/(\S+?):?(?:\s|$)", line).group(1)
                                  for line in debian], debian_series(package))
                for line in debian:
                    self.assertRegex(line, r"^(applied debian/\S+|left out debian/\S+: .+)$")
                self.assertEqual(sorted(line for line in record if "orvane/" in line),
                                 sorted(f"applied orvane/{patch.name}" for patch in
                                        (SOURCE / "scripts/windows").glob(f"{ours}*.patch")))

    def test_the_qt_linked_carries_the_fix_for_cve_2023_32763(self):
        # The text layout's QFixed arithmetic checks for overflow.
        [header] = (PREFIX / "qt/include/QtGui").glob("*/QtGui/private/qfixed_p.h")
        self.assertIn("qAddOverflow(QFixed", header.read_text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
