"""How often a JACK server stopped (SIGSTOP) just as a client comes or goes
is stopped while it holds the lock of JACK's registry, and what a second
server's client meets then. Each round starts `jack_lsp` on the first
server, stops that server 0 to 60 ms later (`jack_lsp` takes some 60 ms),
and times a `jack_lsp` on the second; a server stopped with the lock stays
stopped for FREEZE seconds. Run as root, in a mount and an IPC namespace of
its own, so that the lock it lets a server keep stalls no JACK server beside
it:

    unshare -m -i --propagation private sh -c \
        'mount -t tmpfs none /dev/shm && exec /usr/bin/python3 bench/jack_frozen_server.py [ROUNDS]'

The lock is held when the semaphore's value is 0; its holder is the
semaphore's last caller (JACK takes it with SEM_UNDO).
"""

import ctypes
import os
import random
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from jack_registry_lock import REGISTRY_LOCK  # noqa: E402
from machine import machine  # noqa: E402

GETPID, GETVAL = 11, 12
FREEZE = 2.0
SHM = Path("/dev/shm")


def start_server(name):
    server = subprocess.Popen(["jackd", "-n", name, "-d", "dummy", "-r", "48000", "-p", "1024"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while not any(e.name.endswith(f"_{name}_freewheel") for e in SHM.iterdir()):
        if time.monotonic() > deadline or server.poll() is not None:
            raise RuntimeError(f"jackd {name} did not come up")
        time.sleep(0.02)
    return server


def lock_holder(libc, semid):
    """The pid that holds the registry's lock, or None while it is free."""
    if libc.semctl(semid, 0, GETVAL) != 0:
        return None
    return libc.semctl(semid, 0, GETPID)


def client_seconds(server_name):
    started = time.monotonic()
    subprocess.run(["jack_lsp", "-s", server_name], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=FREEZE * 5)
    return time.monotonic() - started


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    print(f"bench/jack_frozen_server.py {rounds}: {machine()}", flush=True)
    libc = ctypes.CDLL(None, use_errno=True)
    frozen, beside = start_server("frozen-probe"), start_server("beside-probe")
    semid = libc.semget(REGISTRY_LOCK, 1, 0o666)
    if semid < 0:
        raise RuntimeError("no registry lock: the servers did not make it")
    caught, free = [], []
    try:
        for _ in range(rounds):
            client = subprocess.Popen(["jack_lsp", "-s", "frozen-probe"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(random.uniform(0, 0.06))
            frozen.send_signal(signal.SIGSTOP)
            stopped = time.monotonic()
            time.sleep(0.01)  # what was on its way to the server is there
            holder = lock_holder(libc, semid)
            took = client_seconds("beside-probe")
            if holder == frozen.pid:
                time.sleep(max(0.0, FREEZE - (time.monotonic() - stopped)))
            frozen.send_signal(signal.SIGCONT)
            client.wait(timeout=20)
            (caught if holder == frozen.pid else free).append(took)
    finally:
        for server in (frozen, beside):
            server.send_signal(signal.SIGCONT)
            server.terminate()
            server.wait()
    print(f"    the stopped server held the lock in {len(caught)} of {rounds} rounds")
    for name, times in (("held", caught), ("free", free)):
        if times:
            print(f"    lock {name}: the other server's client took "
                  f"{min(times):.2f}-{max(times):.2f} s (stopped for {FREEZE:g} s)")


if __name__ == "__main__":
    main()
