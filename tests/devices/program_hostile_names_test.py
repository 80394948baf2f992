"""Device names no one would choose, through real PortAudio into the real window."""

import os
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
from xprogram import (  # noqa: E402
    JACK_CONVERTING_DEFAULT_DEVICE, Program, XTestCase, file_pcm, jack_capture_pcm)

ORVANE = Path(os.environ["ORVANE_EXECUTABLE"])
ICON = Path(os.environ["ORVANE_ICON"])

# Bytes as the ALSA configuration holds them; its parser reads \ooo as octal.
HOSTILE = [
    b"\xff\xfe not UTF-8".decode("latin-1"),
    "Esc\\033[2J\\033[31mred\\007 bell\\ttab\\r",
    "",
    "L" * 4096,
]



def is_clean_line(line):
    return not any(ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F for c in line)


class HostileNamesTest(XTestCase):
    jack_capture = 8

    def test_program_lists_them_and_every_diagnostic_stays_one_clean_line(self):
        data = tempfile.TemporaryDirectory(prefix="orvane-data-")
        self.addCleanup(data.cleanup)
        silence = Path(data.name) / "silence.raw"
        silence.write_bytes(bytes(4096))
        # Distinct channel counts keep every hostile name in the list; the
        # 200 file devices share one pair, so only the first of them stays.
        asoundrc = JACK_CONVERTING_DEFAULT_DEVICE
        for ports, name in zip((1, 3, 4, 5), HOSTILE):
            asoundrc += jack_capture_pcm(name, ports)
        for i in range(200):
            asoundrc += file_pcm(f"device {i:03}", silence)
        program = Program(self.x, ORVANE, asoundrc, cwd=ICON.parent, jack=self.jack)
        self.addCleanup(program.close)
        window = program.window()
        self.assertEqual(program.stderr(), "")

        # Walk the whole list: press on each item, then again to stop.
        names = None
        index = 0
        while names is None or index < len(names):
            before = len(program.stdout_lines())
            program.select_item(window, index)
            program.press_button(window)
            lines = program.wait_for_lines(
                lambda ls: any(l.startswith("start ") for l in ls[before:]), "a start line")
            program.press_button(window)
            lines = program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "a stop line")
            if names is None:  # the last item shows the whole list on its compare lines
                program.select_item(window, 40)
                start = len(lines)
                program.press_button(window)
                lines = program.wait_for_lines(
                    lambda ls: any(l.startswith("start ") for l in ls[start:]), "a start line")
                names = [l.removeprefix("  compare: ") for l in lines[start:]
                         if l.startswith("  compare: ")]
                program.press_button(window)
                program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "a stop line")
            index += 1

        lines = program.stdout_lines()
        print(f"{len(names)} items, {len(lines)} lines checked", file=sys.stderr)
        for line in lines:
            self.assertTrue(is_clean_line(line), repr(line))
        self.assertIn("device 000", names)
        self.assertNotIn("device 001", names)
        self.assertIn("", names)  # the empty name is listed, and matches the first entry
        self.assertIn("L" * 4096, names)
        self.assertIn("Esc\\x1b[2J\\x1b[31mred\\x07 bell\\ttab\\r", names)
        self.assertIn("DEBUG name repr: 'Esc\\x1b[2J\\x1b[31mred\\x07 bell\\ttab\\r'", lines)
        # Not UTF-8: read one byte a character, then repaired as code page 932.
        self.assertIn("\uf8f3\uf8f2 not UTF-8", names)
        self.assertEqual(program.stderr(), "")

        program.request_close(window)
        self.assertEqual(program.wait(), 0)


if __name__ == "__main__":
    outcome.main()
