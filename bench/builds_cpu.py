"""orvane's CPU while passing through, of two builds in one run: the
benchmark's JACK measurement (bench/run.py) of each build's orvane and floor
in turn, on one JACK dummy server, and the ratio of the medians.

    python3 bench/builds_cpu.py BUILD_DIR OTHER_BUILD_DIR [ROUNDS]

ROUNDS (5 unless given) of ORVANE_BENCH_SECONDS (20) each; the builds take
turns, and which one goes first alternates from round to round, so that a
change in the machine's load falls on both.
"""

import os
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import run  # noqa: E402
from machine import machine  # noqa: E402


def orvane_cpu(bench):
    program, window = bench.orvane()
    program.press_button(window)
    run.wait_for(bench.jack.stream_open, "orvane's stream")
    cpu = bench.measure_cpu([program.process.pid])
    program.request_close(window)
    program.wait()
    program.close()
    return cpu


def floor_cpu(bench):
    floor = bench.floor()
    run.wait_for(bench.jack.stream_open, "the floor's stream")
    cpu = bench.measure_cpu([floor.pid])
    run.floor_figures(floor)
    return cpu


def main():
    builds = [Path(build).resolve() for build in sys.argv[1:3]]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    print(f"bench/builds_cpu.py {' '.join(sys.argv[1:])}: {machine()}", flush=True)
    os.environ[run.stream_shape.VARIABLE] = str(builds[0] / "stream_shape.json")
    bench = run.Bench(builds[0], short=False)
    figures = {build: {"orvane": [], "floor": []} for build in builds}
    try:
        for number in range(rounds):
            for build in builds if number % 2 == 0 else builds[::-1]:
                bench.build = build
                marker = bench.marker()  # the default devices connect to it
                figures[build]["orvane"].append(orvane_cpu(bench))
                figures[build]["floor"].append(floor_cpu(bench))
                bench.marker_result(marker)
    finally:
        bench.close()
    medians = {build: {program: 100 * statistics.median(values)
                       for program, values in programs.items()}
               for build, programs in figures.items()}
    print(f"CPU while passing through, % of a core, median of {rounds} rounds of "
          f"{bench.seconds:.0f} s")
    for build, programs in figures.items():
        print(f"  {build}: orvane {medians[build]['orvane']:.2f}, floor "
              f"{medians[build]['floor']:.2f}; rounds: orvane "
              + " ".join(f"{100 * value:.2f}" for value in programs["orvane"])
              + ", floor " + " ".join(f"{100 * value:.2f}" for value in programs["floor"]))
    first, second = (medians[build] for build in builds)
    print(f"ratio {builds[0].name} / {builds[1].name}: orvane "
          f"{first['orvane'] / second['orvane']:.3f}, floor {first['floor'] / second['floor']:.3f}")


if __name__ == "__main__":
    main()
