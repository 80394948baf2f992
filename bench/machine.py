"""What a run ran on, as the machine tells it: the first line of every run
(`python3 bench/machine.py` prints it for a run of another script)."""

import os
import time
from pathlib import Path


def machine():
    """What the run ran on, as the machine tells it."""
    model = next((line.split(":", 1)[1].strip() for line in
                  Path("/proc/cpuinfo").read_text().splitlines()
                  if line.startswith("model name")), "an unknown CPU")
    release = Path("/etc/debian_version").read_text().strip() if Path(
        "/etc/debian_version").exists() else "?"
    return (f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, Debian {release}, "
            f"Linux {os.uname().release}, {len(os.sched_getaffinity(0))} x {model}, load average "
            f"{os.getloadavg()[0]:.2f} at the start")


if __name__ == "__main__":
    print(machine())
