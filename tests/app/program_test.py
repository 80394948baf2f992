"""The whole program under a real X server: the window, closing, start-up failures."""

import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
from xprogram import (  # noqa: E402
    JACK_CONVERTING_DEFAULT_DEVICE, Program, XTestCase, file_pcm, jack_capture_pcm, wait_for)

ORVANE = Path(os.environ["ORVANE_EXECUTABLE"])
ORVANE_PACKAGED = Path(os.environ["ORVANE_PACKAGED_EXECUTABLE"])
ICON = Path(os.environ["ORVANE_ICON"])

MWM_FUNC_MAXIMIZE, MWM_FUNC_CLOSE, MWM_DECOR_MAXIMIZE = 1 << 4, 1 << 5, 1 << 6

# Raw code-page-932 bytes for the katakana word for microphone, as a Latin-1 text.
CP932_MIC = b"\x83\x7d\x83\x43\x83\x4e".decode("latin-1")


class ProgramTest(XTestCase):
    def setUp(self):
        self.data = tempfile.TemporaryDirectory(prefix="orvane-data-")
        self.addCleanup(self.data.cleanup)
        self.silence = Path(self.data.name) / "silence.raw"
        self.silence.write_bytes(bytes(4096))
        self.cwd = Path(self.data.name) / "cwd"
        self.cwd.mkdir()
        shutil.copy(ICON, self.cwd / "icon.ico")

    def start(self, asoundrc, executable=ORVANE, cwd=None):
        program = Program(self.x, executable, asoundrc, cwd=cwd or self.cwd)
        self.addCleanup(program.close)
        return program

    def test_window_is_titled_fixed_in_size_iconed_and_closes_with_status_0(self):
        program = self.start(file_pcm("Line In", self.silence) + file_pcm(CP932_MIC, self.silence))
        window = program.window()
        mapped = time.monotonic() - program.started
        self.assertEqual(window.get_wm_name(), "orvane")
        self.assertEqual(program.property(window, "_NET_WM_NAME"), b"orvane")
        hints = window.get_wm_normal_hints()
        geometry = window.get_geometry()
        self.assertEqual((hints.min_width, hints.min_height), (hints.max_width, hints.max_height))
        self.assertEqual((hints.min_width, hints.min_height), (geometry.width, geometry.height))
        icon = program.property(window, "_NET_WM_ICON")
        self.assertTrue(icon is not None and len(icon) > 2, "no window icon")
        # Motif hints: flags, functions, decorations; no maximise in either.
        _, functions, decorations, *_ = program.property(window, "_MOTIF_WM_HINTS")
        self.assertFalse(functions & MWM_FUNC_MAXIMIZE or decorations & MWM_DECOR_MAXIMIZE)
        self.assertTrue(functions & MWM_FUNC_CLOSE)
        print(f"window {geometry.width}x{geometry.height} px, mapped {mapped * 1000:.0f} ms "
              "after exec", file=sys.stderr)

        program.request_close(window)
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.stderr(), "")
        self.assertEqual(program.stdout(), "")

    def test_missing_icon_fails_with_one_line_and_no_window(self):
        empty = Path(self.data.name) / "empty"
        empty.mkdir()
        program = self.start(file_pcm("Line In", self.silence), cwd=empty)
        self.assertNotEqual(program.wait(), 0)
        lines = program.stderr().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("could not read the window icon", lines[0])
        self.assertIn(str(empty / "icon.ico"), lines[0])

    def test_icon_is_looked_up_in_the_working_directory_not_beside_the_executable(self):
        beside = Path(self.data.name) / "bin"
        beside.mkdir()
        shutil.copy(ORVANE, beside / "orvane")
        shutil.copy(ICON, beside / "icon.ico")
        empty = Path(self.data.name) / "empty"
        empty.mkdir()
        program = self.start(file_pcm("Line In", self.silence), beside / "orvane", cwd=empty)
        self.assertNotEqual(program.wait(), 0)

    def test_packaged_program_carries_its_icon_from_any_directory(self):
        empty = Path(self.data.name) / "empty"
        empty.mkdir()
        program = self.start(file_pcm("Line In", self.silence), ORVANE_PACKAGED, cwd=empty)
        window = program.window()
        self.assertIsNotNone(program.property(window, "_NET_WM_ICON"))
        program.request_close(window)
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.stderr(), "")

    def test_no_input_device_opens_an_empty_list_and_says_so_once(self):
        program = self.start('pcm.!default { type asym playback.pcm "null" }\n')
        window = program.window()
        # The line goes out through orvane's output thread, which a loaded
        # machine may run only after the window has come.
        wait_for(lambda: program.stderr().endswith("\n"), "the report of no input device")
        self.assertEqual(program.stderr(), "orvane: no audio input device was found\n")
        program.press_button(window)
        program.press_button(window)
        wait_for(lambda: program.stderr().count("\n") >= 3, "two reports")
        self.assertEqual(program.stderr().splitlines()[1:],
                         ["orvane: there is no audio input device to pass through"] * 2)
        program.request_close(window)
        self.assertEqual(program.wait(), 0)


class KeyboardTest(XTestCase):
    """The keyboard alone, as on Wayland: no pointer moves."""

    jack_capture = 3

    def test_tab_to_the_list_open_pick_tab_to_the_button_and_space_starts_and_stops(self):
        asoundrc = JACK_CONVERTING_DEFAULT_DEVICE + jack_capture_pcm("Mono Mic", 1)
        program = Program(self.x, ORVANE, asoundrc, cwd=ICON.parent, jack=self.jack)
        self.addCleanup(program.close)
        window = program.window()
        program.xdotool("windowfocus", "--sync", str(window.id))
        # The list has the focus first; Tab goes to the button and on round
        # to the list. F4 opens it as a popup that takes the keys until
        # Return picks the entry below the first and closes it.
        program.xdotool("key", "Tab", "Tab", "F4")
        wait_for(lambda: program.popup(window), "the opened list")
        program.xdotool("key", "Down", "Return")
        wait_for(lambda: program.popup(window) is None, "the list to close")
        program.xdotool("key", "Tab", "space")
        lines = program.wait_for_lines(lambda ls: ls[-1:] and ls[-1].startswith("start "),
                                       "the start line")
        # The program compared the first entry's name, then the picked one's.
        compared = [l.removeprefix("  compare: ") for l in lines if l.startswith("  compare: ")]
        self.assertEqual(len(compared), 2, lines)
        self.assertEqual(lines[0], f"DEBUG name repr: '{compared[1]}'")
        self.assertEqual(lines[-2:-1], ["  HIT"])
        self.assertTrue(lines[-1].startswith(f"start {compared[1]} "), lines[-1])
        wait_for(self.jack.stream_open, "the stream on the JACK server")
        program.xdotool("key", "space")
        program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "the stop line")
        wait_for(lambda: not self.jack.stream_open(), "the stream to close")
        program.request_close(window)
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.stderr(), "")


if __name__ == "__main__":
    outcome.main()
