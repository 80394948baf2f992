"""Where the heap of a program loaded as Debian's wine64 is (a non-PIE
executable at 0x7d000000) begins, with the kernel's address randomisation
and without it (`setarch -R`): with it, the heap may begin just below the
page where Wine maps the shared user data, 0x7ffe0000, and cover it before
Wine maps it.
    python3 bench/wine_heap_start.py [RUNS]
Prints, for each way, the lowest and highest start and how many began in
the 2 MB below that page."""

import subprocess
import sys
import tempfile
from pathlib import Path

SHARED_USER_DATA = 0x7FFE0000
BELOW = 2 << 20

PROGRAM = '#include <stdio.h>\n#include <unistd.h>\nint main(void) { printf("%p\\n", sbrk(0)); }\n'


def starts(binary, prefix, runs):
    return [int(subprocess.run([*prefix, str(binary)], capture_output=True, text=True,
                               check=True).stdout, 16) for _ in range(runs)]


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    with tempfile.TemporaryDirectory() as scratch:
        source, binary = Path(scratch) / "heap.c", Path(scratch) / "heap"
        source.write_text(PROGRAM)
        subprocess.run(["gcc", "-O2", "-no-pie", "-Wl,-Ttext-segment=0x7d000000", str(source),
                        "-o", str(binary)], check=True)
        for name, prefix in (("randomised", []), ("setarch -R", ["setarch", "-R"])):
            found = starts(binary, prefix, runs)
            near = sum(1 for start in found if SHARED_USER_DATA - BELOW <= start < SHARED_USER_DATA)
            print(f"{name}: {runs} heaps began at {min(found):#x} to {max(found):#x}, "
                  f"{near} in the 2 MB below {SHARED_USER_DATA:#x}")


if __name__ == "__main__":
    main()
