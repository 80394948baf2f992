#!/usr/bin/env bash
# Installs what is missing, builds with tests and runs every test. Work that
# needs nothing of other work runs beside it where the machine has the cores:
# the Windows build beside the Linux builds and suites. Each step writes to
# its own log, build/test-logs/STEP.log, and ends with one line: its verdict,
# its time, and on failure its log's last lines. Then every test of every
# step is counted from what its runner wrote (scripts/count-tests.py): each
# skipped or failed test named with why, and last one line, "N passed,
# N failed, N skipped". Run as root or with CI=true, as on the machine the
# README names, a test that skips fails (tests/support/outcome.py). With
# ORVANE_RECORD_RUN=1 the lines are also written to
# docs/runs/DATE-HHMM-test-HOST.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

cores=$(nproc)
# Below this many cores the suites run one at a time, as alone as they can be,
# and only the Windows build, at the lowest priority, runs beside them.
side_by_side_cores=8
logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
run_started=$SECONDS
# Before the first step, for its load average; python3 may come with it.
machine=$(/usr/bin/python3 bench/machine.py 2>/dev/null || true)
run=docs/runs/$(date -u +%Y-%m-%d-%H%M)-test-$(uname -n).txt
cache=${XDG_CACHE_HOME:-$HOME/.cache}/orvane
if compgen -G "$cache/windows-qt*" >/dev/null; then
    cache_state="the Windows libraries cached in $cache"
else
    cache_state="no Windows libraries cached in $cache"
fi

# step NAME NEEDS WHAT COMMAND...: runs COMMAND, output to $logs/NAME.log, once
# every step named in NEEDS has passed (skipped if one did not) and every
# step named after:STEP there has ended, and prints its line. Its verdict goes
# to $logs/NAME.status, which steps waiting on it read; the step itself always
# returns 0, so that a chain of steps goes on to the ones that do not need it.
step() {
    local name=$1 needs=$2 what=$3 verdict=ok status=0 need begun
    shift 3
    for need in $needs; do
        until [[ -f $logs/${need#after:}.status ]]; do sleep 1; done
        [[ $need == after:* || $(<"$logs/$need.status") == ok ]] ||
            verdict="skipped ($need did not pass)"
    done
    begun=$SECONDS
    if [[ $verdict == ok ]]; then
        # Run apart and waited for, so that the command keeps `set -e`, which
        # a command tested by `||` would lose.
        "$@" >"$logs/$name.log" 2>&1 </dev/null &
        wait $! || status=$?
        ((status == 0)) || verdict="FAILED (status $status)"
    fi
    local line
    line=$(printf '%6d s  %6d s  %-20s %s: %s' $((begun - run_started)) $((SECONDS - begun)) \
        "$name" "$what" "$verdict")
    # One step's lines at a time on the console.
    {
        flock 9
        echo "$line" | tee -a "$logs/verdicts"
        if [[ $verdict == FAILED* ]]; then
            echo "    the last lines of $logs/$name.log:"
            tail -n 60 "$logs/$name.log" | sed 's/^/    | /'
        fi
    } 9>>"$logs/.console"
    echo "${verdict%% *}" >"$logs/$name.status"
}

install_everything() {
    bash scripts/install-dependencies.sh --tests --windows
    # Here rather than in the Windows build, whose apt-get update could meet
    # the package test's apt-get install.
    bash scripts/windows/add-source-packages.sh
}

# Runs its command in the background where the machine has the cores for
# work side by side, and in the foreground where it has not.
beside() {
    if ((cores >= side_by_side_cores)); then
        "$@" &
    else
        "$@"
    fi
}

build_preset() {
    cmake --preset "$1"
    cmake --build --preset "$1"
}

# The step's tests as ctest ran them, in its JUnit report, which the count reads.
junit() {
    echo "--output-junit" "$PWD/$logs/$1.xml"
}

# Runs a command whose Python test scripts run outside ctest, each case's
# result added to the step's results file, which the count reads.
with_results() {
    local name=$1
    shift
    ORVANE_TEST_RESULTS=$PWD/$logs/$name.results "$@"
}

# Tests on JACK servers of fixed names (a killed server's registry slot is
# taken back by the next server of its name): two suites running them at once
# would share those servers, so they run in one suite at a time.
named_servers='^(program_faults_test|KilledPacedDevice\.)'

# Every test as built, every test again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded ones under ThreadSanitizer, and a
# short bounded run of each fuzz target.
linux() {
    local preset
    for preset in dev asan tsan fuzz; do
        beside step "build-$preset" install "the $preset build" build_preset "$preset"
    done
    # The Debian package, installed and run; the benchmark once, briefly: it
    # still measures everything (figures unchecked). It loads every core for a
    # while, so no suite runs meanwhile.
    step package install "the .deb: built, checked, installed, run" \
        with_results package bash scripts/test-package.sh
    step bench package "the benchmark, short" \
        /usr/bin/python3 bench/run.py build/release --short
    wait
    if ((cores >= side_by_side_cores)); then
        step tests-fuzz "build-fuzz after:bench" "the fuzz targets" \
            ctest --preset fuzz $(junit tests-fuzz) &
        for preset in tsan asan dev; do
            step "tests-$preset" "build-$preset after:bench" "the $preset tests" \
                ctest --preset "$preset" -E "$named_servers" $(junit "tests-$preset") &
        done
        wait
        for preset in tsan asan dev; do
            step "tests-$preset-named" "build-$preset" "the $preset tests on named JACK servers" \
                ctest --preset "$preset" -R "$named_servers" $(junit "tests-$preset-named")
        done
    else
        for preset in fuzz tsan asan dev; do
            step "tests-$preset" "build-$preset" "the $preset tests" \
                ctest --preset "$preset" $(junit "tests-$preset")
        done
    fi
}

# The Windows executable, cross-built (the first run builds its static
# libraries into the cache, the longest step, at the lowest priority so that
# the suites beside it keep the cores they ask for), and its tests under Wine;
# the release rebuilt from its own sources archive, with no checkout.
windows() {
    step windows-build install "the Windows build: libraries, orvane.exe, release" \
        nice -n 19 bash scripts/build-windows.sh --tests
    # The Wine tests' reproducibility check rebuilds build/release, which the
    # package test and the benchmark use; with few cores they also wait for
    # every Linux suite, so that no two timed suites share the cores.
    if ((cores >= side_by_side_cores)); then
        step windows-rebuild windows-build "the Windows release rebuilt from its sources archive" \
            with_results windows-rebuild nice -n 19 bash scripts/test-reproducible.sh &
        step windows-tests "windows-build after:bench" "the Windows tests under Wine" \
            bash scripts/test-windows.sh --built $(junit windows-tests)
        wait
    else
        step windows-tests "windows-build after:bench after:tests-dev" \
            "the Windows tests under Wine" bash scripts/test-windows.sh --built $(junit windows-tests)
        step windows-rebuild windows-build "the Windows release rebuilt from its sources archive" \
            with_results windows-rebuild bash scripts/test-reproducible.sh
    fi
}

if ((cores >= side_by_side_cores)); then
    mode="$cores cores: the Windows build and tests beside the Linux ones, the Linux builds side by side, then their suites"
else
    mode="$cores cores: the Windows build, at the lowest priority, beside the Linux steps, which run one at a time; then the Windows tests"
fi
echo "$mode; each step's log in $logs/"
echo "    start    time  step                 what: verdict"

# Steps run in process groups of their own (job control), so that an
# interrupted run can end them all, and nothing else.
set -m
chains=()
stop() {
    trap - INT TERM
    local chain
    for chain in "${chains[@]}"; do kill -TERM -- "-$chain" 2>/dev/null || true; done
    exit 130
}
trap stop INT TERM

step install "" "the packages, and apt's deb-src entry" install_everything &
chains+=($!)
wait
[[ -n $machine ]] || machine=$(/usr/bin/python3 bench/machine.py)
# A JACK server that died without shutting down keeps its slot in JACK's
# registry of at most eight servers; with no server running on this
# /dev/shm, none is in use. A server that sees another /dev/shm (in a mount
# namespace with one of its own) keeps its slots there.
jack_runs_here() {
    local pid here
    here=$(stat -L -c %d:%i /dev/shm)
    for pid in $(pgrep -x jackd; pgrep -x jackdbus); do
        [[ $(stat -L -c %d:%i "/proc/$pid/root/dev/shm" 2>/dev/null) == "$here" ]] && return 0
    done
    return 1
}
if ! jack_runs_here; then
    rm -rf /dev/shm/jack-shm-registry /dev/shm/jack_db-* /dev/shm/jack_sem.* /dev/shm/jack-[0-9]* \
        /dev/shm/jack_[!d]* 2>/dev/null || true
fi
windows &
chains+=($!)
linux &
chains+=($!)
wait
set +m

failed=$(grep -Lx ok "$logs"/*.status | sed 's|.*/||; s|\.status$||' | xargs)
elapsed=$((SECONDS - run_started))
# The CPU time of every process that ended and was waited for, the steps' too
# (`times` in this shell: a subshell's would count its own children only).
times >"$logs/times"
read -r user system < <(tail -n 1 "$logs/times")
cpu=$(awk -v u="$user" -v s="$system" 'function sec(t) { split(t, p, "m"); return p[1] * 60 + p[2] }
    BEGIN { printf "%.0f", sec(u) + sec(s) }')
summary="$elapsed s in all, $cpu CPU-seconds of the $((elapsed * cores)) that $cores cores had"
# Every test counted from its runner's report, and each that did not pass named.
if ! tally=$(/usr/bin/python3 scripts/count-tests.py "$logs" 2>&1); then
    tally="    the tests could not be counted: ${tally//$'\n'/ }"$'\n'"0 passed, 1 failed, 0 skipped"
    echo "0 1 0" >"$logs/counts"
fi
read -r _ failed_tests skipped_tests <"$logs/counts"
tests() { if (($1 == 1)); then echo "1 test"; else echo "$1 tests"; fi; }
if [[ -n $failed ]]; then
    summary+="; did not pass: $failed"
elif ((failed_tests)); then
    summary+="; every step passed, but $(tests "$failed_tests") failed (below)"
else
    summary+="; every step passed"
fi
((skipped_tests == 0)) || summary+="; $(tests "$skipped_tests") skipped (below, with why)"
echo "$summary"
echo "$tally"

if [[ ${ORVANE_RECORD_RUN:-} == 1 ]]; then
    {
        echo "scripts/test.sh: $machine; $cache_state"
        echo "$mode"
        echo "    start    time  step                 what: verdict"
        cat "$logs/verdicts"
        echo "$summary"
        echo "$tally"
    } >"$run"
    echo "written to $run"
fi
[[ -z $failed ]] && ((failed_tests == 0))
