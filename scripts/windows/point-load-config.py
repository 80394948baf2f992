#!/usr/bin/env python3
"""Points a linked .exe's Load Config directory at its load configuration.

    point-load-config.py EXE

app/load_config_mingw.cpp puts the structure in a section of its own,
.lcfg; GNU ld 2.40 leaves the directory empty (it fills one in only for
_tls_used). The directory's size is the structure's own Size field, as the
Microsoft linker and LLVM's write it, and the PE checksum is made anew. A
directory that already points elsewhere is an error; one that points here is
left as it is."""

import os
import sys
import tempfile

import pefile

SECTION = b".lcfg"


def point(path):
    pe = pefile.PE(path)
    sections = [s for s in pe.sections if s.Name.rstrip(b"\0") == SECTION]
    if len(sections) != 1:
        raise SystemExit(f"{path}: {len(sections)} {SECTION.decode()} sections, not one")
    section = sections[0]
    size = pe.get_dword_at_rva(section.VirtualAddress)
    if not 0x50 <= size <= section.Misc_VirtualSize:
        raise SystemExit(f"{path}: a load configuration of {size:#x} bytes in a section of "
                         f"{section.Misc_VirtualSize:#x}")
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]]
    wanted = (section.VirtualAddress, size)
    if (directory.VirtualAddress, directory.Size) == wanted:
        return
    if directory.VirtualAddress or directory.Size:
        raise SystemExit(f"{path}: the Load Config directory already points at "
                         f"{directory.VirtualAddress:#x}")
    directory.VirtualAddress, directory.Size = wanted
    if pe.OPTIONAL_HEADER.CheckSum:
        pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
    data = pe.write()
    pe.close()
    # Replaced whole, so that an interrupted build leaves no half-written .exe.
    handle, temporary = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(path)))
    with os.fdopen(handle, "wb") as out:
        out.write(data)
    os.chmod(temporary, os.stat(path).st_mode)
    os.replace(temporary, path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit("usage: point-load-config.py EXE")
    point(sys.argv[1])
