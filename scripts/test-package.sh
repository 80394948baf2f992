#!/usr/bin/env bash
# Builds the release, stages `cmake --install`, builds the Debian package,
# installs it with apt, runs the installed program, and removes it again.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

bash scripts/build-package.sh
staged=$(mktemp -d)
trap 'rm -rf "$staged"' EXIT
cmake --install build/release --prefix "$staged"
package=$(ls build/release/orvane_*.deb)

"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "./$package"
status=0
ORVANE_STAGED_INSTALL="$staged" ORVANE_PACKAGE="$package" PYTHONDONTWRITEBYTECODE=1 \
    ORVANE_VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt) \
    /usr/bin/python3 \
    tests/packaging/package_test.py || status=$?
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y orvane
exit "$status"
