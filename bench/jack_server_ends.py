"""How the process-edges test's JACK servers end when they are told to, and
whether they leave a slot in JACK's registry of eight: the test ROUNDS times
on each of the dev, asan and tsan builds, one nice'd busy loop per core
beside it. The test ends orvane while its stream is open, and closing a
server that did not end with status 0 says so on stderr and takes its slot
back (tests/support/xprogram.py). Run from the project's root, as root, in a
mount and an IPC namespace of its own, pinned to the cores to measure:

    taskset -c 0,1 unshare -m -i --propagation private sh -c \
        'mount -t tmpfs none /dev/shm && exec /usr/bin/python3 bench/jack_server_ends.py [ROUNDS]'
"""

import collections
import os
import re
import struct
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from machine import machine  # noqa: E402

REGISTRY = Path("/dev/shm/jack-shm-registry")
SERVERS = 8  # JACK's MAX_SERVERS
TAKEN_BACK = re.compile(r"jackd \S+ ended with status (-?\d+) when told to: (.*); its registry "
                        r"slot taken back")


def dead_slots():
    """Slots of the registry whose server is gone: the header's server table,
    each entry a pid and a name, after six fields."""
    if not REGISTRY.exists():
        return 0
    data = REGISTRY.read_bytes()
    entry = (struct.unpack_from("<I", data, 16)[0] - 24) // SERVERS
    pids = [struct.unpack_from("<i", data, 24 + i * entry)[0] for i in range(SERVERS)]
    return sum(1 for pid in pids if pid and not Path(f"/proc/{pid}").exists())


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 6
    print(f"bench/jack_server_ends.py {rounds}: {machine()}", flush=True)
    busy = [subprocess.Popen(["nice", "-n", "19", "sh", "-c", "while :; do :; done"])
            for _ in os.sched_getaffinity(0)]
    runs, failed, most_dead = 0, 0, 0
    ends, causes = collections.Counter(), collections.Counter()
    try:
        for _ in range(rounds):
            for preset in ("dev", "asan", "tsan"):
                result = subprocess.run(["ctest", "--preset", preset, "-R",
                                         "^program_process_edges_test$"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                runs += 1
                failed += result.returncode != 0
                log = Path(f"build/{preset}/Testing/Temporary/LastTest.log").read_text(
                    errors="replace")
                for status, lines in TAKEN_BACK.findall(log):
                    ends[int(status)] += 1
                    causes["Broken pipe" in lines] += 1
                most_dead = max(most_dead, dead_slots())
    finally:
        for loop in busy:
            loop.kill()
    told = ", ".join(f"{count} with status {status}" for status, count in sorted(ends.items()))
    print(f"    {runs} runs of the test, {failed} failed; its server, told to end, ended "
          f"{told or 'with status 0 each time'}")
    if ends:
        print(f"    of those, {causes[True]} had written to a client whose socket was gone "
              f"(\"Broken pipe\" in its last lines)")
    print(f"    dead slots in the registry after a run: at most {most_dead}")


if __name__ == "__main__":
    main()
