"""The whole program on screens of high density under X11: Xft.dpi at 144
and 192, as desktops set it for 150 % and 200 %, against 96."""

import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
from screen import ScaleChecks, shown  # noqa: E402
from xprogram import (  # noqa: E402
    JACK_CONVERTING_DEFAULT_DEVICE, Program, XTestCase, jack_capture_pcm)

ORVANE = Path(os.environ["ORVANE_EXECUTABLE"])
ICON = Path(os.environ["ORVANE_ICON"])
# More entries than the list shows at once, each of its own channel count.
ASOUNDRC = JACK_CONVERTING_DEFAULT_DEVICE + "".join(
    jack_capture_pcm(f"Mic {ports}", ports) for ports in (1, 3, 4, 5, 6, 7))
# The window's colour in Qt's Fusion style, which Qt takes on X11 when no
# desktop names a style of its own.
BACKGROUND = 0xEFEFEF


class HighDensityTest(XTestCase, ScaleChecks):
    jack_capture = 8

    def shown(self, dpi):
        self.x.merge_resources(f"Xft.dpi: {dpi}\n")
        program = Program(self.x, ORVANE, ASOUNDRC, cwd=ICON.parent, jack=self.jack)
        self.addCleanup(program.close)
        window, result = shown(program, f"Xft.dpi {dpi}", dpi, BACKGROUND)
        program.request_close(window)
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.stderr(), "")
        return result

    def test_window_list_and_icon_grow_by_the_scale_with_nothing_clipped(self):
        # Qt hands the window manager every size of the file at each scale.
        self.assertGrowsByTheScale(ICON)

if __name__ == "__main__":
    outcome.main()
