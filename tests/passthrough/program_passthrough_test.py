"""The whole program passing sound through, pressed with a real mouse under Xvfb."""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
from xprogram import (  # noqa: E402
    JACK_CONVERTING_DEFAULT_DEVICE, JACK_DEFAULT_DEVICE, Program, XTestCase, jack_capture_pcm,
    wait_for)

ORVANE = Path(os.environ["ORVANE_EXECUTABLE"])
ICON = Path(os.environ["ORVANE_ICON"])
MIC_JA = "\u30de\u30a4\u30af"
CP932_MIC = b"\x83\x7d\x83\x43\x83\x4e".decode("latin-1")



class PassthroughProgramTest(XTestCase):
    jack_capture = 4

    def start(self, default_device=JACK_CONVERTING_DEFAULT_DEVICE):
        asoundrc = default_device + jack_capture_pcm("Mono Mic", 1) + jack_capture_pcm(CP932_MIC, 3)
        program = Program(self.x, ORVANE, asoundrc, cwd=ICON.parent, jack=self.jack)
        self.addCleanup(program.close)
        return program, program.window()

    def test_press_starts_with_the_first_item_and_the_second_press_stops(self):
        program, window = self.start()
        program.press_button(window)
        lines = program.wait_for_lines(lambda ls: any(l.startswith("start ") for l in ls),
                                       "the start line")
        first = lines[1].removeprefix("  compare: ")
        self.assertEqual(lines[0], f"DEBUG name repr: '{first}'")
        self.assertEqual(lines[2], "  HIT")
        self.assertRegex(lines[3], rf"^start {first}   [1-4]  48000$")
        wait_for(self.jack.stream_open, "the stream to open")
        # The client PortAudio opens to list JACK's devices, held while JACK
        # is used, carries the process's id: JACK names a client's socket
        # after the client alone, machine-wide.
        self.assertIn(f"orvane.{program.process.pid}", self.jack.clients_with_own())
        program.press_button(window)
        lines = program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "the stop line")
        self.assertEqual(len(lines), 5)
        self.assertEqual(program.stderr(), "")

        program.request_close(window)
        self.assertEqual(program.wait(), 0)

    def test_list_holds_each_pair_once_in_order_and_a_close_mid_stream_exits_0(self):
        program, window = self.start()
        program.select_item(window, 40)  # the last item
        program.press_button(window)
        lines = program.wait_for_lines(lambda ls: any(l.startswith("start ") for l in ls),
                                       "the start line")
        names = [l.removeprefix("  compare: ") for l in lines if l.startswith("  compare: ")]
        self.assertEqual(lines[0], f"DEBUG name repr: '{names[-1]}'")
        self.assertEqual(len(names), len(set(names)))
        # In PortAudio's order: ALSA's own 2-channel "jack" pcm, ours with 1 and 3
        # channels (the name repaired), the converting default with any count, and
        # JACK's own 4-channel device. The 2-channel "default" of JACK's host API
        # repeats the first pair and is gone.
        self.assertEqual(names, ["jack", "Mono Mic", MIC_JA, "default", "system"])
        wait_for(self.jack.stream_open, "the stream to open")

        program.request_close(window)
        self.assertEqual(program.wait(), 0)
        self.assertNotIn("stop", program.stdout_lines())
        self.assertEqual(program.stderr(), "")

    def test_parameters_the_default_device_refuses_give_one_line_and_the_third_press_retries(self):
        program, window = self.start(JACK_DEFAULT_DEVICE)  # takes 2 channels only
        program.select_item(window, 40)  # the last: JACK's own 4-channel device
        program.press_button(window)
        failure = "orvane: pass-through failed: the stream could not be opened at 4 channels"
        wait_for(lambda: program.stderr().count("\n") == 1, "the failure report")
        lines = program.stdout_lines()  # the lookup: which entry the press took
        self.assertTrue(program.stderr().startswith(failure), (program.stderr(), lines))
        self.assertEqual(lines[0], "DEBUG name repr: 'system'")
        self.assertEqual(lines[-1], "start system   4  48000")

        program.press_button(window)  # only clears the flag
        program.press_button(window)  # tries again
        wait_for(lambda: program.stderr().count("\n") == 2, "the second failure report")
        # The lookup and start lines twice: the middle press started nothing.
        self.assertEqual(program.stdout_lines(), lines + lines)
        self.assertTrue(program.window())  # still there
        program.request_close(window)
        self.assertEqual(program.wait(), 0)


if __name__ == "__main__":
    outcome.main()
