"""Keeps what the notices of a static build need once its tree is gone: every
file the build read (its sources and everything they included, from Ninja's
records) and every qt_attribution.json with the licence files it names.

usage: keep-attributions.py SOURCE BUILD OUT
"""

import json
import shutil
import subprocess
import sys
from pathlib import Path


def files_read(source: Path, build: Path) -> set[str]:
    def ninja(*args):
        return subprocess.run(["ninja", "-C", str(build), "-t", *args], check=True,
                              capture_output=True, text=True).stdout

    paths = [entry["file"] for entry in json.loads(ninja("compdb"))]
    # "object: #deps N" lines, then one indented path a line.
    paths += [line.strip() for line in ninja("deps").splitlines() if line.startswith(" ")]
    read = set()
    for path in paths:
        resolved = (build / path).resolve()
        if resolved.is_relative_to(source):
            read.add(resolved.relative_to(source).as_posix())
    return read


def licence_files(attribution: dict) -> list[str]:
    named = attribution.get("LicenseFiles") or attribution.get("LicenseFile") or []
    return [named] if isinstance(named, str) else list(named)


def main(source: Path, build: Path, out: Path) -> None:
    source = source.resolve()
    out.mkdir(parents=True, exist_ok=True)
    (out / "files-read.txt").write_text("".join(f"{path}\n" for path in
                                                sorted(files_read(source, build))))
    for found in source.glob("src/**/qt_attribution.json"):
        target = out / "attributions" / found.relative_to(source)
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(found, target)
        data = json.loads(found.read_text(encoding="utf-8"), strict=False)
        for attribution in data if isinstance(data, list) else [data]:
            for name in licence_files(attribution):
                licence = (found.parent / name).resolve()
                if licence.is_file() and licence.is_relative_to(source):
                    kept = out / "attributions" / licence.relative_to(source)
                    kept.parent.mkdir(parents=True, exist_ok=True)
                    shutil.copyfile(licence, kept)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*map(Path, sys.argv[1:]))
