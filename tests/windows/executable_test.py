"""The shipped orvane.exe as a file: 64-bit, a console program, its icon a
Windows resource, and no DLL it needs beyond Windows' own."""

import os
import re
import subprocess
import sys
import unittest
from pathlib import Path

ORVANE_EXE = Path(os.environ["ORVANE_WINDOWS_EXECUTABLE"])

# DLLs every Windows 8.1 or later installs itself (the API sets included).
SYSTEM_DLLS = {
    "advapi32.dll", "authz.dll", "comdlg32.dll", "d2d1.dll", "d3d11.dll", "d3d9.dll",
    "dwmapi.dll", "dwrite.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "kernel32.dll",
    "msvcrt.dll", "mpr.dll", "netapi32.dll", "ole32.dll", "oleaut32.dll", "setupapi.dll",
    "shell32.dll", "shlwapi.dll", "user32.dll", "userenv.dll", "uxtheme.dll", "version.dll",
    "winmm.dll", "ws2_32.dll", "wtsapi32.dll", "avrt.dll", "dsound.dll", "ksuser.dll",
    "uuid.dll", "crypt32.dll", "bcrypt.dll", "ntdll.dll", "comctl32.dll", "winspool.drv",
    "shcore.dll", "iphlpapi.dll", "secur32.dll", "dnsapi.dll", "cfgmgr32.dll",
}


def objdump(*args):
    return subprocess.run(["x86_64-w64-mingw32-objdump", *args, str(ORVANE_EXE)],
                          capture_output=True, text=True, check=True).stdout


class ExecutableTest(unittest.TestCase):
    def test_is_a_64_bit_console_program(self):
        headers = objdump("-p")
        self.assertIn("file format pei-x86-64", headers)
        self.assertRegex(headers, r"Subsystem\s+00000003\s+\(Windows CUI\)")

    def test_needs_no_dll_beyond_windows_own(self):
        dlls = sorted({name.lower() for name in
                       re.findall(r"DLL Name: (\S+)", objdump("-p"))})
        print(f"{ORVANE_EXE.stat().st_size / 2**20:.1f} MiB, imports {len(dlls)} DLLs: "
              + " ".join(dlls), file=sys.stderr)
        foreign = [dll for dll in dlls
                   if dll not in SYSTEM_DLLS and not dll.startswith(("api-ms-win-", "ext-ms-"))]
        self.assertEqual(foreign, [])

    def test_carries_its_icon_as_a_resource(self):
        listed = subprocess.run(["wrestool", "--list", str(ORVANE_EXE)], capture_output=True,
                                text=True, check=True).stdout
        self.assertRegex(listed, r"--type=14 ")  # an icon group
        self.assertRegex(listed, r"--type=3 ")   # and its images


if __name__ == "__main__":
    unittest.main(verbosity=2)
