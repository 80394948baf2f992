#!/usr/bin/env bash
# Builds the release, stages `cmake --install`, builds the Debian package,
# checks it (lintian, hardening-check, its changelog), installs it with apt,
# runs the installed program, and removes it again, putting back an orvane
# that was installed before.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

# An orvane the user installed is repacked from its installed files first and
# put back, with its manual or automatic mark, however the test ends.
read -r state version < <(dpkg-query -W -f='${db:Status-Abbrev} ${Version}\n' orvane 2>/dev/null) ||
    true
kept=$(mktemp -d)
trap 'rm -rf "$kept"' EXIT
if [[ -n $state && $state != un* && $state != rc* ]]; then
    if [[ $state != ii* ]]; then
        echo "$0: the installed orvane $version is in dpkg state $state, not plainly" \
            "installed, so it cannot be kept while this test installs its own build" >&2
        exit 1
    fi
    (cd "$kept" && "${sudo[@]}" dpkg-repack orvane >/dev/null)
    apt-mark showauto orvane >"$kept/auto"
    echo "keeping the installed orvane $version: $(ls "$kept"/orvane_*.deb)"
fi

bash scripts/build-package.sh
staged=$(mktemp -d)
trap 'rm -rf "$staged" "$kept"' EXIT
cmake --install build/release --prefix "$staged"
package=$(ls build/release/orvane_*.deb)

# Another apt (the system's own upgrades) may hold dpkg's lock: waited for,
# 2 minutes at most.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=120)
# Removed again however the test ends, and the user's put back.
restore() {
    "${apt[@]}" remove orvane
    local user_package
    for user_package in "$kept"/orvane_*.deb; do
        [[ -f $user_package ]] || continue
        "${apt[@]}" install --allow-downgrades "$user_package"
        [[ -s $kept/auto ]] && "${sudo[@]}" apt-mark auto orvane >/dev/null
    done
    rm -rf "$staged" "$kept"
}
trap restore EXIT
# The user's first, so that a build of the same version is installed all the same.
[[ -n $(ls "$kept"/orvane_*.deb 2>/dev/null) ]] && "${apt[@]}" remove orvane
"${apt[@]}" install "./$package"
status=0
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 tests/packaging/debian_changelog_test.py || status=$?
ORVANE_STAGED_INSTALL="$staged" ORVANE_PACKAGE="$package" PYTHONDONTWRITEBYTECODE=1 \
    ORVANE_VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt) \
    /usr/bin/python3 \
    tests/packaging/package_test.py || status=$?
exit "$status"
