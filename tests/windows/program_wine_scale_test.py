"""orvane.exe under Wine on screens of high density: Wine's LogPixels at 144
and 192, Windows' 150 % and 200 %, against 96."""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import outcome  # noqa: E402
from screen import ScaleChecks, shown  # noqa: E402
from wine import LONG, WinePrefix, wine_program  # noqa: E402
from xprogram import Program, XTestCase, wait_for  # noqa: E402

ORVANE_EXE = Path(os.environ["ORVANE_WINDOWS_EXECUTABLE"])
ICON = Path(os.environ["ORVANE_ICON"])
# A screenshot of the window at 150 %, for the Windows notes, where asked for.
SCREENSHOT = os.environ.get("ORVANE_SCREENSHOT")

# Wine lists this ALSA device beside its sound mapper at 2 channels and
# 48000 Hz, the mapper at 44100: two entries. Wine shows every device with 2
# channels, and at 44100 or 48000 Hz alone, so no list of five distinct
# entries can be made under it; the five rows are the X11 test's.
ASOUNDRC = ('pcm."Mic" {\n  type route\n  slave { pcm "null" channels 2 }\n'
            '  ttable { 0.0 1 1.1 1 }\n}\n')
ROWS = 2
DESKTOP = r"HKCU\Control Panel\Desktop"


class WineHighDensityTest(XTestCase, ScaleChecks):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.data = tempfile.TemporaryDirectory(prefix="orvane-wine-data-")
        cls.wine = WinePrefix(Path(cls.data.name), inputs=["Mic"])
        # Qt's Windows palette gives a window the system's button face.
        cls.background = cls.wine.system_colour("ButtonFace")

    @classmethod
    def tearDownClass(cls):
        cls.wine.close()
        cls.data.cleanup()
        super().tearDownClass()

    def shown(self, dpi):
        # Wine reads the density at the start of a session: the prefix's
        # wineserver ends first.
        self.wine.run("wine", "reg", "add", DESKTOP, "/v", "LogPixels", "/t", "REG_DWORD",
                      "/d", str(dpi), "/f")
        subprocess.run(["wineserver", "-k"], env=self.wine.env, stderr=subprocess.DEVNULL,
                       timeout=LONG)
        self.wine.wait()
        program = Program(self.x, wine_program(ORVANE_EXE), ASOUNDRC, cwd=ICON.parent,
                          extra_env=self.wine.program_env())
        self.addCleanup(program.close)
        wait_for(program.window, "the orvane window", limit=LONG)
        window, result = shown(program, f"LogPixels {dpi}", dpi, self.background, limit=LONG)
        if SCREENSHOT and dpi == 144:
            result["image"].write_png(Path(SCREENSHOT))
        program.request_close(window)
        self.assertEqual(program.wait(LONG), 0, program.ended())
        return result

    def test_window_list_and_icon_grow_by_the_scale_with_nothing_clipped(self):
        # Windows asks for the title bar's and the task switcher's icons at
        # each scale; Wine hands both to the window manager.
        self.assertGrowsByTheScale(ICON, rows_shown=ROWS)

if __name__ == "__main__":
    outcome.main()
