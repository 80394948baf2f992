"""orvane.exe under Wine, copied into a folder of its own beside DLLs planted
under the names of the DLLs it loads while it runs (the folder is also the
current directory, as for a program started from Downloads): none of them
runs, and the window passes sound as usual. Wine is told to prefer a native
DLL to its own for those names, so that it looks for them as Windows does.

Every planted DLL ends the process at once with status 42 and leaves a
marker file of its name (tests/windows/planted_dll.cpp)."""

import os
import re
import shutil
import sys
import tempfile
from pathlib import Path, PureWindowsPath

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import outcome  # noqa: E402
from sound_server import end_client, recorded_sound  # noqa: E402
from wine import (  # noqa: E402
    BYTES_PER_SECOND, LONG, WINE_ENV, WineSoundCase, bytes_lost_between_stretches, pulse_asoundrc,
    windows_path, wine_program)
from xprogram import Program, wait_for  # noqa: E402

ORVANE_EXE = Path(os.environ["ORVANE_WINDOWS_EXECUTABLE"])
PLANTED_DLL = Path(os.environ["ORVANE_PLANTED_DLL"])

# The DLLs orvane.exe loads once it runs (from the sources, and Wine's trace of
# a whole run), and who asks for them; not the ones that Wine's own DLLs load
# in ways no setting of a program's reaches (docs/windows.md).
RUN_TIME_DLLS = {
    "avrt.dll": "PortAudio's WASAPI and WDM-KS host APIs, LoadLibrary at initialisation",
    "ksuser.dll": "PortAudio's WDM-KS host API, LoadLibrary at initialisation",
    "qttestability.dll": "Qt's QGuiApplication, QLibrary by name under QT_LOAD_TESTABILITY=1",
    "mmdevapi.dll": "PortAudio's WASAPI: the device enumerator, through COM",
    "winealsa.drv": "Wine's mmdevapi: its audio driver, by the name in the registry",
}
# One of the DLLs the .exe imports that is not one of Windows' known DLLs.
STATIC_IMPORT = "version.dll"
PLANTED_DLL_RAN = 42
SYSTEM32 = "c:\\windows\\system32\\"
LOADED = re.compile(r'Loaded L"([^"]+)" at \S+: (\w+)')
LOOKED_FOR = re.compile(r'load_dll looking for L"([^"]+)" in (?:L"([^"]*)"|\(null\))')


class DllPlantingTest(WineSoundCase):
    seed = 427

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
            # Every DLL loaded, and where each was looked for.
            "WINEDEBUG": "-all,+loaddll,+module",
            "ORVANE_PLANTED_MARKERS": windows_path(markers),
            **(extra_env or {})})
        program = Program(self.x, wine_program(executable), pulse_asoundrc(self.pulse),
                          cwd=folder, extra_env=env)
        self.addCleanup(program.close)
        return program, markers

    @staticmethod
    def loaded(program):
        """Every DLL the trace shows loaded: {file name: {(path, kind)}}, lower case."""
        found = {}
        for path, kind in LOADED.findall(program.stderr()):
            path = path.replace("\\\\", "\\")  # the trace doubles each backslash
            found.setdefault(PureWindowsPath(path).name.lower(), set()).add((path.lower(), kind))
        return found

    @staticmethod
    def searched(program, name):
        """Where the trace shows `name` looked for, each place once, lower
        case: the search path of each lookup by the bare name, and the
        folder of each by a full path (as COM asks for a server's DLL).
        Empty when it was never looked for."""
        places = set()
        for looked, path in LOOKED_FOR.findall(program.stderr()):
            looked = PureWindowsPath(looked.replace("\\\\", "\\").lower())
            if looked.name != name:
                continue
            if looked.parent == PureWindowsPath("."):
                places.add(path.replace("\\\\", "\\").lower())
            else:
                places.add(str(looked.parent).rstrip("\\") + "\\")
        return places

    def told_and_state(self, program):
        """state_of, with orvane's own lines of stderr for the whole of it:
        the rest is the DLL trace."""
        told = [line for line in program.stderr().splitlines() if line.startswith("orvane:")]
        return "\n".join([f"the program: {program.ended() or 'running'}, its lines "
                          f"{told!r}, stdout {program.stdout_lines()!r}", self.pulse.state(),
                          self.wine.stacks()])

    def test_no_dll_planted_beside_the_exe_runs_and_the_window_passes_sound(self):
        # Wine hands a QT_ variable to Windows programs only with WINE before it.
        program, markers = self.start_among(RUN_TIME_DLLS, {"WINEQT_LOAD_TESTABILITY": "1"})
        try:
            window = wait_for(program.window, "the orvane window", limit=LONG)
        except AssertionError:  # the whole trace would say less than this
            raise AssertionError(f"no window: status {program.process.poll()}, planted DLLs "
                                 f"that ran: {sorted(p.name for p in markers.iterdir())}") from None
        recording = Path(self.data.name) / "played.raw"
        feed = self.pulse.play_as_input(self.captured)
        self.addCleanup(end_client, feed)
        recorder = self.pulse.record_output(recording)
        self.addCleanup(end_client, recorder)
        # The fed noise has no zero byte, so every zero recorded is the
        # output's silence: before, after, or while Wine's playback pauses
        # (once for 2 s on a loaded machine, with no captured byte lost).
        program.press_button(window)
        wait_for(lambda: len(recorded_sound(recording)) > BYTES_PER_SECOND,
                 "a second of sound passed through", limit=LONG,
                 explain=lambda: self.told_and_state(program))
        program.press_button(window)
        program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "the stop line")
        end_client(recorder)
        program.request_close(window)
        self.assertEqual(program.wait(LONG), 0, program.ended())
        self.assertEqual(sorted(p.name for p in markers.iterdir()), [])

        # In order and unchanged; what is lost between is the benchmark's to weigh.
        bytes_lost_between_stretches(recorded_sound(recording), self.captured.read_bytes())

        # Each name was looked for, and in System32 alone (or, through COM,
        # asked for by its full path there), and what came was System32's.
        # A name never looked for proves nothing, and fails. Qt's test
        # library is in no System32, so nothing came.
        loaded = self.loaded(program)
        for name, asker in RUN_TIME_DLLS.items():
            with self.subTest(name, asker=asker):
                self.assertEqual(self.searched(program, name), {SYSTEM32},
                                 f"where {name} was looked for (empty: nowhere)")
                paths = {path for path, _ in loaded.get(name, set())}
                expected = set() if name == "qttestability.dll" else {SYSTEM32 + name}
                self.assertEqual(paths, expected)
        self.assertEqual(self.searched(program, "qttestability.dll"), {SYSTEM32})

    def test_wine_still_takes_an_imported_dll_from_beside_the_exe(self):
        # Wine reads no DependentLoadFlags, so under Wine a planted DLL of an
        # imported name runs before main; on Windows the load configuration
        # keeps it out (executable_test checks the .exe for it). This also
        # shows that a planted DLL, once loaded, does end the program.
        program, markers = self.start_among([STATIC_IMPORT])
        self.assertEqual(program.wait(LONG), PLANTED_DLL_RAN)
        self.assertEqual([p.name.lower() for p in markers.iterdir()], [STATIC_IMPORT])


if __name__ == "__main__":
    outcome.main()
