#!/usr/bin/env bash
# Builds the Debian package build/release/orvane_VERSION_amd64.deb. Its files
# carry the commit's time (SOURCE_DATE_EPOCH, from scripts/source-info.sh), so
# the same commit gives the same package wherever and whenever it is built.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/source-info.sh

cmake --preset release
cmake --build --preset release
rm -f build/release/orvane_*.deb
# CPack gives the package's directories and members the modes of the files it
# staged, which the umask made; 022 is the one Debian's own packages are built
# with (dpkg-buildpackage sets it too).
(umask 022 && cd build/release && cpack -G DEB)
