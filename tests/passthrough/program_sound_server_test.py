"""The whole program on real desktop sound servers (PulseAudio, and PipeWire
through its PulseAudio layer and through its own ALSA plugin), pressed with
a real mouse under Xvfb: the sine of the server's default source comes out of
its default sink whole, and a server that dies mid-stream costs one
line, not the program."""

import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
from sound_server import (  # noqa: E402
    SINE_WHOLE_BREAKS_PER_SECOND, PipeWireAlsaServer, PipeWireServer, PulseServer, pass_sine)
from xprogram import STALLED, Program, XTestCase, wait_for  # noqa: E402

ORVANE = Path(os.environ["ORVANE_EXECUTABLE"])
ICON = Path(os.environ["ORVANE_ICON"])
# ALSA's default goes to the server through a plugin (the server's asoundrc).
# With a JACK dummy server running, ALSA's "jack" pcm comes first with 2
# channels at 48000 Hz, the server's own format, which the stream then opens
# on the server's devices.


class SoundServerCases:
    """The cases, for a server class given by each test class below."""

    jack_capture = 2
    server_class = None
    def start(self, server):
        program = Program(self.x, ORVANE, server.asoundrc(), cwd=ICON.parent, jack=self.jack,
                          extra_env=server.client_env())
        self.addCleanup(program.close)
        return program, program.window()

    def server(self):
        server = self.server_class()
        self.addCleanup(server.close)
        return server

    def started(self, program, after=0):
        """Waits for a "start " line past the first `after` lines; returns all lines."""
        return program.wait_for_lines(
            lambda ls: any(l.startswith("start ") for l in ls[after:]), "the start line")

    def sine_pass(self, server, program, window):
        """Passes the sine through from a press to the next one's "stop";
        returns (breaks, seconds of sine) of what was played."""
        before = len(program.stdout_lines())

        def start():
            program.press_button(window)
            lines = self.started(program, after=before)
            self.assertEqual([l for l in lines[before:] if l.startswith("start ")],
                             ["start jack   2  48000"])

        def stop():
            program.press_button(window)
            program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "the stop line")

        breaks, seconds = pass_sine(server, start, stop, 5)
        self.assertGreater(seconds, 3.0)
        return breaks, seconds

    def test_sine_passes_through_whole_and_the_second_press_stops(self):
        server = self.server()
        program, window = self.start(server)
        breaks, seconds = self.sine_pass(server, program, window)
        self.assertLessEqual(breaks, SINE_WHOLE_BREAKS_PER_SECOND * seconds,
                             f"{breaks} breaks in {seconds:.1f} s of sine")
        self.assertEqual(program.stderr(), "")
        program.request_close(window)
        self.assertEqual(program.wait(), 0)

    def test_server_killed_mid_stream_costs_one_line_and_a_later_press_starts_again(self):
        server = self.server()
        program, window = self.start(server)
        program.press_button(window)
        self.started(program)
        wait_for(lambda: len(server.program_streams()) == 2, "orvane's streams on the server")
        time.sleep(0.5)  # blocks pass for a while: the kill finds the worker in its loop
        server.kill()
        # A read that fails is reported once the stream has closed, which
        # may take up to the closing allowance.
        wait_for(lambda: program.stderr().endswith("\n"), "the failure report")
        # Whether the stream reports the loss or stops answering depends on
        # where the server's end finds it; either way it is one line, which
        # the end of the test checks again, once more could have come.
        [report] = program.stderr().splitlines()
        self.assertTrue(report.startswith("orvane: pass-through failed: "), report)
        self.assertNotIn("stop", program.stdout_lines())

        # As after any failed pass-through: a press clears, the next starts
        # again, here on a server that is back.
        server.start()
        program.press_button(window)
        program.press_button(window)
        wait_for(lambda: sum(l.startswith("start ") for l in program.stdout_lines()) == 2,
                 "the second start line")
        if report == STALLED:
            # The stuck call keeps PortAudio for as long as it lasts, and
            # PulseAudio's plugin can keep it for good: the new start waits
            # behind it and, while it lasts, is given up in turn.
            wait_for(lambda: len(program.stderr().splitlines()) == 2
                     or len(server.program_streams()) == 2, "the new streams or a second report")
            if len(server.program_streams()) < 2:
                self.assertEqual(program.stderr().splitlines(), [report, STALLED])
                program.request_close(window)
                self.assertEqual(program.wait(), 0)
                return
        wait_for(lambda: len(server.program_streams()) == 2, "the new streams on the server")
        program.press_button(window)
        program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "the stop line")
        self.assertEqual(program.stderr().splitlines(), [report])
        program.request_close(window)
        self.assertEqual(program.wait(), 0)


class PulseAudioProgramTest(SoundServerCases, XTestCase):
    server_class = PulseServer


class PipeWireProgramTest(SoundServerCases, XTestCase):
    server_class = PipeWireServer


class PipeWireAlsaProgramTest(SoundServerCases, XTestCase):
    server_class = PipeWireAlsaServer


if __name__ == "__main__":
    outcome.main()
