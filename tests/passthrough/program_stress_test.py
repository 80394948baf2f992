"""Thousands of presses from the real event loop against a paced device,
and after each hundred a pass that must carry the input to the output."""

import os
import random
import struct
import sys
import tempfile
import unittest
from collections import Counter
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import outcome  # noqa: E402
from stream_shape import stream_shape  # noqa: E402
from xprogram import JackServer, Program, XServer, wait_for  # noqa: E402

ORVANE = Path(os.environ["ORVANE_EXECUTABLE"])
ICON = Path(os.environ["ORVANE_ICON"])
PRESSES = 2000
BATCH = 100
# The paced default devices of a JACK server (as JACK_DEFAULT_DEVICE), with
# ALSA's file plugin on either side: the input's samples come from a file of
# one steady level, and each stream's output goes to a file of its own
# (pass, pass.0001, ... in the order the streams are set up). JACK's plugin
# takes 32-bit floats, so the files hold floats.
TAPPED_DEFAULT_DEVICE = """pcm.!default {{
  type asym
  capture.pcm "fed"
  playback.pcm "tapped"
}}
pcm.fed {{
  type file
  slave.pcm {{ type jack capture_ports {{ 0 system:capture_1 1 system:capture_2 }} }}
  file "/dev/null"
  infile "{level}"
  format "raw"
}}
pcm.tapped {{
  type file
  slave.pcm {{ type jack playback_ports {{ 0 system:playback_1 1 system:playback_2 }} }}
  file "{outputs}/pass"
  format "raw"
  truncate false
}}
"""
FRAME = struct.Struct("<2f")
LEVEL = 0.25
# The level passes through orvane's 16-bit samples, and PortAudio dithers
# the float-to-integer step: a sample comes back within a few steps of 2^-15.
LEVEL_TOLERANCE = 4 / 32768
RATE = 48000


def frames_of(path):
    data = path.read_bytes()
    return [FRAME.unpack_from(data, at) for at in range(0, len(data) - FRAME.size + 1, FRAME.size)]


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
        jack = JackServer(rate=RATE)
        self.addCleanup(jack.close)
        files = tempfile.TemporaryDirectory(prefix="orvane-stress-")
        self.addCleanup(files.cleanup)
        level, outputs_dir = Path(files.name) / "level.raw", Path(files.name) / "outputs"
        outputs_dir.mkdir()
        # Longer than any pass here; once a pass has read it all, its input
        # is JACK's silence.
        level.write_bytes(FRAME.pack(LEVEL, LEVEL) * (60 * RATE))
        program = Program(x, ORVANE, TAPPED_DEFAULT_DEVICE.format(level=level, outputs=outputs_dir),
                          cwd=ICON.parent, jack=jack)
        self.addCleanup(program.close)
        window = program.window()
        pid = program.process.pid

        # Every press is the user's word: it starts or stops, or, while a
        # pass starts or closes, asks for the other once it can. So after
        # an odd number of presses a pass runs, or will, and after an even
        # one none will.
        presses = 0

        def press():
            nonlocal presses
            program.press_button(window)
            presses += 1

        def settle():
            """Stops a running pass-through and waits until its worker is gone."""
            if presses % 2:
                press()
            program.handled(window)

            def stopped():
                lines = program.stdout_lines()
                return (lines[-1:] == ["stop"] and count(lines, "start") == count(lines, "stop")
                        and not jack.clients() and as_before())
            wait_for(stopped, "the last pass to stop and its worker to go")

        def as_before():
            now = Counter(thread_names(pid))
            return now == threads_before or now + worker == threads_before

        # One whole pass first: the audio system then holds what it keeps.
        press()
        program.wait_for_lines(lambda ls: ls[-1:] != [] and ls[-1].startswith("start "), "start")
        wait_for(jack.stream_open, "the first stream to open")
        press()
        program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "the first stop")
        wait_for(lambda: not jack.clients(), "the first stream to close")
        wait_for(lambda: "stall watch" not in thread_names(pid), "the first watch to end")
        # The worker ends just after its "stop" and its watch, and may still
        # be listed here; threads the audio libraries start from it bear its
        # name "pass-through" too, so it cannot be waited for by name.
        threads_before = Counter(thread_names(pid))
        worker = Counter(["pass-through"])

        def outputs():
            """Each pass's output file, in the order the passes set them up."""
            return sorted(outputs_dir.iterdir(), key=lambda f: int(f.suffix[1:] or 0))

        def count(lines, first):
            return sum(line == first or line.startswith(first + " ") for line in lines)

        def a_pass_passes_sound():
            """Leaves a pass running that has carried a block of the input to
            its output: after an even number of presses, one press more."""
            if presses % 2 == 0:
                press()

            # A pass stopped while it started opened no stream, and so set up
            # no output: the running pass's output is the one still growing.
            seen = None

            def sounding():
                nonlocal seen
                lines = program.stdout_lines()
                files = outputs()
                if count(lines, "start") != count(lines, "stop") + 1 or not files:
                    return False
                last = (files[-1].name, files[-1].stat().st_size)
                grew, seen = seen is not None and seen[0] == last[0] and last[1] > seen[1], last
                return grew and sum(frame != (0.0, 0.0)
                                    for frame in frames_of(files[-1])) >= chunk
            try:
                wait_for(sounding, "a pass that carries a block of the input to its output")
            except AssertionError:
                lines = program.stdout_lines()
                self.fail(f"after {presses} presses no pass carries the input to its output: "
                          f"{count(lines, 'start')} starts, {count(lines, 'stop')} stops, "
                          f"{len(outputs())} outputs, the last lines {lines[-6:]}, JACK's "
                          f"clients {jack.clients()}, the threads:\n{program.threads()}")

        chunk = stream_shape().chunk
        geometry = window.get_geometry()
        at = ["mousemove", "--window", str(window.id), str(geometry.width - 20),
              str(geometry.height // 2)]
        rng = random.Random(20261215)
        # Presses at most 12 ms apart stop each pass before its first block
        # (21 ms at 48 kHz) has come; after each hundred, a pass runs until
        # the input has reached the output, and the next hundred begin by
        # stopping it.
        for _ in range(PRESSES // BATCH):
            commands = list(at)
            for _ in range(BATCH):
                commands += ["click", "--delay", "0", "1", "sleep", f"{rng.uniform(0, 0.012):.4f}"]
            program.xdotool(*commands)
            presses += BATCH
            program.handled(window)
            a_pass_passes_sound()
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
        # Every pass that opened its stream set up an output of its own (one
        # stopped while it started opened none), and what reached each is
        # the input, whole blocks of it and nothing else: none of silence
        # between (the input's level lasts longer than every pass here).
        files = outputs()
        self.assertLessEqual(len(files), passes, "outputs set up, and passes")
        sounding = 0
        for path in files:
            frames = frames_of(path)
            with self.subTest(output=path.name):
                self.assertEqual(len(frames) % chunk, 0, f"{len(frames)} frames")
                stray = [frame for frame in frames
                         if any(abs(sample - LEVEL) > LEVEL_TOLERANCE for sample in frame)]
                self.assertEqual(stray[:4], [], f"{len(stray)} of {len(frames)} frames")
            sounding += bool(frames)
        # One after each hundred presses at least; the first pass is stopped
        # as soon as its stream is open, before any block.
        self.assertGreaterEqual(sounding, PRESSES // BATCH, "passes that carried sound")
        # Threads that end after the last "stop" (seen once in ten runs: three
        # more half a second after it) are given the usual guard to go; one
        # left behind for good still fails.
        try:
            wait_for(as_before, "the threads before the presses")
        except AssertionError:
            self.fail(f"threads before the presses {threads_before}, now {thread_names(pid)}; "
                      f"JACK clients {jack.clients()}")
        self.assertEqual(jack.clients(), [])  # every stream closed
        print(f"{PRESSES} presses, {passes} passes, {sounding} of them carrying sound, "
              f"threads before and after {threads_before}", file=sys.stderr)

        program.request_close(window)
        self.assertEqual(program.wait(), 0)


if __name__ == "__main__":
    outcome.main()
