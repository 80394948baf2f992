"""Breaks in the first seconds of a pass-through's sound on the benchmark's
PulseAudio server, orvane's and the floor's, each stream started at a range
of moments after the recorder's start.

    python3 bench/start_breaks.py BUILD_DIR [STEPS [SECONDS]]

Where a stream starts within the server's own two-second cycles may decide
whether its first seconds break: PulseAudio's sine source posts its sound
two seconds at a time (module-sine-source's fixed latency), and the null
sink, while only the recorder listens to it at its default two seconds,
renders that far ahead. So orvane's start is compared with the floor's over
the whole of such a cycle: start k of STEPS (k = 0 .. STEPS - 1, 20 unless
given) presses orvane's button, and starts the floor, 2k/STEPS seconds
after the recorder started, orvane first for even k and the floor first for
odd k. Each stream passes the sine for about SECONDS (default 11) after
its start, as the benchmark's do.

Prints the breaks of each program's first bench/run.py START_SECONDS of
sound at each pause, and writes its output, as it prints it, to
docs/runs/YYYY-MM-DD-HHMM-start-breaks-HOST.txt.
"""

import os
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
from run import RATE, START_CYCLE, START_SECONDS, Bench, ServerBench  # noqa: E402
from machine import machine  # noqa: E402
from sound_server import PulseServer  # noqa: E402
import stream_shape  # noqa: E402


def main():
    build = sys.argv[1]
    steps = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 11.0
    shape = Path(build, "stream_shape.json").resolve()
    if not shape.is_file():
        sys.exit(f"{shape} is missing: give a configured build directory")
    os.environ[stream_shape.VARIABLE] = str(shape)
    run_file = ROOT / "docs" / "runs" / (
        f"{time.strftime('%Y-%m-%d-%H%M', time.gmtime())}-start-breaks-{os.uname().nodename}.txt")
    with open(run_file, "w") as out:
        def say(line=""):
            print(line, flush=True)
            out.write(line + "\n")
            out.flush()

        say(f"bench/start_breaks.py {' '.join(sys.argv[1:])}: {machine()}")
        bench = Bench(build, short=False)
        bench.seconds = seconds
        server = None
        starts = {"orvane": [], "floor": []}
        try:
            server = ServerBench(bench, PulseServer)
            say(f"{server.server.title}, {RATE} Hz, 2 channels, through "
                f"{server.server.alsa_plugin}; breaks in the first {START_SECONDS} s of "
                f"each stream's sound, at seconds into it")
            say(f"    {'pause':>6}  {'orvane':40}  floor")
            for k in range(steps):
                pause = START_CYCLE * k / steps
                runs = {"orvane": server.orvane_run, "floor": server.floor_run}
                for name in (("orvane", "floor") if k % 2 == 0 else ("floor", "orvane")):
                    starts[name].append(runs[name](pause))
                times = {name: " ".join(f"{t:.2f}" for t in starts[name][-1].break_times
                                        if t < START_SECONDS) or "-"
                         for name in starts}
                say(f"    {pause:6.2f}  {times['orvane']:40}  {times['floor']}")
        finally:
            if server is not None:
                server.close()
            bench.close()
        totals = {}
        for name, runs in starts.items():
            broken = [r for r in runs if r.start_breaks]
            totals[name] = (f"{sum(r.start_breaks for r in runs)} in {len(broken)} "
                            f"of {len(runs)} starts")
        say(f"    {'total':>6}  {totals['orvane']:40}  {totals['floor']}")
        later = {name: sum(r.breaks - r.start_breaks for r in runs)
                 for name, runs in starts.items()}
        seconds_of_sound = {name: sum(r.seconds for r in runs) for name, runs in starts.items()}
        say(f"    later breaks: orvane {later['orvane']}, floor {later['floor']}; sound: "
            f"orvane {seconds_of_sound['orvane']:.0f} s, floor {seconds_of_sound['floor']:.0f} s")
    print(f"written to {run_file.relative_to(ROOT)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
