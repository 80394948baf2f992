"""The whole program on real desktop sound servers (PulseAudio, and PipeWire
through its PulseAudio layer and through its own ALSA plugin), pressed with
a real mouse under Xvfb: the sine of the server's default source comes out of
its default sink whole, and a server that dies mid-stream costs one line,
told at once, and is used again once it is back."""

import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
from sound_server import (  # noqa: E402
    SINE_WHOLE_BREAKS_PER_SECOND, PipeWireAlsaServer, PipeWireServer, PulseServer, end_client,
    pass_sine, recorded_sound)
from xprogram import Program, XTestCase, wait_for  # noqa: E402

ORVANE = Path(os.environ["ORVANE_EXECUTABLE"])
ICON = Path(os.environ["ORVANE_ICON"])
# A failed read or write is told at once; this leaves room for the server's
# end to reach the client library and for the test's polls, on a loaded
# machine and in a sanitizer build, and stays below a block's allowance
# (2 s), after which a call that had not returned would be given up instead.
REPORT_BOUND = 1.5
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

    def test_server_killed_mid_stream_costs_one_line_at_once_and_once_back_passes_sound(self):
        server = self.server()
        program, window = self.start(server)
        recording = server.path / "played.raw"
        recorder = server.record_output(recording)
        self.addCleanup(end_client, recorder)
        program.press_button(window)
        self.started(program)
        wait_for(lambda: len(server.program_streams()) == 2, "orvane's streams on the server")
        # The kill finds the worker in its loop: the sine it passes has
        # reached the sink, which plays nothing else.
        wait_for(lambda: recorded_sound(recording), "orvane's sound at the sink")
        end_client(recorder)
        server.kill()
        killed = time.monotonic()
        wait_for(lambda: program.stderr().endswith("\n"), "the failure report")
        took = time.monotonic() - killed
        # One line, which the end of the test checks again, once more could
        # have come: the read or write that failed, told before the stream
        # is cleaned up.
        [report] = program.stderr().splitlines()
        self.assertTrue(report.startswith("orvane: pass-through failed: "), report)
        self.assertNotIn("stopped answering", report)
        self.assertLess(took, REPORT_BOUND, f"reported {took:.1f} s after the kill")
        self.assertNotIn("stop", program.stdout_lines())

        # The failed stream was left to itself: on a server that is back, a
        # press clears, and the next passes the sine through whole again.
        server.start()
        program.press_button(window)
        breaks, seconds = self.sine_pass(server, program, window)
        self.assertLessEqual(breaks, SINE_WHOLE_BREAKS_PER_SECOND * seconds,
                             f"{breaks} breaks in {seconds:.1f} s of sine")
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
