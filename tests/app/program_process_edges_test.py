"""The whole program at the edges of its process: started as launchers and
shells start it, without one of its standard descriptors or writing into a
pipe whose reader has gone; closed while its output is held up; and ended by
Qt itself while sound passes."""

import contextlib
import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
from held_output import OUTPUTS  # noqa: E402
from xprogram import JACK_DEFAULT_DEVICE, Program, XServer, XTestCase, wait_for  # noqa: E402

ORVANE = Path(os.environ["ORVANE_EXECUTABLE"])
ICON = Path(os.environ["ORVANE_ICON"])
# The close request's promise: the process is gone within this, whatever its
# output does.
CLOSE_BOUND = 1.0
NO_INPUT_DEVICE = 'pcm.!default { type asym playback.pcm "null" }\n'
NO_DEVICE_LINES = ["orvane: no audio input device was found"]
NO_DEVICE_PRESS = "orvane: there is no audio input device to pass through"
PASS = ["DEBUG name repr: 'jack'", "  compare: jack", "  HIT", "start jack   2  48000", "stop"]
# Where the kernel keeps a thread whose write waits: for a stopped terminal,
# for a full pipe (named so from Linux 6.x, before that pipe_write).
WRITE_WAITS = ("wait_woken", "n_tty_write", "anon_pipe_write", "pipe_write")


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

    def writing_blocked(self, program, stream="stdout"):
        """Once a thread of orvane waits inside a write of a line (orvane's
        own writes `stream` from a thread named after it)."""
        def blocked():
            for task in Path(f"/proc/{program.process.pid}/task").iterdir():
                try:
                    if (task / "wchan").read_text() in WRITE_WAITS:
                        return True
                except OSError:  # threads come and go while we look
                    continue
            return False
        try:
            wait_for(blocked, f"a write of {stream} to wait")
        except AssertionError:
            self.fail(f"no write of {stream} waits; the threads:\n"
                      f"{program.threads()}")

    def ends_at_once(self, program, what, status):
        """After `what` has just been done, the process is gone within the
        close's bound, with `status`."""
        asked = time.monotonic()
        ended = program.wait()
        took = time.monotonic() - asked
        print(f"ended {took:.2f} s after {what}", file=sys.stderr)
        self.assertEqual(ended, status)
        self.assertLess(took, CLOSE_BOUND, f"it ended {took:.2f} s after {what}")

    def closes_at_once(self, program, window):
        program.request_close(window)
        self.ends_at_once(program, "the close request", 0)

    def test_closed_while_its_terminal_is_stopped_it_ends_at_once_and_keeps_earlier_lines(self):
        # A terminal paused with Ctrl+S, or a console with a selection in it
        # on Windows: every write waits until the output is let go again.
        output = OUTPUTS["a stopped terminal"]()
        self.addCleanup(output.close)
        program = Program(self.x, ORVANE, JACK_DEFAULT_DEVICE, cwd=ICON.parent, jack=self.jack,
                          stdout_fd=output.fd)
        self.addCleanup(program.close)
        window = program.window()
        program.press_button(window)
        wait_for(self.jack.stream_open, "the stream to open")
        program.press_button(window)
        wait_for(lambda: output.read().decode().splitlines()[-1:] == ["stop"], "the stop line")
        output.hold()
        program.press_button(window)
        self.writing_blocked(program)
        self.closes_at_once(program, window)
        output.release()
        lines = output.read().decode().splitlines()
        self.assertEqual(lines[-1], "stop", lines)
        self.assertTrue(lines[-2].startswith("start "), lines)

    def test_closed_while_a_pipe_nobody_reads_is_full_it_ends_at_once(self):
        output = OUTPUTS["a full pipe"]()
        self.addCleanup(output.close)
        program = Program(self.x, ORVANE, JACK_DEFAULT_DEVICE, cwd=ICON.parent, jack=self.jack,
                          stdout_fd=output.fd)
        output.give_writer()
        self.addCleanup(program.close)
        window = program.window()
        program.press_button(window)
        self.writing_blocked(program)
        self.closes_at_once(program, window)

    def held_output_cases(self):
        """(standard stream, output kind, the program's input device, the
        lines its presses make, how many presses): standard error with no
        input device, each press a report; standard output with a device,
        presses in quick succession that start and stop pass-throughs."""
        for kind in OUTPUTS:
            yield "stderr", kind, NO_INPUT_DEVICE, 6
            yield "stdout", kind, JACK_DEFAULT_DEVICE, 6

    @contextlib.contextmanager
    def closing(self):
        """Ends the program a case started, whatever the case's outcome."""
        programs = []

        def started(run):
            programs.append(run[1])
            return run
        try:
            yield started
        finally:
            for program in programs:
                if program.process.poll() is None:
                    program.process.kill()
                    program.process.wait()

    def start_held(self, stream, kind, device):
        output = OUTPUTS[kind]()
        self.addCleanup(output.close)
        output.hold()
        # No JACK server for the program with no input device: a JACK
        # server's ports are devices too.
        program = Program(self.x, ORVANE, device, cwd=ICON.parent,
                          jack=self.jack if device == JACK_DEFAULT_DEVICE else None,
                          extra_env={"JACK_NO_START_SERVER": "1"},
                          **{f"{stream}_fd": output.fd})
        # Gone before the next case's window comes, which the clicks would miss.
        self.addCleanup(program.close)
        if hasattr(output, "give_writer"):
            output.give_writer()
        # The window comes although start-up's own line waits.
        return output, program, program.window()

    def press_quickly(self, program, window, presses):
        geometry = window.get_geometry()
        program.xdotool("mousemove", "--window", str(window.id), str(geometry.width - 20),
                        str(geometry.height // 2), "click", "--repeat", str(presses),
                        "--delay", "30", "1")

    def check_lines(self, written, stream, presses, whole):
        """The lines that came through: `whole`, all that were written;
        otherwise those before the close, which may have cut them short,
        but never within a line. Always in order and none twice."""
        self.assertTrue(not whole or written.endswith(b"\n"), written)
        lines = written.decode()[:written.rfind(b"\n") + 1].splitlines()
        if stream == "stderr":
            expected = NO_DEVICE_LINES + [NO_DEVICE_PRESS] * presses
            self.assertEqual(lines, expected if whole else expected[:len(lines)])
            return
        # A press while a pass-through starts stops it before its stream
        # opens, and the next one takes that back: whole passes, at most one
        # per two presses.
        passes, rest = divmod(len(lines), len(PASS))
        self.assertEqual(lines[:passes * len(PASS)], PASS * passes, lines)
        if whole:
            self.assertEqual(rest, 0, lines)
            self.assertTrue(1 <= passes <= presses // 2, lines)
        else:
            self.assertEqual(lines[passes * len(PASS):], PASS[:rest], lines)

    def test_presses_behind_a_held_output_never_hold_the_window_and_each_line_comes_once(self):
        for stream, kind, device, presses in self.held_output_cases():
            with self.subTest(stream=stream, output=kind), self.closing() as started:
                output, program, window = started(self.start_held(stream, kind, device))
                self.press_quickly(program, window, presses)
                program.handled(window)  # the window answers while the lines wait
                self.writing_blocked(program, stream)
                output.release()
                if stream == "stderr":
                    expected = len(NO_DEVICE_LINES) + presses
                    wait_for(lambda: output.read().count(b"\n") >= expected, "every line")
                else:
                    # Every press has been handled, and the last asked for a stop.
                    def stopped():
                        written = output.read()
                        return (written.endswith(b"stop\n") and not self.jack.stream_open()
                                and written.count(b"\nstart ") + written.startswith(b"start ")
                                == written.count(b"\nstop\n"))
                    wait_for(stopped, "the last pass-through's stop line")
                program.handled(window)
                self.closes_at_once(program, window)
                self.check_lines(output.read(), stream, presses, whole=True)

    def test_closed_while_presses_wait_behind_a_held_output_it_ends_at_once(self):
        for stream, kind, device, presses in self.held_output_cases():
            with self.subTest(stream=stream, output=kind), self.closing() as started:
                output, program, window = started(self.start_held(stream, kind, device))
                self.press_quickly(program, window, presses)
                program.handled(window)
                self.writing_blocked(program, stream)
                self.closes_at_once(program, window)
                output.release()
                self.check_lines(output.read(), stream, presses, whole=False)

    def test_display_gone_while_stdout_is_stopped_ends_the_process_at_once_with_1(self):
        # Qt calls exit() itself; its exit handlers and static destructors
        # would flush standard output, waiting for the output thread's write.
        x = XServer()
        self.addCleanup(x.close)
        output = OUTPUTS["a stopped terminal"]()
        self.addCleanup(output.close)
        program = Program(x, ORVANE, JACK_DEFAULT_DEVICE, cwd=ICON.parent, jack=self.jack,
                          stdout_fd=output.fd)
        self.addCleanup(program.close)
        window = program.window()
        output.hold()
        program.press_button(window)
        self.writing_blocked(program)
        x.kill()
        self.ends_at_once(program, "the display went", 1)
        self.assertIn("X11 connection", program.stderr())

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
