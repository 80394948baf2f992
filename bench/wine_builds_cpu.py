"""orvane.exe's CPU while passing through under Wine, of two builds of it in
one run, with the bare loop's beside them as the floor, and the ratio of the
medians.

    python3 bench/wine_builds_cpu.py WINDOWS_TESTS_BUILD ORVANE_EXE OTHER_ORVANE_EXE [ROUNDS [SECONDS]]

The set-up is bench/wine_delay.py's: PulseAudio at 44100 Hz behind Wine's
ALSA audio, its default source fed a noise. Each round runs either .exe and
the bare loop (WINDOWS_TESTS_BUILD's bench/latency-loop.exe, at the high
default latencies that orvane asks for too) in turn, each passing sound for
SECONDS (20 unless given) after a second past its start; ROUNDS is 5 unless
given, and which .exe goes first alternates from round to round, so that a
change in the machine's load falls on both. The figure is the CPU of every
thread of the program's own process, Wine's code in it included; the
wineserver, which serves every process of the prefix, is not counted. It
prints the run and writes it to docs/runs/DATE-HHMM-wine-builds-cpu-HOST.txt.
"""

import os
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
import wine_delay  # noqa: E402  (puts tests/support and tests/windows on the path)
from machine import machine  # noqa: E402
from run import cpu_ns  # noqa: E402
from wine import LONG, wine_program  # noqa: E402

PAST_THE_START = 1.0  # seconds


def measured(pid, seconds):
    """The share of a core that the process used over `seconds`."""
    time.sleep(PAST_THE_START)
    before, started = cpu_ns([pid]), time.monotonic()
    time.sleep(seconds)
    return (cpu_ns([pid]) - before) / 1e9 / (time.monotonic() - started)


def orvane_cpu(bench, exe, seconds):
    return bench.passing_through(exe, lambda program: measured(program.process.pid, seconds))


def loop_cpu(bench, seconds):
    program = bench.program(wine_program(bench.loop) + ["high", str(seconds + 2 * PAST_THE_START)])
    try:
        cpu = measured(program.process.pid, seconds)
        program.wait(LONG + seconds)
    finally:
        program.close()
    return cpu


def main():
    build = sys.argv[1]
    executables = [Path(exe).resolve() for exe in sys.argv[2:4]]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 20.0
    run_file = ROOT / "docs" / "runs" / (
        f"{time.strftime('%Y-%m-%d-%H%M', time.gmtime())}-wine-builds-cpu-"
        f"{os.uname().nodename}.txt")
    with open(run_file, "w") as out:
        def say(line=""):
            print(line, flush=True)
            print(line, file=out, flush=True)

        say(f"bench/wine_builds_cpu.py {' '.join(sys.argv[1:])}: {machine()}")
        bench = wine_delay.WineBench(build, executables[0])
        figures = {exe: [] for exe in executables}
        floor = []
        try:
            for number in range(rounds):
                for exe in executables if number % 2 == 0 else executables[::-1]:
                    figures[exe].append(orvane_cpu(bench, exe, seconds))
                floor.append(loop_cpu(bench, seconds))
        finally:
            bench.close()
        say(f"Wine {os.popen('wine --version').read().strip()}, MME, PulseAudio behind winealsa, "
            f"{wine_delay.RATE} Hz, 2 channels")
        say(f"CPU while passing through, % of a core, median of {rounds} rounds of {seconds:.0f} s")
        medians = {exe: 100 * statistics.median(values) for exe, values in figures.items()}
        for exe, values in figures.items():
            say(f"  {exe}: {medians[exe]:.2f}; rounds: "
                + " ".join(f"{100 * value:.2f}" for value in values))
        floor_median = 100 * statistics.median(floor)
        say(f"  bare loop {bench.loop}: {floor_median:.2f}; rounds: "
            + " ".join(f"{100 * value:.2f}" for value in floor))
        first, second = (medians[exe] for exe in executables)
        say(f"ratio {executables[0].parent.name}/{executables[0].name} / "
            f"{executables[1].parent.name}/{executables[1].name}: {first / second:.3f}; "
            f"against the bare loop: {first / floor_median:.3f} and {second / floor_median:.3f}")
    print(f"written to {run_file.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
