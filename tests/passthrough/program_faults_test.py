"""Faults while passing sound through, on the real program under Xvfb."""

import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
from xprogram import (  # noqa: E402
    HELD, JACK_DEFAULT_DEVICE, STALLED_IN_BLOCK, JackServer, Program, XTestCase, stalled,
    wait_for)

ORVANE = Path(os.environ["ORVANE_EXECUTABLE"])
ICON = Path(os.environ["ORVANE_ICON"])
PA_FAULTS = os.environ["ORVANE_PA_FAULTS"]
# A block's allowance in orvane, and what a report may come later: a period
# of the server's before the read waits, the watch's wake-up and the test's
# polls, on a loaded machine and in a sanitizer build.
BLOCK_ALLOWANCE = 2.0
REPORT_MARGIN = 1.0


def faults(**counts):
    """The environment that preloads PortAudio's faults, with their counts."""
    preload = {"LD_PRELOAD": PA_FAULTS, **counts}
    if "ASAN_OPTIONS" in os.environ:  # the preloaded library comes before ASan's
        preload["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":verify_asan_link_order=0"
    return preload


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

    def jack_to_freeze(self):
        # A server that was frozen while a client's stream was left with it
        # ends by SIGPIPE when it is told to end, keeping its registry slot
        # as a killed one does.
        jack = JackServer(name="orvane-xtest-frozen")
        self.addCleanup(jack.close)
        return jack

    def stderr_lines(self, program, count, what):
        """The stderr lines once there are `count`; each test checks them
        again at its end, when more would have come."""
        wait_for(lambda: program.stderr().count("\n") >= count, what)
        lines = program.stderr().splitlines()
        self.assertEqual(len(lines), count, lines)
        return lines

    def test_server_killed_mid_stream_ends_the_worker_with_one_line_and_the_window_lives(self):
        jack = self.jack_to_kill()
        program, window = self.start(jack)
        program.press_button(window)
        wait_for(jack.stream_open, "the stream to open")
        time.sleep(0.2)  # blocks pass for a while: the kill finds the worker in its loop
        jack.kill()
        # A read from a killed JACK server never returns.
        [line] = self.stderr_lines(program, 1, "the failure report")
        self.assertEqual(line, STALLED_IN_BLOCK)
        program.press_button(window)  # clears the flag
        # The stuck read still holds the audio system: the press says so.
        program.press_button(window)
        self.stderr_lines(program, 2, "the second report")
        program.request_close(window)
        self.assertEqual(program.wait(), 0)
        self.assertNotIn("stop", program.stdout_lines())
        self.assertEqual(program.stderr().splitlines(), [STALLED_IN_BLOCK, HELD])

    def wait_for_stream(self, jack, program):
        try:
            wait_for(jack.stream_open, "the stream to open")
        except AssertionError:
            self.fail(f"no stream on the server; its clients {jack.clients()}, orvane's lines "
                      f"{program.stdout_lines()} and reports {program.stderr()!r}")

    def passes_and_stops(self, program, window, jack, flag_set=True):
        """A press that finds the flag of a failed worker set clears it; the
        next starts a pass-through on the server, the one after stops it."""
        starts = sum(l.startswith("start ") for l in program.stdout_lines())
        if flag_set:
            program.press_button(window)
        program.press_button(window)
        try:
            wait_for(lambda: sum(l.startswith("start ") for l in program.stdout_lines()) > starts,
                     "the next start line")
        except AssertionError:
            status = program.process.poll()
            state = (f"still running, its threads:\n{program.threads()}\n" if status is None
                     else f"ended with status {status}")
            self.fail(f"no start line after the presses; orvane {state}, its lines "
                      f"{program.stdout_lines()} and reports {program.stderr()!r}")
        self.wait_for_stream(jack, program)
        program.press_button(window)
        program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "the stop line")

    def frozen_mid_stream(self, after=0.0):
        """orvane passing sound through a JACK server that is frozen `after`
        seconds after the stream's clients arrived (None: on its start line),
        and its worker given up: (the server, the program, its window, the
        report, the seconds from the freeze to the report). The clients
        arrive as the stream opens: with no time after, the freeze may find
        it still starting."""
        jack = self.jack_to_freeze()
        program, window = self.start(jack)
        program.press_button(window)
        if after is None:  # as the stream opens: on its start line
            program.wait_for_lines(lambda ls: any(l.startswith("start ") for l in ls),
                                   "the start line")
        else:
            self.wait_for_stream(jack, program)
            time.sleep(after)
        jack.freeze()
        frozen = time.monotonic()
        [report] = self.stderr_lines(program, 1, "the stall report")
        self.assertIn(report, (STALLED_IN_BLOCK, stalled("while the stream was opening")))
        return jack, program, window, report, time.monotonic() - frozen

    def worker_thread(self, program):
        """The worker's thread: the first of those named after it, since the
        threads the audio libraries start from it inherit its name. First by
        the kernel's listing, which keeps a process's threads in the order
        they were made; thread ids do not: they wrap at pid_max (32768 here),
        and a library thread made after the worker may get a lower one."""
        for task in Path(f"/proc/{program.process.pid}/task").iterdir():
            try:
                if (task / "comm").read_text().strip() == "pass-through":
                    return task
            except OSError:  # threads come and go while we look
                continue
        self.fail(f"no pass-through thread; orvane's threads:\n{program.threads()}")

    def thawed(self, jack, program):
        """The server thawed, and the given-up worker's stuck call come back:
        it makes no further call, lets the audio system go and ends."""
        worker = self.worker_thread(program)
        jack.thaw()
        wait_for(lambda: not worker.exists(), "the given-up worker to end")

    def test_server_frozen_early_or_later_in_a_stream_is_reported_within_a_blocks_allowance(self):
        # By 0.3 s after its clients arrived the stream has long started:
        # starting takes a few of the server's round trips.
        for after in (0.3, 3.0):
            with self.subTest(frozen_after=after):
                jack, program, window, report, took = self.frozen_mid_stream(after)
                self.assertEqual(report, STALLED_IN_BLOCK)
                self.assertLess(took, BLOCK_ALLOWANCE + REPORT_MARGIN,
                                f"reported {took:.1f} s after the freeze")
                self.thawed(jack, program)
                program.request_close(window)
                self.assertEqual(program.wait(), 0)
                program.close()
                jack.close()  # the next round's server takes its name

    def test_server_frozen_and_thawed_then_pressed_passes_through_again(self):
        jack, program, window, report, _ = self.frozen_mid_stream()
        self.thawed(jack, program)
        self.passes_and_stops(program, window, jack)
        self.assertEqual(program.stderr().splitlines(), [report])
        program.request_close(window)
        self.assertEqual(program.wait(), 0)

    def test_server_frozen_while_the_stream_opens_then_thawed_passes_through_again(self):
        # The given-up worker's initialisation comes back once the server
        # thaws: it ends that use of PortAudio, which the next press then
        # initialises afresh. As the server comes back, libjack cancels its
        # client threads asynchronously, and one cancelled inside the
        # allocator leaves the allocator's lock held for good: the worker
        # then never ends, which orvane cannot prevent and its line tells
        # (restart). Seen in 1 of 131 runs under AddressSanitizer; the
        # scenario is run once more when the first worker stays, so that
        # only a worker that stays twice fails the test.
        for attempt in (1, 2):
            jack, program, window, report, _ = self.frozen_mid_stream(after=None)
            try:
                self.thawed(jack, program)
                break
            except AssertionError:
                if attempt == 2:
                    raise
                print("the given-up worker stayed after the thaw; once more. Its threads:\n"
                      + program.threads(), file=sys.stderr)
                program.close()
                jack.close()  # the next server takes its name
        self.passes_and_stops(program, window, jack)
        self.assertEqual(program.stderr().splitlines(), [report])
        program.request_close(window)
        self.assertEqual(program.wait(), 0)

    def test_presses_while_frozen_start_no_thread_and_once_thawed_one_passes_through(self):
        jack, program, window, report, _ = self.frozen_mid_stream()
        program.press_button(window)  # clears the flag
        program.handled(window)
        threads = len(list(Path(f"/proc/{program.process.pid}/task").iterdir()))
        presses = 50
        for _ in range(presses):
            program.press_button(window)
        program.handled(window)
        self.assertEqual(self.stderr_lines(program, 1 + presses, "a report for each press"),
                         [report] + [HELD] * presses)
        self.assertEqual(len(list(Path(f"/proc/{program.process.pid}/task").iterdir())), threads)
        self.thawed(jack, program)
        self.passes_and_stops(program, window, jack, flag_set=False)
        self.assertEqual(len(program.stderr().splitlines()), 1 + presses)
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
        self.assertEqual(program.stderr().splitlines(), [line])

    def test_audio_system_that_cannot_be_initialised_at_a_press_gives_one_line(self):
        jack = JackServer()
        self.addCleanup(jack.close)
        program, window = self.start(jack, faults(ORVANE_TEST_PA_INIT_SUCCESSES="1"))
        program.press_button(window)
        [line] = self.stderr_lines(program, 1, "the failure report")
        self.assertEqual(line, "orvane: pass-through failed: "
                               "could not initialise the audio system: Insufficient memory")
        lines = program.stdout_lines()
        self.assertTrue(lines[-1].startswith("start "), lines)
        program.press_button(window)  # the flag was set: this press only clears it
        program.press_button(window)
        self.stderr_lines(program, 2, "the second failure report")
        program.request_close(window)
        self.assertEqual(program.wait(), 0)
        # Two attempts of three presses: the middle one started nothing.
        self.assertEqual(sum(l.startswith("start ") for l in program.stdout_lines()), 2)
        self.assertEqual(len(program.stderr().splitlines()), 2)

    def test_stream_that_cannot_be_started_gives_one_line_and_the_next_press_passes_through(self):
        # The failed start closes its stream and ends that use of PortAudio:
        # the next press initialises afresh and opens the devices again.
        jack = JackServer()
        self.addCleanup(jack.close)
        program, window = self.start(jack, faults(ORVANE_TEST_PA_START_FAILURES="1"))
        program.press_button(window)
        [line] = self.stderr_lines(program, 1, "the failure report")
        _, name, channels, rate = program.stdout_lines()[-1].split()
        self.assertEqual(line, "orvane: pass-through failed: the stream could not be started at "
                               f"{channels} channels and {rate} Hz: Device unavailable")
        self.passes_and_stops(program, window, jack)
        program.request_close(window)
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.stderr().splitlines(), [line])


if __name__ == "__main__":
    outcome.main()
