"""How long a JACK dummy server in a /dev/shm of its own (a mount namespace
of its own) takes to come up while another process holds the lock of
JACK's registry, a SysV semaphore, for HOLD seconds: in the holder's IPC
namespace (`unshare -m`), and in one of its own (`unshare -m -i`); and with
the lock free. Run as root, in an IPC namespace of its own, so that the lock it
takes stalls no JACK server beside it:

    unshare -i /usr/bin/python3 bench/jack_registry_lock.py [HOLD]

A server is up once its "freewheel" client's semaphore is in its /dev/shm.
"""

import ctypes
import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from machine import machine  # noqa: E402

REGISTRY_LOCK = 0x282929  # JACK's JACK_SEMAPHORE_KEY
IPC_CREAT, IPC_EXCL, SETVAL, SEM_UNDO = 0o1000, 0o2000, 16, 0x1000


class Sembuf(ctypes.Structure):
    _fields_ = [("sem_num", ctypes.c_ushort), ("sem_op", ctypes.c_short),
                ("sem_flg", ctypes.c_short)]


def hold_lock(seconds):
    """A child that takes the registry's lock, as a JACK server does while it
    changes the registry, and keeps it for `seconds`."""
    libc = ctypes.CDLL(None, use_errno=True)
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read)
        semid = libc.semget(REGISTRY_LOCK, 1, 0o666 | IPC_CREAT | IPC_EXCL)
        if semid >= 0:  # made here, as the first JACK server makes it: free
            libc.semctl(semid, 0, SETVAL, 1)
        else:
            semid = libc.semget(REGISTRY_LOCK, 1, 0o666)
        if semid < 0 or libc.semop(semid, ctypes.byref(Sembuf(0, -1, SEM_UNDO)), 1) < 0:
            os._exit(1)
        os.write(write, b"x")
        time.sleep(seconds)
        os._exit(0)
    os.close(write)
    if os.read(read, 1) != b"x":
        raise RuntimeError("the registry's lock could not be taken")
    return pid


def start_seconds(unshare):
    """Seconds until a jackd in a /dev/shm of its own is up (60 at most)."""
    script = ("mount -t tmpfs none /dev/shm && jackd -n lock-probe -d dummy -r 48000 -p 1024 "
              ">/dev/null 2>&1 & while ! ls /dev/shm | grep -q '_lock-probe_freewheel$'; do "
              "sleep 0.02; done; kill $!")
    started = time.monotonic()
    subprocess.run([*unshare, "--propagation", "private", "sh", "-c", script], timeout=60)
    return time.monotonic() - started


def main():
    hold = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    print(f"bench/jack_registry_lock.py {hold:g}: {machine()}", flush=True)
    print(f"    lock free, unshare -m:         {start_seconds(['unshare', '-m']):5.2f} s")
    for unshare in (["unshare", "-m"], ["unshare", "-m", "-i"]):
        holder = hold_lock(hold)
        took = start_seconds(unshare)
        os.waitpid(holder, 0)
        print(f"    lock held {hold:g} s, {' '.join(unshare) + ':':<18} {took:5.2f} s")


if __name__ == "__main__":
    main()
