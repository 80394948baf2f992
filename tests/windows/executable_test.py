"""The shipped orvane.exe as a file: 64-bit, a console program, its icon,
version information and one manifest as Windows resources, and no DLL it
needs beyond Windows' own."""

import os
import re
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pefile

ORVANE_EXE = Path(os.environ["ORVANE_WINDOWS_EXECUTABLE"])
VERSION = os.environ["ORVANE_VERSION"]  # the project's, as CMake has it
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"

# DLLs every Windows 10 or later installs itself (the API sets included).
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


class ResourcesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(str(ORVANE_EXE))

    def resources(self, type_id):
        """The data of every resource of one type, whatever its name and language."""
        found = []
        for of_type in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if of_type.id != type_id:
                continue
            for named in of_type.directory.entries:
                for language in named.directory.entries:
                    entry = language.data.struct
                    found.append(self.pe.get_data(entry.OffsetToData, entry.Size))
        return found

    def test_version_information_gives_the_project_version_in_english_and_japanese(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        numbers = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                   fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF]
        self.assertEqual(numbers, [int(part) for part in VERSION.split(".")] + [0])
        tables = {table.LangID.decode(): {key.decode(): value.decode()
                                          for key, value in table.entries.items()}
                  for info in self.pe.FileInfo[0] if info.Key == b"StringFileInfo"
                  for table in info.StringTable}
        self.assertEqual(set(tables), {"040904B0", "041104B0"})
        for language, fields in tables.items():
            with self.subTest(language=language):
                self.assertEqual(fields["ProductName"], "orvane")
                self.assertEqual(fields["FileVersion"], VERSION)
                self.assertEqual(fields["ProductVersion"], VERSION)
                self.assertEqual(fields["OriginalFilename"], "orvane.exe")
                self.assertEqual(fields["InternalName"], "orvane")
                self.assertEqual(fields["CompanyName"], "orvane developers")
                self.assertIn("MIT", fields["LegalCopyright"])
        self.assertIn("check a microphone", tables["040904B0"]["FileDescription"])
        self.assertIn("マイク", tables["041104B0"]["FileDescription"])

    def test_one_manifest_runs_as_the_invoker_on_windows_10_and_11_and_leaves_dpi_to_qt(self):
        manifests = self.resources(pefile.RESOURCE_TYPE["RT_MANIFEST"])
        self.assertEqual(len(manifests), 1)
        root = ElementTree.fromstring(manifests[0])
        levels = [element.get("level") for element in root.iter()
                  if element.tag.endswith("}requestedExecutionLevel")]
        self.assertEqual(levels, ["asInvoker"])
        systems = [element.get("Id") for element in root.iter()
                   if element.tag.endswith("}supportedOS")]
        self.assertEqual(systems, [WINDOWS_10_AND_11])
        dpi = [element.tag for element in root.iter() if "dpi" in element.tag.lower()]
        self.assertEqual(dpi, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
