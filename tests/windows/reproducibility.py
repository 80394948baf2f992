"""Comparing the files of two builds, and saying how they differ when they do:
diffoscope reads the archives down to their members and the PE files through
MinGW-w64's objdump."""

import hashlib
import subprocess
from pathlib import Path

REPORT_LINES = 150


def sha256(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def explain(first: Path, second: Path) -> str:
    """diffoscope's account of two files that differ, cut to its first lines."""
    try:
        result = subprocess.run(["diffoscope", "--no-progress", "--text", "-", str(first),
                                 str(second)], capture_output=True, text=True, timeout=600)
    except subprocess.TimeoutExpired:
        return "  (diffoscope took more than 600 s)"
    lines = (result.stdout or result.stderr).splitlines()
    cut = [f"  ({len(lines) - REPORT_LINES} more lines)"] if len(lines) > REPORT_LINES else []
    return "\n".join(lines[:REPORT_LINES] + cut)


def differences(first: Path, second: Path, names: list[str]) -> str:
    """The named files that differ between two directories, each explained;
    empty when every one is the same bytes."""
    report = []
    for name in names:
        a, b = first / name, second / name
        if a.read_bytes() != b.read_bytes():
            report.append(f"{name}: {sha256(a)} in {first}, {sha256(b)} in {second}")
            report.append(explain(a, b))
    return "\n".join(report)
