"""How a process that ends itself with TerminateProcess mid-stream ends
under Wine, with no orvane code in it: bench/terminate_mid_stream.cpp (the
bare loop on a thread of its own) runs RUNS times, each ended after a time
drawn between 200 and 3,000 ms from SEED (the same SEED, the same times),
behind Wine's ALSA driver and ALSA's pulse plugin.

    python3 bench/wine_terminate_mid_stream.py WINDOWS_TESTS_BUILD [RUNS [SEED]]

The set-up is bench/wine_delay.py's. Prints how many runs ended with status
0, how many by SIGSEGV after glibc's assertion on a mutex whose owner died
(PulseAudio's client thread meeting the lock a thread ended by Wine still
held), and how many otherwise, each of the last two with its time and
stderr.
"""

import random
import signal
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wine_delay  # noqa: E402  (puts tests/support and tests/windows on the path)
from machine import machine  # noqa: E402
from wine import LONG, PULSE_LOCK_OWNER_DIED, wine_program  # noqa: E402


def main():
    build = Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 2027
    print(f"bench/wine_terminate_mid_stream.py {' '.join(sys.argv[1:])}: {machine()}", flush=True)
    program_path = build / "bench" / "terminate-mid-stream.exe"
    bench = wine_delay.WineBench(build, program_path)
    draw = random.Random(seed)
    clean, raced, other = 0, [], []
    try:
        for run in range(1, runs + 1):
            ms = draw.randint(200, 3000)
            program = bench.program(wine_program(program_path) + [str(ms)])
            try:
                status = program.wait(LONG)
                if status == 0:
                    clean += 1
                elif status == -signal.SIGSEGV and PULSE_LOCK_OWNER_DIED in program.stderr():
                    raced.append((run, ms, program.stdout().strip(), program.stderr().strip()))
                else:
                    other.append((run, ms, program.ended()))
            finally:
                program.close()
    finally:
        bench.close()
    print(f"    {runs} runs: {clean} ended with status 0, {len(raced)} by SIGSEGV after the "
          f"assertion, {len(other)} otherwise")
    for run, ms, out, err in raced:
        print(f"        run {run}, ended at {ms} ms ({out or 'not yet streaming'}): {err}")
    for run, ms, how in other:
        print(f"        run {run}, ended at {ms} ms: {how}")


if __name__ == "__main__":
    main()
