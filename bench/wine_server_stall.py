"""How often a held start's silence feed gives up under Wine while the
prefix's server stalls, as it does each time it saves the registry (every
30 s once a program has written to it, as each start of Wine's audio
does). tests/windows/held_start.exe (the feed held for 0.5 s, then 0.3 s
of blocks) runs RUNS times with the server stopped for STALL_MS of every
second, then RUNS times without.

    python3 bench/wine_server_stall.py WINDOWS_TESTS_BUILD [RUNS [STALL_MS]]

The set-up is bench/wine_delay.py's. Prints, for each way, how many runs
passed, how many gave up ("Wait timed out": the output gave no buffer back
within its allowance) and how many ended otherwise.
"""

import os
import signal
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wine_delay  # noqa: E402  (puts tests/support and tests/windows on the path)
from machine import machine  # noqa: E402
from wine import LONG, wine_program  # noqa: E402

GAVE_UP = "Wait timed out"


def server_of(prefix):
    """The wineserver serving `prefix`, by the files it holds open."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if Path(f"/proc/{pid}/comm").read_text().strip() != "wineserver64":
                continue
            fds = Path(f"/proc/{pid}/fd")
            if any(os.readlink(fd).startswith(str(prefix)) for fd in fds.iterdir()):
                return int(pid)
        except OSError:
            continue
    return None


class Stalls:
    """Stops the server for `stall` seconds of every second while entered."""

    def __init__(self, prefix, stall):
        self.prefix, self.stall = prefix, stall
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._run)

    def _run(self):
        while not self.done.wait(1.0 - self.stall):
            pid = server_of(self.prefix)
            if pid is None:
                continue
            os.kill(pid, signal.SIGSTOP)
            time.sleep(self.stall)
            os.kill(pid, signal.SIGCONT)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.done.set()
        self.thread.join()


def held_starts(bench, held_start, runs):
    """(passed, gave up, ended otherwise) over `runs` runs."""
    counts = [0, 0, 0]
    for _ in range(runs):
        program = bench.program(wine_program(held_start) + ["500", "0.3"])
        try:
            status = program.wait(LONG)
            counts[0 if status == 0 else 1 if GAVE_UP in program.stderr() else 2] += 1
        finally:
            program.close()
    return counts


def main():
    build = Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    stall_ms = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    print(f"bench/wine_server_stall.py {' '.join(sys.argv[1:])}: {machine()}", flush=True)
    held_start = build / "tests" / "held_start.exe"
    bench = wine_delay.WineBench(build, held_start)
    try:
        with Stalls(bench.wine.path, stall_ms / 1000):
            stalled = held_starts(bench, held_start, runs)
        steady = held_starts(bench, held_start, runs)
    finally:
        bench.close()
    for what, (passed, gave_up, other) in ((f"server stopped {stall_ms} ms a second", stalled),
                                          ("server running", steady)):
        print(f"    {what:<32} {runs} held starts: {passed} passed, {gave_up} gave up, "
              f"{other} ended otherwise")


if __name__ == "__main__":
    main()
