"""Faults while passing sound through, on the real program under Xvfb."""

import os
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
from sound_server import PulseServer  # noqa: E402
from xprogram import (  # noqa: E402
    HELD, JACK_DEFAULT_DEVICE, STALLED_IN_BLOCK, JackServer, Program, XServer, XTestCase,
    stalled, wait_for)

ORVANE = Path(os.environ["ORVANE_EXECUTABLE"])
ICON = Path(os.environ["ORVANE_ICON"])
PA_FAULTS = os.environ["ORVANE_PA_FAULTS"]
# A block's allowance in orvane, and what a report may come later: a period
# of the server's before the read waits, the watch's wake-up and the test's
# polls, on a loaded machine and in a sanitizer build.
BLOCK_ALLOWANCE = 2.0
REPORT_MARGIN = 1.0
# How long start-up waits for the device listing, and its report past that.
LISTING_ALLOWANCE = 12.0
NOT_LISTED = ("orvane: the audio system did not answer within 12 s while listing the devices, "
              "so the list stays empty; check that the sound server runs, then restart orvane")
NO_DEVICE_PRESS = "orvane: there is no audio input device to pass through"
REFUSED = "orvane: could not start the pass-through: Resource temporarily unavailable"
# The close request's promise: the process is gone within this.
CLOSE_BOUND = 1.0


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
        wait_for(lambda: not worker.exists(), "the given-up worker to end",
                 explain=lambda: f"orvane's threads:\n{program.threads()}")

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

    def closes_within_its_bound(self, program, window):
        program.request_close(window)
        asked = time.monotonic()
        self.assertEqual(program.wait(), 0)
        took = time.monotonic() - asked
        self.assertLess(took, CLOSE_BOUND, f"the close took {took:.2f} s")

    def test_server_frozen_at_start_up_is_told_within_the_listings_allowance(self):
        # Two programs on each kind of server, both started while it is
        # frozen: one closed while the server stays frozen, one after it
        # thawed. All four wait side by side.
        jack = JackServer(name="orvane-xtest-frozen-at-start")
        self.addCleanup(jack.close)
        pulse = PulseServer()
        self.addCleanup(pulse.close)
        servers = {"JACK": (jack, JACK_DEFAULT_DEVICE, {}, jack),
                   "PulseAudio": (pulse, pulse.asoundrc(),
                                  {**pulse.client_env(), "JACK_NO_START_SERVER": "1"}, None)}
        runs = []
        for kind, (server, device, env, jack_server) in servers.items():
            server.freeze() if kind == "JACK" else server.process.send_signal(19)  # SIGSTOP
            for thawed in (False, True):
                x = XServer()  # a display each, so that no window covers another's button
                self.addCleanup(x.close)
                program = Program(x, ORVANE, device, cwd=ICON.parent, jack=jack_server,
                                  extra_env=env)
                self.addCleanup(program.close)
                runs.append((kind, thawed, program))
        told = {}

        def all_told():
            for _, _, program in runs:
                if program not in told and program.stderr().endswith("\n"):
                    told[program] = time.monotonic() - program.started
            return len(told) == len(runs)
        wait_for(all_told, "the listings' reports", limit=LISTING_ALLOWANCE + REPORT_MARGIN + 10,
                 interval=0.01)
        for kind, thawed, program in runs:
            with self.subTest(server=kind, thawed=thawed):
                took = told[program]
                print(f"{kind}: told {took:.2f} s after the start", file=sys.stderr)
                self.assertEqual(program.stderr().splitlines(), [NOT_LISTED])
                self.assertGreaterEqual(took, LISTING_ALLOWANCE)
                self.assertLess(took, LISTING_ALLOWANCE + REPORT_MARGIN)
                # The window comes, and a press says that the audio system is held.
                window = program.window()
                program.press_button(window)
                self.stderr_lines(program, 2, "the press's report")
                self.assertEqual(program.stderr().splitlines()[1], HELD)
                if not thawed:
                    self.closes_within_its_bound(program, window)
        jack.thaw()
        pulse.process.send_signal(18)  # SIGCONT
        for kind, thawed, program in runs:
            if not thawed:
                continue
            with self.subTest(server=kind, thawed=thawed):
                # Once the listing has returned, the audio system is free
                # again; the list stays as start-up left it, empty.
                window = program.window()

                def answered():
                    program.press_button(window)
                    program.handled(window)
                    return program.stderr().splitlines()[-1] == NO_DEVICE_PRESS
                wait_for(answered, "a press after the thaw to find the audio system free")
                self.assertEqual(set(program.stderr().splitlines()[1:]), {HELD, NO_DEVICE_PRESS})
                self.closes_within_its_bound(program, window)

    def test_refused_threads_are_told_and_leave_nothing_to_clear(self):
        jack = JackServer()
        self.addCleanup(jack.close)
        left = Path(tempfile.mkdtemp(prefix="orvane-threads-")) / "left"
        program, window = self.start(jack, {**faults(), "ORVANE_TEST_THREADS_LEFT": str(left)})
        # None: the worker's thread refused; one: the worker starts, its
        # stall watch is refused.
        for allowed, what in ((0, "the worker"), (1, "the stall watch")):
            with self.subTest(refused=what):
                before = len(program.stderr().splitlines())
                left.write_text(f"{allowed}\n")
                program.press_button(window)
                self.stderr_lines(program, before + 1, "the refusal's report")
                left.unlink()
                self.assertEqual(program.stderr().splitlines()[before], REFUSED)
                # Nothing runs and no flag is left set: the next press starts.
                self.passes_and_stops(program, window, jack, flag_set=False)
        self.closes_within_its_bound(program, window)
        left.parent.rmdir()

    def test_reports_behind_a_held_stderr_never_hold_the_window(self):
        # A stream's server killed: every later press says the audio system
        # is held, into a standard error that waits, while the window answers.
        jack = self.jack_to_kill()
        reader, writer = os.pipe()
        self.addCleanup(os.close, reader)
        self.addCleanup(os.close, writer)
        os.set_blocking(reader, False)
        program = Program(self.x, ORVANE, JACK_DEFAULT_DEVICE, cwd=ICON.parent, jack=jack,
                          stderr_fd=writer)
        self.addCleanup(program.close)
        # The test fills the pipe through an opening of its own: the
        # program's writes stay blocking, as a user's pipe's are.
        filler = os.open(f"/proc/self/fd/{writer}", os.O_WRONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, filler)
        window = program.window()
        read = bytearray()

        def report_lines():
            while True:
                try:
                    chunk = os.read(reader, 65536)
                except BlockingIOError:
                    break
                read.extend(chunk)
            return read.replace(b"\0", b"").decode().splitlines()
        program.press_button(window)
        wait_for(jack.stream_open, "the stream to open")
        time.sleep(0.2)  # blocks pass for a while: the kill finds the worker in its loop
        jack.kill()
        try:
            wait_for(lambda: report_lines() == [STALLED_IN_BLOCK], "the stall's report")
        except AssertionError:
            self.fail(f"no stall's report alone; the reports: {report_lines()}")
        try:  # held from here on: the pipe filled to its brim
            while True:
                os.write(filler, b"\0" * 4096)
        except BlockingIOError:
            pass
        # The first press clears the flag the given-up worker left set; each
        # later one says that the audio system is held.
        for _ in range(4):
            program.press_button(window)
        program.handled(window)
        try:
            wait_for(lambda: report_lines() == [STALLED_IN_BLOCK] + [HELD] * 3,
                     "the reports once the pipe is read")
        except AssertionError:
            self.fail(f"not every report came once, in order: {report_lines()}")
        self.closes_within_its_bound(program, window)

if __name__ == "__main__":
    outcome.main()
