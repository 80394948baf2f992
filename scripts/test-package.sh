#!/usr/bin/env bash
# Builds the release, stages `cmake --install`, builds the Debian package,
# installs it with apt, runs the installed program, and removes it again.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

# The test's own package replaces an installed orvane and is removed at the
# end, which would take the user's with it: such a machine is refused.
read -r state version < <(dpkg-query -W -f='${db:Status-Abbrev} ${Version}\n' orvane 2>/dev/null) ||
    true
if [[ -n $state && $state != un && $state != rc ]]; then
    echo "$0: orvane $version is installed (dpkg state $state); this test installs and then" \
        "removes its own build: remove yours (apt-get remove orvane) and run it again" >&2
    exit 1
fi

bash scripts/build-package.sh
staged=$(mktemp -d)
trap 'rm -rf "$staged"' EXIT
cmake --install build/release --prefix "$staged"
package=$(ls build/release/orvane_*.deb)

# Removed again however the test ends.
remove_package() { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y orvane; }
trap 'remove_package; rm -rf "$staged"' EXIT
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "./$package"
status=0
ORVANE_STAGED_INSTALL="$staged" ORVANE_PACKAGE="$package" PYTHONDONTWRITEBYTECODE=1 \
    ORVANE_VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt) \
    /usr/bin/python3 \
    tests/packaging/package_test.py || status=$?
exit "$status"
