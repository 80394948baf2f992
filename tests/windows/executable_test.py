"""The shipped orvane.exe as a file: 64-bit, a console program, its icon,
version information and one manifest as Windows resources, no DLL it needs
beyond Windows' own, those looked for in System32 only, the loader's
protections on, and the stack protector's and the fortified calls' checks in
orvane's own code and in the Qt and PortAudio linked into it."""

import bisect
import collections
import os
import re
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pefile

ORVANE_EXE = Path(os.environ["ORVANE_WINDOWS_EXECUTABLE"])
LINK_MAP = Path(f"{ORVANE_EXE}.map")  # the link's own, beside the .exe (CMakeLists.txt)
VERSION = os.environ["ORVANE_VERSION"]  # the project's, as CMake has it
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
DEPENDENT_LOAD_FLAGS = 0x4E  # in IMAGE_LOAD_CONFIG_DIRECTORY64; pefile 2023 calls it Reserved1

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


class LoaderTest(unittest.TestCase):
    """What Windows' loader reads from the headers before orvane runs. Wine
    reads none of it (docs/windows.md), so this file test is what checks it."""

    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(str(ORVANE_EXE))

    def test_the_imports_are_looked_for_in_system32_only(self):
        directory = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]]
        self.assertNotEqual(directory.VirtualAddress, 0, "no Load Config directory")
        size = self.pe.get_dword_at_rva(directory.VirtualAddress)
        # Windows reads a field only where the structure's own Size covers it.
        self.assertGreaterEqual(size, DEPENDENT_LOAD_FLAGS + 2)
        self.assertEqual(directory.Size, size)
        flags = self.pe.get_word_at_rva(directory.VirtualAddress + DEPENDENT_LOAD_FLAGS)
        self.assertEqual(flags, LOAD_LIBRARY_SEARCH_SYSTEM32)
        # Nothing there that asks the loader for more than that: no Control
        # Flow Guard tables, no security cookie of the loader's.
        config = self.pe.DIRECTORY_ENTRY_LOAD_CONFIG.struct
        self.assertEqual((config.SecurityCookie, config.GuardFlags), (0, 0))
        # The checksum was made anew after the directory was set.
        self.assertTrue(self.pe.verify_checksum())

    def test_aslr_with_high_entropy_and_dep_are_on_with_relocations_kept(self):
        characteristics = self.pe.OPTIONAL_HEADER.DllCharacteristics
        for name in ("IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE",
                     "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA",
                     "IMAGE_DLLCHARACTERISTICS_NX_COMPAT"):
            with self.subTest(name):
                self.assertTrue(characteristics & pefile.DLL_CHARACTERISTICS[name])
        # Without its relocations an image cannot be moved, whatever it asks.
        self.assertFalse(self.pe.FILE_HEADER.Characteristics
                         & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"])
        relocations = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
        self.assertGreater(relocations.Size, 0)


# Whose code the .exe holds, by the object or archive the linker took it from.
COMPONENTS = {
    "orvane": r"(?:^|/)(?:CMakeFiles/orvane\.dir/|liborvane_\w+\.a\()",
    "QtCore": r"/libQt6Core\.a\(",
    "QtGui": r"/libQt6Gui\.a\(",
    "QtWidgets": r"/libQt6Widgets\.a\(",
    "Qt's plugins": r"/plugins/\w+/libq\w+\.a\(",
    "Qt's bundled HarfBuzz, PCRE2, libpng, zlib": r"/libQt6Bundled\w+\.a\(",
    "PortAudio": r"/libportaudio\.a\(",
}
INPUT_SECTION = re.compile(r"^ (?:\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+) (.+)$")
SYMBOL = re.compile(r"^\s+0x([0-9a-f]+)\s+([^\s(]+)$")


def read_link_map(text):
    """The map's symbols {name: address} and the pieces of .text, as sorted
    (start, end, file) of each input section, a section's name being on a
    line of its own when it is long."""
    symbols, pieces, inside = {}, [], False
    for line in text.splitlines():
        if not line.startswith(" "):
            inside = line.startswith(".text ")
            continue
        if not inside or line.startswith(" *"):
            continue
        piece = INPUT_SECTION.match(line)
        if piece:
            start, size = int(piece[1], 16), int(piece[2], 16)
            if size:
                pieces.append((start, start + size, piece[3]))
            continue
        symbol = SYMBOL.match(line)
        if symbol:
            symbols[symbol[2]] = int(symbol[1], 16)
    pieces.sort()
    return symbols, pieces


def call_sites(code, base):
    """{called address: [address of each call]} for every E8 byte in `code`
    (loaded at `base`) read as a call with a 32-bit displacement."""
    sites = collections.defaultdict(list)
    for match in re.finditer(b"\xe8", code):
        at = match.start()
        if at + 5 <= len(code):
            target = base + at + 5 + int.from_bytes(code[at + 1:at + 5], "little", signed=True)
            sites[target].append(base + at)
    return sites


class HardeningTest(unittest.TestCase):
    """The release is stripped, so the map that its link writes tells where
    each object's code lies in it and where the checks' functions are; the
    calls are found in the .exe's own bytes."""

    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(str(ORVANE_EXE))
        [cls.text] = [section for section in cls.pe.sections if section.Name.startswith(b".text")]
        cls.symbols, cls.pieces = read_link_map(LINK_MAP.read_text(errors="replace"))
        cls.starts = [start for start, _, _ in cls.pieces]
        cls.calls = call_sites(cls.text.get_data(),
                               cls.pe.OPTIONAL_HEADER.ImageBase + cls.text.VirtualAddress)

    def callers(self, function):
        """The file whose code calls `function`, for each call in the .exe's code."""
        found = []
        for at in self.calls.get(self.symbols[function], []):
            piece = self.pieces[bisect.bisect_right(self.starts, at) - 1]
            if piece[0] <= at < piece[1]:
                found.append(piece[2])
        return found

    def by_component(self, callers):
        counts = dict.fromkeys([*COMPONENTS, "the rest"], 0)
        for caller in callers:
            name = next((name for name, pattern in COMPONENTS.items()
                         if re.search(pattern, caller)), "the rest")
            counts[name] += 1
        return counts

    def test_the_map_is_this_executables(self):
        start = self.pe.OPTIONAL_HEADER.ImageBase + self.text.VirtualAddress
        # The code the map lays out, from its first piece to its last, is
        # where the .exe's code lies and as long.
        self.assertEqual((self.pieces[0][0], self.pieces[-1][1]),
                         (start, start + self.text.Misc_VirtualSize))

    def test_every_part_checks_its_stack_canary_with_libssp_linked_in(self):
        address = self.symbols.get("__stack_chk_fail")
        self.assertIsNotNone(address, "no __stack_chk_fail in the link: nothing calls it")
        [owner] = [file for start, end, file in self.pieces if start <= address < end]
        self.assertRegex(owner, r"/libssp\.a\(ssp\.o\)$")  # static: no libssp-0.dll
        counts = self.by_component(self.callers("__stack_chk_fail"))
        print("stack canary checks: " + ", ".join(f"{name} {count}"
                                                  for name, count in counts.items()),
              file=sys.stderr)
        for name in COMPONENTS:
            with self.subTest(name):
                self.assertGreater(counts[name], 0)
        # libssp draws the canary from the system's random numbers as the .exe starts.
        advapi = [entry for entry in self.pe.DIRECTORY_ENTRY_IMPORT
                  if entry.dll.lower() == b"advapi32.dll"]
        self.assertIn(b"CryptGenRandom", [imported.name for entry in advapi
                                          for imported in entry.imports])

    def test_fortified_calls_are_checked(self):
        checks = sorted(name for name in self.symbols
                        if re.fullmatch(r"__\w+_chk", name) and name != "__stack_chk_fail")
        self.assertIn("__memcpy_chk", checks)
        counts = self.by_component(caller for check in checks for caller in self.callers(check))
        print(f"fortified calls ({' '.join(checks)}): " + ", ".join(
            f"{name} {count}" for name, count in counts.items()), file=sys.stderr)
        self.assertGreater(counts["QtCore"] + counts["QtGui"] + counts["QtWidgets"], 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
