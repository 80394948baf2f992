#!/usr/bin/env bash
# Installs what is missing, builds with tests and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-dependencies.sh --tests
for preset in dev asan tsan fuzz; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
done
# A JACK server that died without shutting down keeps its slot in JACK's
# registry of at most eight servers; with no server running, none is in use.
if ! pgrep -x jackd >/dev/null && ! pgrep -x jackdbus >/dev/null; then
    rm -rf /dev/shm/jack-shm-registry /dev/shm/jack_db-* /dev/shm/jack_sem.* /dev/shm/jack-[0-9]* \
        /dev/shm/jack_[!d]* 2>/dev/null || true
fi
# The Debian package, installed and run; the benchmark once, briefly: it still
# measures everything (figures unchecked).
bash scripts/test-package.sh
/usr/bin/python3 bench/run.py build/release --short
# Every test as built, every test again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded ones under ThreadSanitizer, and a
# short bounded run of each fuzz target.
ctest --preset fuzz --output-on-failure
ctest --preset tsan --output-on-failure
ctest --preset asan --output-on-failure
ctest --preset dev --output-on-failure
# The Windows executable, cross-built (the first run builds its static
# libraries into a cache), and its tests under Wine.
bash scripts/test-windows.sh
# The Windows release rebuilt from its own sources archive, with no checkout.
bash scripts/test-reproducible.sh
