"""The pass-through's steady delay and its breaks under Wine, with PortAudio's
low and high default latencies in alternating runs of the bare loop, and
orvane.exe's own.

    python3 bench/wine_delay.py WINDOWS_TESTS_BUILD ORVANE_EXE [ROUNDS [SECONDS]]

Wine's audio goes to ALSA and on to a PulseAudio server of our own at
44100 Hz (Wine's every device's rate, so the bytes pass unchanged), whose
default source is the monitor of a null sink `feed` that plays a long noise
with no zero byte. The monitors of `feed` (what a program captures) and of
the default sink `out` (what it plays) are recorded side by side, both
recorders started at one moment: a stretch of noise found at byte i of the
first recording and at byte j of the second was delayed by (j - i) bytes.
Probed every half second of the steady state (from 3 s after the first
sound played), the median is the delay. A break is a run of zero bytes
inside what was played: silence where the output ran dry. "Lost" is the
share of the captured sound that was never played: Wine's MME capture can
drop frames of its own, for any program alike, and more when its buffers
are small.
"""

import os
import random
import re
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "support"))
sys.path.insert(0, str(ROOT / "tests" / "windows"))
from sound_server import PulseServer, end_client  # noqa: E402
from wine import (  # noqa: E402
    BYTES_PER_SECOND, LONG, RATE, WinePrefix, bytes_lost_between_stretches, wine_program)
from xprogram import Program, XServer, wait_for  # noqa: E402
sys.path.insert(0, str(ROOT / "bench"))
from machine import machine  # noqa: E402

PROBE = 64  # bytes of noise: unique within the recording
ASOUNDRC = "pcm.!default {{\n  type pulse\n  server \"unix:{socket}\"\n}}\n"


def delays_and_breaks(captured, played):
    """Delays in ms at each probe of the steady state, the breaks, and the
    share of the captured sound that never reached the output."""
    first = next((n for n, byte in enumerate(played) if byte), None)
    if first is None:
        return [], 0, 1.0
    last = len(played.rstrip(b"\0"))
    delays = []
    for j in range(first + 3 * BYTES_PER_SECOND, last - BYTES_PER_SECOND, BYTES_PER_SECOND // 2):
        j -= j % 4  # a whole frame
        i = captured.find(played[j:j + PROBE])
        if i >= 0:
            delays.append(1000 * (j - i) / BYTES_PER_SECOND)
    inside = played[first:last]
    breaks = sum(1 for n in range(1, len(inside)) if inside[n] == 0 and inside[n - 1] != 0)
    lost = 0
    for stretch in re.split(b"\0{4,}", inside):
        try:
            lost += bytes_lost_between_stretches(stretch, captured) if len(stretch) > 64 else 0
        except AssertionError:  # a gap wider than the search: all of the stretch
            lost += len(stretch)
    return delays, breaks, lost / (lost + len(inside))


class WineBench:
    def __init__(self, build, orvane_exe):
        self.loop = Path(build).resolve() / "bench" / "latency-loop.exe"
        self.orvane = Path(orvane_exe).resolve()
        self.data = tempfile.TemporaryDirectory(prefix="orvane-wine-bench-")
        data = Path(self.data.name)
        self.x = XServer()
        self.pulse = PulseServer(rate=RATE)
        self.wine = WinePrefix(data)
        noise = random.Random(2205).randbytes(400 * BYTES_PER_SECOND).replace(b"\0", b"\1")
        self.noise = data / "noise.raw"
        self.noise.write_bytes(noise)
        self.feed = self.pulse.play_as_input(self.noise)

    def close(self):
        end_client(self.feed)
        self.wine.close()
        self.pulse.close()
        self.x.close()
        self.data.cleanup()

    def recorded(self, run):
        """Both monitors recorded around run(): (captured, played)."""
        captured = Path(self.data.name) / "captured.raw"
        played = Path(self.data.name) / "played.raw"
        recorders = [self.pulse.record_output(captured, "feed.monitor"),
                     self.pulse.record_output(played)]
        try:
            run()
            time.sleep(2.5)  # the recorders' fragments
        finally:
            for recorder in recorders:
                end_client(recorder)
        return captured.read_bytes(), played.read_bytes()

    def program(self, command):
        program = Program(self.x, command, ASOUNDRC.format(socket=self.pulse.socket),
                          cwd=ROOT / "assets", extra_env=self.wine.program_env())
        return program

    def loop_run(self, latency, seconds):
        outcome = {}

        def run():
            program = self.program(wine_program(self.loop) + [latency, str(seconds)])
            try:
                program.wait(LONG + seconds)
                outcome["figures"] = program.stdout().strip()
            finally:
                program.close()
        return self.recorded(run), outcome["figures"]

    def passing_through(self, exe, meanwhile):
        """Runs `exe` (an orvane.exe), presses start, calls `meanwhile` with
        the program once its start line is out, presses stop and closes it;
        returns what `meanwhile` returned."""
        program = self.program(wine_program(exe))
        try:
            window = wait_for(program.window, "the orvane window", limit=LONG)
            program.press_button(window)
            program.wait_for_lines(lambda ls: any(l.startswith("start ") for l in ls),
                                   "the start line")
            result = meanwhile(program)
            program.press_button(window)
            program.wait_for_lines(lambda ls: ls[-1:] == ["stop"], "the stop line")
            program.request_close(window)
            program.wait(LONG)
        finally:
            program.close()
        return result

    def orvane_run(self, seconds):
        def run():
            self.passing_through(self.orvane, lambda _: time.sleep(seconds))
        return self.recorded(run), ""


def main():
    build, orvane_exe = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 20.0
    print(f"bench/wine_delay.py {' '.join(sys.argv[1:])}: {machine()}", flush=True)
    bench = WineBench(build, orvane_exe)
    results = {"loop, low latency": [], "loop, high latency": [], "orvane.exe": []}
    try:
        for _ in range(rounds):
            for latency in ("low", "high"):
                recordings, figures = bench.loop_run(latency, seconds)
                results[f"loop, {latency} latency"].append((*delays_and_breaks(*recordings),
                                                            figures))
            recordings, _ = bench.orvane_run(seconds)
            results["orvane.exe"].append((*delays_and_breaks(*recordings), ""))
    finally:
        bench.close()
    print(f"Wine {os.popen('wine --version').read().strip()}, MME, PulseAudio 16 behind "
          f"winealsa, {RATE} Hz, 2 channels; {rounds} runs of {seconds:.0f} s each, alternating")
    print(f"    {'what':<22} {'delay median':>12} {'min':>8} {'max':>8} {'breaks':>7} "
          f"{'lost':>6}  PortAudio's figures (last run)")
    for what, runs in results.items():
        delays = [d for run in runs for d in run[0]]
        breaks = sum(run[1] for run in runs)
        lost = statistics.mean(run[2] for run in runs)
        if not delays:
            print(f"    {what:<22} {'no sound':>12}")
            continue
        print(f"    {what:<22} {statistics.median(delays):9.0f} ms {min(delays):5.0f} ms "
              f"{max(delays):5.0f} ms {breaks:7d} {100 * lost:5.1f}%  {runs[-1][3]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
