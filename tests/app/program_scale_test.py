"""The whole program on screens of high density under X11: Xft.dpi at 144
and 192, as desktops set it for 150 % and 200 %, against 96."""

import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from screen import Image, ico_frames, ink_groups, net_wm_icons, same_icon, text_lines  # noqa: E402
from xprogram import (  # noqa: E402
    JACK_CONVERTING_DEFAULT_DEVICE, Program, XTestCase, jack_capture_pcm, wait_for)

ORVANE = Path(os.environ["ORVANE_EXECUTABLE"])
ICON = Path(os.environ["ORVANE_ICON"])
# More entries than the list shows at once, each of its own channel count.
ASOUNDRC = JACK_CONVERTING_DEFAULT_DEVICE + "".join(
    jack_capture_pcm(f"Mic {ports}", ports) for ports in (1, 3, 4, 5, 6, 7))
ROWS = 5
SLACK = 3  # pixels: rounding of each scaled length, and of the font's hinting


class HighDensityTest(XTestCase):
    jack_capture = 8

    def shown(self, dpi):
        """What the program shows at `dpi`: its window, the text in it, its
        icons, and its list opened by the mouse."""
        self.x.merge_resources(f"Xft.dpi: {dpi}\n")
        program = Program(self.x, ORVANE, ASOUNDRC, cwd=ICON.parent, jack=self.jack)
        self.addCleanup(program.close)
        window = program.window()
        geometry = window.get_geometry()
        program.handled(window)  # drawn
        image = Image(window)
        icons = net_wm_icons(program.property(window, "_NET_WM_ICON"))
        program.xdotool("mousemove", "--window", str(window.id), "20",
                        str(geometry.height // 2), "click", "1")
        popup = wait_for(lambda: program.popup(window), "the opened list")
        program.handled(window)
        popup_image = Image(popup)
        program.xdotool("key", "Escape")
        wait_for(lambda: program.popup(window) is None, "the list to close")
        program.request_close(window)
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.stderr(), "")
        # Inside the frame and left of the scroll bar, 60 % of the width.
        rows = text_lines(popup_image, 3, popup_image.width * 6 // 10)
        shown = {"window": (geometry.width, geometry.height),
                 "ink": ink_groups(image, gap=8 * dpi // 96),
                 "list": (popup_image.width, popup_image.height), "rows": rows,
                 "icons": icons, "image": image}
        print(f"Xft.dpi {dpi}: window {shown['window']}, list {shown['list']} with rows at "
              f"{rows}, text boxes {shown['ink']}, icons "
              f"{[(w, h) for w, h, _ in icons]}", file=sys.stderr)
        return shown

    def assertNear(self, actual, expected, what):
        self.assertTrue(all(abs(a - e) <= SLACK for a, e in zip(actual, expected)),
                        f"{what}: {actual}, against {expected} scaled")

    def test_window_list_and_icon_grow_by_the_scale_with_nothing_clipped(self):
        frames = ico_frames(ICON)
        base = self.shown(96)
        for dpi in (96, 144, 192):
            scale = dpi / 96
            shown = base if dpi == 96 else self.shown(dpi)
            with self.subTest(dpi=dpi):
                def scaled(values):
                    return [round(v * scale) for v in values]
                self.assertNear(shown["window"], scaled(base["window"]), "window")
                self.assertNear(shown["list"], scaled(base["list"]), "opened list")
                # Five whole rows, each inside the list, a row's height apart.
                rows = shown["rows"]
                self.assertEqual(len(rows), ROWS, rows)
                self.assertGreater(rows[0][0], 0)
                self.assertLess(rows[-1][1], shown["list"][1])
                pitch = (rows[-1][0] - rows[0][0]) / (ROWS - 1)
                base_pitch = (base["rows"][-1][0] - base["rows"][0][0]) / (ROWS - 1)
                self.assertNear([pitch], [base_pitch * scale], "row height")
                # Each piece of text (the entry, the list's arrow, the
                # button's label) whole: its box is the 96-dpi box scaled,
                # inside the window.
                self.assertEqual(len(shown["ink"]), len(base["ink"]), shown["ink"])
                width, height = shown["window"]
                for box, base_box in zip(shown["ink"], base["ink"]):
                    self.assertNear(box, scaled(base_box), "text box")
                    self.assertTrue(box[0] > 0 and box[1] > 0 and box[2] < width
                                    and box[3] < height, f"text at the edge: {box}")
                # The window manager finds the title bar's and the task
                # switcher's sizes at this scale, each drawn from the icon
                # file's own frame of that size, not scaled from another.
                sizes = {w for w, h, _ in shown["icons"]}
                self.assertLessEqual({round(16 * scale), round(32 * scale)}, sizes)
                for w, h, pixels in shown["icons"]:
                    if w in frames:
                        self.assertTrue(same_icon(pixels, frames[w]), f"the {w} px icon")


if __name__ == "__main__":
    unittest.main(verbosity=2)
