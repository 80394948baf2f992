"""Writes the third-party notices of orvane.exe to standard output: Qt, the
parts bundled in Qt that its build read (from its qt_attribution.json files
and the list of files it read), PortAudio, and the MinGW-w64 runtime with
winpthreads as Debian records them.

usage: third-party-notices.py VERSION QT_PREFIX PORTAUDIO_PREFIX
"""

import json
import re
import sys
import textwrap
from pathlib import Path

MINGW_COPYRIGHT = Path("/usr/share/doc/mingw-w64-x86-64-dev/copyright")
RULE = "=" * 78


def attributions(kept: Path):
    """Each attribution of Qt's tree, with the directory its file lies in."""
    for found in sorted((kept / "attributions").glob("**/qt_attribution.json")):
        data = json.loads(found.read_text(encoding="utf-8"), strict=False)
        for attribution in data if isinstance(data, list) else [data]:
            yield found.parent, found.parent.relative_to(kept / "attributions"), attribution


def was_read(directory: Path, attribution: dict, read: set[str]) -> bool:
    """Whether the build read any file the attribution covers: the files it
    names, its sub-path, or else anything in its directory."""
    names = re.split(r"[\s,]+", attribution.get("Files", "").strip())
    if attribution.get("Path"):
        names = [attribution["Path"]]
    covered = [(directory / name).as_posix().rstrip("/.") for name in names if name] or \
        [directory.as_posix()]
    return any(path == prefix or path.startswith(prefix + "/")
               for path in read for prefix in covered)


def licence_texts(kept_directory: Path, attribution: dict) -> list[str]:
    named = attribution.get("LicenseFiles") or attribution.get("LicenseFile") or []
    named = [named] if isinstance(named, str) else named
    texts = []
    for name in named:
        licence = (kept_directory / name)
        if not licence.is_file():
            raise SystemExit(f"third-party-notices: {licence} is missing")
        texts.append(licence.read_text(encoding="utf-8", errors="replace").strip())
    return texts


def section(title: str, *paragraphs: str) -> str:
    body = "\n\n".join(p.strip() for p in paragraphs if p.strip())
    return f"{RULE}\n{title}\n{RULE}\n\n{body}\n\n"


def prose(text: str) -> str:
    return textwrap.fill(text, width=78)


def main(version: str, qt_prefix: Path, portaudio_prefix: Path) -> str:
    kept = qt_prefix / "share/orvane"
    read = set((kept / "files-read.txt").read_text().split())
    out = [section(
        "Qt 6 (qtbase: Qt Core, Qt GUI, Qt Widgets)",
        prose("orvane.exe links Qt statically. Qt is licensed under the GNU Lesser General "
        "Public License version 3 (COPYING.LGPL-3.txt, which adds to the GNU General "
        "Public License version 3 in COPYING.GPL-3.txt). Copyright (C) The Qt Company Ltd. "
        "and other contributors."),
        prose("The corresponding source of this Qt, Debian's source package with Debian's "
        "patches and ours, the recipe that built it, and orvane's own source, so that "
        "orvane.exe can be rebuilt and relinked with a modified Qt, are in the archive "
        f"released beside this one: orvane-{version}-windows-x64-sources.tar.xz."))]
    seen = set()
    for directory, relative, attribution in attributions(kept):
        if not was_read(relative, attribution, read):
            continue
        key = (attribution.get("Name"), attribution.get("Copyright"))
        if key in seen:
            continue
        seen.add(key)
        heading = attribution["Name"]
        if attribution.get("Version"):
            heading += f" {attribution['Version']}"
        out.append(section(
            f"{heading} (in Qt: {relative.as_posix()})",
            f"License: {attribution.get('License', '')}",
            attribution.get("Copyright", ""),
            *licence_texts(directory, attribution)))
    portaudio = (portaudio_prefix / "share/orvane/LICENSE.txt").read_text()
    out.append(section("PortAudio 19.6", portaudio))
    out.append(section(
        "MinGW-w64 runtime and winpthreads",
        prose("orvane.exe carries the MinGW-w64 C runtime start-up code and the winpthreads "
        "library. Their copyright and licences, as Debian's mingw-w64-x86-64-dev "
        "package records them:"),
        MINGW_COPYRIGHT.read_text()))
    out.append(section(
        "GCC runtime libraries",
        prose("libgcc and libstdc++ are linked under the GCC Runtime Library Exception, "
        "which asks for no notice; they are named here for completeness.")))
    return "".join(out)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.stdout.write(main(sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])))
