"""orvane.exe under Wine, copied into a folder of its own beside DLLs planted
under the names of the DLLs it loads while it runs (the folder is also the
current directory, as for a program started from Downloads): none of them
runs, and the window passes sound as usual. Wine is told to prefer a native
DLL to its own for those names, so that it looks for them as Windows does.

Every planted DLL ends the process at once with status 42 and leaves a
marker file of its name (tests/windows/planted_dll.cpp)."""

import os
import random
import re
import shutil
import sys
import tempfile
import unittest
from pathlib import Path, PureWindowsPath

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from sound_server import PulseServer, end_client  # noqa: E402
from wine import (  # noqa: E402
    RATE, WINE_ENV, WinePrefix, bytes_lost_between_stretches, pulse_asoundrc, wine_program)
from xprogram import Program, XTestCase, wait_for  # noqa: E402

ORVANE_EXE = Path(os.environ["ORVANE_WINDOWS_EXECUTABLE"])
PLANTED_DLL = Path(os.environ["ORVANE_PLANTED_DLL"])

# The DLLs orvane.exe loads by name once it runs, and who asks for them.
RUN_TIME_DLLS = {
    "avrt.dll": "PortAudio's WASAPI and WDM-KS host APIs, LoadLibrary at initialisation",
    "ksuser.dll": "PortAudio's WDM-KS host API, LoadLibrary at initialisation",
    "dsound.dll": "PortAudio's DirectSound host API, LoadLibrary at initialisation",
    "qttestability.dll": "Qt's QGuiApplication, QLibrary by name under QT_LOAD_TESTABILITY=1",
}
# One of the DLLs the .exe imports that is not one of Windows' known DLLs.
STATIC_IMPORT = "version.dll"
PLANTED_DLL_RAN = 42
BYTES_PER_SECOND = RATE * 2 * 2
LONG = 60.0  # seconds: Wine starts slowly on a loaded machine; a guard, not a measure
LOADED = re.compile(r'Loaded L"([^"]+)" at \S+: (\w+)')


def windows_path(path):
    """The Windows name of a build machine's path under Wine's drive Z:."""
    return str(PureWindowsPath("Z:/", *Path(path).resolve().parts[1:]))


class DllPlantingTest(XTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.data = tempfile.TemporaryDirectory(prefix="orvane-planting-")
        data = Path(cls.data.name)
        cls.pulse = PulseServer(rate=RATE)
        cls.wine = WinePrefix(data)
        cls.captured = data / "captured.raw"
        # Noise with no zero byte, longer than any pass-through here.
        noise = random.Random(427).randbytes(20 * BYTES_PER_SECOND)
        cls.captured.write_bytes(noise.replace(b"\0", b"\1"))

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()
        cls.pulse.close()
        cls.data.cleanup()
        super().tearDownClass()

    def start_among(self, names, extra_env=None):
        """orvane.exe, copied into a new folder with a planted DLL for each
        of `names`, started there with Wine preferring native DLLs for them
        and tracing every DLL it loads. Returns the program and the folder
        the planted DLLs leave their markers in."""
        folder = Path(tempfile.mkdtemp(prefix="downloads-", dir=self.data.name))
        markers = Path(tempfile.mkdtemp(prefix="markers-", dir=self.data.name))
        executable = folder / "orvane.exe"
        shutil.copy2(ORVANE_EXE, executable)
        for name in names:
            shutil.copy2(PLANTED_DLL, folder / name)
        native = ",".join(Path(name).stem for name in names)
        env = self.wine.program_env({
            "WINEDLLOVERRIDES": f"{WINE_ENV['WINEDLLOVERRIDES']};{native}=n,b",
            "WINEDEBUG": "-all,+loaddll",
            "ORVANE_PLANTED_MARKERS": windows_path(markers),
            **(extra_env or {})})
        program = Program(self.x, wine_program(executable), pulse_asoundrc(self.pulse),
                          cwd=folder, extra_env=env)
        self.addCleanup(program.close)
        return program, markers

    @staticmethod
    def loaded(program):
        """Every DLL the trace shows loaded: {file name: [(path, kind)]}."""
        found = {}
        for path, kind in LOADED.findall(program.stderr()):
            found.setdefault(PureWindowsPath(path).name.lower(), []).append((path, kind))
        return found

    def test_no_dll_planted_beside_the_exe_runs_and_the_window_passes_sound(self):
        program, markers = self.start_among(RUN_TIME_DLLS, {"QT_LOAD_TESTABILITY": "1"})
        window = wait_for(program.window, "the orvane window", limit=LONG)
        recording = Path(self.data.name) / "played.raw"
        feed = self.pulse.play_as_input(self.captured)
        self.addCleanup(end_client, feed)
        recorder = self.pulse.record_output(recording)
        self.addCleanup(end_client, recorder)
        program.press_button(window)
        wait_for(lambda: len(recording.read_bytes().strip(b"\0")) > BYTES_PER_SECOND,
                 "a second of sound passed through", limit=LONG)
        program.press_button(window)
        program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "the stop line")
        end_client(recorder)
        program.request_close(window)
        self.assertEqual(program.wait(LONG), 0)
        self.assertEqual(sorted(p.name for p in markers.iterdir()), [])

        played = recording.read_bytes().strip(b"\0")
        lost = bytes_lost_between_stretches(played, self.captured.read_bytes())
        self.assertLess(lost, len(played) / 8)  # Wine's own capture loss, as in program_wine_test

        # Each name was asked for, and what came was System32's; Qt's test
        # library is in no System32, so nothing came.
        loaded = self.loaded(program)
        for name, asker in RUN_TIME_DLLS.items():
            with self.subTest(name, asker=asker):
                paths = [path.lower() for path, _ in loaded.get(name, [])]
                if name == "qttestability.dll":
                    self.assertEqual(paths, [])
                else:
                    self.assertEqual(paths, [rf"c:\windows\system32\{name}"])
        self.assertIn("qttestability", program.stderr())

    def test_wine_still_takes_an_imported_dll_from_beside_the_exe(self):
        # Wine reads no DependentLoadFlags, so under Wine a planted DLL of an
        # imported name runs before main; on Windows the load configuration
        # keeps it out (executable_test checks the .exe for it). This also
        # shows that a planted DLL, once loaded, does end the program.
        program, markers = self.start_among([STATIC_IMPORT])
        self.assertEqual(program.wait(LONG), PLANTED_DLL_RAN)
        self.assertEqual([p.name.lower() for p in markers.iterdir()], [STATIC_IMPORT])


if __name__ == "__main__":
    unittest.main(verbosity=2)
