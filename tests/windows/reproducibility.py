"""Comparing the files of two builds, and saying how they differ when they do:
diffoscope reads the archives down to their members and the PE files through
MinGW-w64's objdump."""

import hashlib
import subprocess
from pathlib import Path

REPORT_LINES = 150


def sha256(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def differing_runs(a: bytes, b: bytes):
    """(start, end) of each run of differing bytes, found a block at a time."""
    runs, block = [], 1 << 16
    for base in range(0, min(len(a), len(b)), block):
        if a[base:base + block] == b[base:base + block]:
            continue
        for offset in range(base, min(base + block, len(a), len(b))):
            if a[offset] != b[offset]:
                if runs and runs[-1][1] >= offset - 8:
                    runs[-1][1] = offset + 1
                else:
                    runs.append([offset, offset + 1])
    return runs


def pe_places(first: Path, second: Path) -> str:
    """Where two PE files of the same size differ: header fields by name, else
    the section and its address. (diffoscope's own way, a disassembly of the
    whole .exe, takes minutes.)"""
    import pefile
    a, b = first.read_bytes(), second.read_bytes()
    if len(a) != len(b):
        return f"  sizes differ: {len(a)} and {len(b)} bytes"
    pe = pefile.PE(data=a, fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    fields = [(pe.FILE_HEADER, "TimeDateStamp", "PE header time stamp"),
              (pe.OPTIONAL_HEADER, "CheckSum", "PE checksum")]
    if hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        fields.append((pe.DIRECTORY_ENTRY_EXPORT.struct, "TimeDateStamp",
                       "export directory time stamp"))
    named = {structure.get_field_absolute_offset(field): name
             for structure, field, name in fields}
    lines = []
    for start, end in differing_runs(a, b):
        place = next((name for offset, name in named.items() if start <= offset + 3 and
                      offset < end), None)
        if place is None:
            section = pe.get_section_by_offset(start)
            name = section.Name.rstrip(b"\0").decode() if section else ""
            place = (f"section {name} at RVA {pe.get_rva_from_offset(start):#x}" if section
                     else "headers")
        lines.append(f"  bytes {start:#x}-{end:#x} ({end - start}): {place}: "
                     f"{a[start:end][:16].hex()} / {b[start:end][:16].hex()}")
    cut = [f"  ({len(lines) - 40} more runs)"] if len(lines) > 40 else []
    return "\n".join(lines[:40] + cut)


def explain(first: Path, second: Path) -> str:
    """How two files differ: a PE file's places, and diffoscope's account of
    anything (archives down to their members), cut to its first lines."""
    report = pe_places(first, second) + "\n" if first.suffix == ".exe" else ""
    try:
        # Without objdump, which would disassemble every .exe it meets.
        result = subprocess.run(["diffoscope", "--no-progress", "--exclude-command", "^objdump",
                                 "--text", "-", str(first), str(second)],
                                capture_output=True, text=True, timeout=600)
    except subprocess.TimeoutExpired:
        return report + "  (diffoscope took more than 600 s)"
    lines = (result.stdout or result.stderr).splitlines()
    cut = [f"  ({len(lines) - REPORT_LINES} more lines)"] if len(lines) > REPORT_LINES else []
    return report + "\n".join(lines[:REPORT_LINES] + cut)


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
