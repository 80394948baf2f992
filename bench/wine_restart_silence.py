"""The silences inside what a pass-through played under Wine, with the
prefix's server stopped for STALL_MS of every second and then without:
tests/windows/held_start.exe (the silence feed held for 0.5 s, then 5 s of
blocks through the bare loop's copy) and the bare loop itself
(bench/latency_loop.cpp, high latency, 5.5 s), RUNS times each way.

    python3 bench/wine_restart_silence.py WINDOWS_TESTS_BUILD [RUNS [STALL_MS]]

The set-up is bench/wine_delay.py's. Prints, for each program and way, every
run's silences longer than 100 frames, in seconds, and how many of the runs
had one of 1.8 to 2.2 s: the shape of Wine's output started again after it
had run dry.
"""

import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wine_delay  # noqa: E402  (puts tests/support and tests/windows on the path)
from machine import machine  # noqa: E402
from wine import BYTES_PER_SECOND, LONG, wine_program  # noqa: E402
from wine_server_stall import Stalls  # noqa: E402

RESTART = (1.8, 2.2)  # seconds


def silences(played):
    """The runs of silence inside the played sound, in seconds."""
    inside = played.strip(b"\0")
    return [len(run.group()) / BYTES_PER_SECOND for run in re.finditer(b"\0{400,}", inside)]


def passes(bench, command, seconds, runs):
    found = []
    for _ in range(runs):
        def run():
            program = bench.program(command)
            try:
                program.wait(LONG + seconds)
            finally:
                program.close()
        _, played = bench.recorded(run)
        found.append(silences(played))
    return found


def main():
    build = Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    stall_ms = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    print(f"bench/wine_restart_silence.py {' '.join(sys.argv[1:])}: {machine()}", flush=True)
    held_start = build / "tests" / "held_start.exe"
    bench = wine_delay.WineBench(build, held_start)
    programs = {"held start": (wine_program(held_start) + ["500", "5"], 5.5),
                "bare loop": (wine_program(bench.loop) + ["high", "5.5"], 5.5)}
    results = []
    try:
        for way in (f"server stopped {stall_ms} ms a second", "server running"):
            for name, (command, seconds) in programs.items():
                if way == "server running":
                    found = passes(bench, command, seconds, runs)
                else:
                    with Stalls(bench.wine.path, stall_ms / 1000):
                        found = passes(bench, command, seconds, runs)
                results.append((way, name, found))
    finally:
        bench.close()
    for way, name, found in results:
        restarted = sum(any(RESTART[0] <= s <= RESTART[1] for s in run) for run in found)
        print(f"    {way:<30} {name:<10} {restarted} of {runs} runs with a silence of "
              f"{RESTART[0]}-{RESTART[1]} s")
        for n, run in enumerate(found, 1):
            print(f"        run {n}: " + (", ".join(f"{s:.3f} s" for s in run) or "no silence"))


if __name__ == "__main__":
    main()
