"""Thousands of presses from the real event loop against a paced device."""

import os
import random
import sys
import unittest
from collections import Counter
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
from xprogram import JACK_DEFAULT_DEVICE, JackServer, Program, XServer, wait_for  # noqa: E402

ORVANE = Path(os.environ["ORVANE_EXECUTABLE"])
ICON = Path(os.environ["ORVANE_ICON"])
PRESSES = 2000


def thread_names(pid):
    names = []
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            names.append((task / "comm").read_text().strip())
        except FileNotFoundError:  # ended meanwhile
            pass
    return sorted(names)


class StressTest(unittest.TestCase):
    def test_rapid_presses_never_overlap_two_workers_and_leave_nothing_behind(self):
        x = XServer()
        self.addCleanup(x.close)
        jack = JackServer()
        self.addCleanup(jack.close)
        program = Program(x, ORVANE, JACK_DEFAULT_DEVICE, cwd=ICON.parent, jack=jack)
        self.addCleanup(program.close)
        window = program.window()
        pid = program.process.pid

        def settle():
            """Stops a running pass-through and waits until its worker is gone."""
            def last_pass_known():
                # A worker that wrote its start line holds a stream or is
                # opening one; once it is open, a press stops it.
                lines = program.stdout_lines()
                if lines[-1:] == ["stop"]:
                    return "stopped"
                if lines and lines[-1].startswith("start ") and jack.stream_open():
                    return "running"
                return None
            if wait_for(last_pass_known, "the last pass to run or stop") == "running":
                program.press_button(window)
                program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "the last stop")
            wait_for(lambda: not jack.clients(), "the last stream to close")
            wait_for(lambda: "stall watch" not in thread_names(pid), "the watch to end")

        # One whole pass first: the audio system then holds what it keeps.
        program.press_button(window)
        program.wait_for_lines(lambda ls: ls[-1:] != [] and ls[-1].startswith("start "), "start")
        settle()
        # The worker ends just after its "stop" and its watch, and may still
        # be listed here; threads the audio libraries start from it bear its
        # name "pass-through" too, so it cannot be waited for by name.
        threads_before = Counter(thread_names(pid))
        worker = Counter(["pass-through"])

        def as_before():
            now = Counter(thread_names(pid))
            return now == threads_before or now + worker == threads_before

        geometry = window.get_geometry()
        at = ["mousemove", "--window", str(window.id), str(geometry.width - 20),
              str(geometry.height // 2)]
        rng = random.Random(20261215)
        for _ in range(PRESSES // 100):
            commands = list(at)
            for _ in range(100):
                commands += ["click", "--delay", "0", "1", "sleep", f"{rng.uniform(0, 0.012):.4f}"]
            program.xdotool(*commands)
        program.handled(window)
        settle()

        lines = program.stdout_lines()
        passes = 0
        i = 0
        while i < len(lines):  # lookup, start, stop: never a second lookup in between
            self.assertTrue(lines[i].startswith("DEBUG name repr: "), lines[i - 2:i + 3])
            self.assertTrue(lines[i + 1].startswith("  compare: "), lines[i:i + 5])
            self.assertEqual(lines[i + 2], "  HIT")
            self.assertTrue(lines[i + 3].startswith("start "), lines[i:i + 5])
            self.assertEqual(lines[i + 4], "stop", lines[i:i + 6])
            passes += 1
            i += 5
        self.assertEqual(program.stderr(), "")
        # Threads that end after the last "stop" (seen once in ten runs: three
        # more half a second after it) are given the usual guard to go; one
        # left behind for good still fails.
        try:
            wait_for(as_before, "the threads before the presses")
        except AssertionError:
            self.fail(f"threads before the presses {threads_before}, now {thread_names(pid)}; "
                      f"JACK clients {jack.clients()}")
        self.assertEqual(jack.clients(), [])  # every stream closed
        print(f"{PRESSES} presses, {passes} passes, threads before and after {threads_before}",
              file=sys.stderr)

        program.request_close(window)
        self.assertEqual(program.wait(), 0)


if __name__ == "__main__":
    outcome.main()
