"""Faults while passing sound through, on the real program under Xvfb."""

import os
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from xprogram import (  # noqa: E402
    JACK_DEFAULT_DEVICE, JackServer, Program, XTestCase, wait_for)

ORVANE = Path(os.environ["ORVANE_EXECUTABLE"])
ICON = Path(os.environ["ORVANE_ICON"])
PA_INIT_FAULT = os.environ["ORVANE_PA_INIT_FAULT"]


class FaultTest(XTestCase):
    def start(self, jack, extra_env=None):
        program = Program(self.x, ORVANE, JACK_DEFAULT_DEVICE, cwd=ICON.parent, jack=jack,
                          extra_env=extra_env)
        self.addCleanup(program.close)
        return program, program.window()

    def jack_to_kill(self):
        jack = JackServer(name="orvane-xtest-killed")
        self.addCleanup(jack.close)
        return jack

    def stderr_lines(self, program, count, what):
        wait_for(lambda: program.stderr().count("\n") >= count, what)
        time.sleep(0.2)  # nothing more is to come
        lines = program.stderr().splitlines()
        self.assertEqual(len(lines), count, lines)
        return lines

    def test_server_killed_mid_stream_ends_the_worker_with_one_line_and_the_window_lives(self):
        jack = self.jack_to_kill()
        program, window = self.start(jack)
        program.press_button(window)
        wait_for(jack.stream_open, "the stream to open")
        time.sleep(0.2)
        jack.kill()
        [line] = self.stderr_lines(program, 1, "the failure report")
        self.assertEqual(line, "orvane: pass-through failed: "
                               "the audio device stopped answering; its stream is left behind")
        program.press_button(window)  # clears the flag
        program.press_button(window)  # tries again: no server behind the default now
        self.stderr_lines(program, 2, "the second failure report")
        self.assertNotIn("stop", program.stdout_lines())
        program.request_close(window)
        self.assertEqual(program.wait(), 0)

    def test_default_device_gone_before_the_press_gives_one_line(self):
        jack = self.jack_to_kill()
        program, window = self.start(jack)
        jack.kill()
        program.press_button(window)
        [line] = self.stderr_lines(program, 1, "the failure report")
        self.assertTrue(line.startswith("orvane: pass-through failed: "), line)
        program.request_close(window)
        self.assertEqual(program.wait(), 0)

    def test_audio_system_that_cannot_be_initialised_at_a_press_gives_one_line(self):
        jack = JackServer()
        self.addCleanup(jack.close)
        preload = {"LD_PRELOAD": PA_INIT_FAULT, "ORVANE_TEST_PA_INIT_SUCCESSES": "1"}
        if "ASAN_OPTIONS" in os.environ:  # the preloaded library comes before ASan's
            preload["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":verify_asan_link_order=0"
        program, window = self.start(jack, preload)
        program.press_button(window)
        [line] = self.stderr_lines(program, 1, "the failure report")
        self.assertEqual(line, "orvane: pass-through failed: "
                               "could not initialise the audio system: Insufficient memory")
        lines = program.stdout_lines()
        self.assertTrue(lines[-1].startswith("start "), lines)
        program.press_button(window)  # the flag was set: this press only clears it
        time.sleep(0.3)
        self.assertEqual(program.stderr().count("\n"), 1)
        program.press_button(window)
        self.stderr_lines(program, 2, "the second failure report")
        program.request_close(window)
        self.assertEqual(program.wait(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
