"""The whole program at the edges of its process: started as launchers and
shells start it, without one of its standard descriptors or writing into a
pipe whose reader has gone; and ended by Qt itself while sound passes."""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
from xprogram import JACK_DEFAULT_DEVICE, Program, XServer, XTestCase, wait_for  # noqa: E402

ORVANE = Path(os.environ["ORVANE_EXECUTABLE"])
ICON = Path(os.environ["ORVANE_ICON"])


class ProcessEdgesTest(XTestCase):
    jack_capture = 2

    def descriptors(self, program):
        return {number: os.readlink(f"/proc/{program.process.pid}/fd/{number}")
                for number in (0, 1, 2)}

    def check(self, closed=(), stdout_pipe=False):
        stdout_readable = 1 not in closed and not stdout_pipe
        program = Program(self.x, ORVANE, JACK_DEFAULT_DEVICE, cwd=ICON.parent, jack=self.jack,
                          closed=closed, stdout_pipe=stdout_pipe)
        self.addCleanup(program.close)
        if stdout_pipe:
            program.process.stdout.close()  # the reader goes away at once
        window = program.window()
        # A pass-through writes its lines (the lookup and "start" before the
        # stream opens, "stop" after it closes); a broken pipe costs them.
        program.press_button(window)
        wait_for(self.jack.stream_open, "the stream to open")
        program.press_button(window)
        if stdout_readable:
            program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "the stop line")
        else:
            wait_for(lambda: not self.jack.stream_open(), "the stream to close")
        program.handled(window)

        descriptors = self.descriptors(program)
        for number in closed:
            self.assertEqual(descriptors[number], "/dev/null", descriptors)
        # orvane's lines never went into the X connection, nor anywhere else
        # that a later open took the number of.
        self.assertFalse(any(d.startswith("socket:") for d in descriptors.values()), descriptors)
        program.request_close(window)
        self.assertEqual(program.wait(), 0)
        return program

    def test_started_without_stdout_its_lines_go_nowhere_and_it_closes_with_0(self):
        program = self.check(closed=(1,))
        self.assertEqual(program.stderr(), "")

    def test_started_without_stderr_its_lines_still_reach_stdout(self):
        program = self.check(closed=(2,))
        self.assertEqual(program.stdout_lines()[-1], "stop")

    def test_started_without_stdin_it_runs_as_usual(self):
        program = self.check(closed=(0,))
        self.assertEqual(program.stdout_lines()[-1], "stop")

    def test_a_stdout_reader_that_went_away_costs_lines_not_the_process(self):
        program = self.check(stdout_pipe=True)
        self.assertEqual(program.stderr(), "")

    def test_display_gone_mid_stream_ends_the_process_without_pulling_anything_from_the_worker(self):
        # Qt ends the process with exit() once its X connection breaks (a
        # session ending, an ssh -X dropping): exit handlers and static
        # destructors run while the worker still passes sound. A sanitizer
        # build reports any of them touching what the worker uses.
        x = XServer()
        self.addCleanup(x.close)
        program = Program(x, ORVANE, JACK_DEFAULT_DEVICE, cwd=ICON.parent, jack=self.jack)
        self.addCleanup(program.close)
        program.press_button(program.window())
        wait_for(self.jack.stream_open, "the stream to open")
        x.kill()
        self.assertEqual(program.wait(), 1)
        self.assertIn("X11 connection", program.stderr())


if __name__ == "__main__":
    outcome.main()
