#!/usr/bin/env bash
# Cross-builds build/windows/orvane.exe, one self-contained executable for
# 64-bit Windows, from Debian's packages, and the release archives beside it
# (scripts/windows/make-release.sh). With --tests, also the unit tests
# and a test build for Wine (build/windows-tests).
#
# The static Qt and PortAudio it links are built from Debian's source packages,
# with Debian's patches, once, into a cache outside the clone, and reused while
# the recipe and the versions stay the same.
#
# It runs in a git checkout or in the orvane/ folder of an unpacked sources
# archive, which brings the source packages and what the checkout would tell
# (scripts/source-info.sh): the same source gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

with_tests=false
[[ ${1:-} == --tests ]] && with_tests=true

bash scripts/install-dependencies.sh --windows
source scripts/source-info.sh
echo "source: commit $source_commit ($source_changes), SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
compare_tool_versions
if [[ -f source-info.txt && -d ../debian ]]; then
    export ORVANE_DEBIAN_SOURCES=$PWD/../debian
else
    bash scripts/windows/add-source-packages.sh
fi

# The target Qt must be the host's version: its tools (moc, rcc, uic) run here.
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
portaudio_version=$(dpkg-query -W -f='${Version}' portaudio19-dev)
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/orvane
export ORVANE_WINDOWS_PREFIX=$cache_root/windows-qt${qt_version}-portaudio${portaudio_version}
started=$SECONDS
bash scripts/windows/build-libraries.sh "$ORVANE_WINDOWS_PREFIX" "$qt_version" "$portaudio_version"
echo "libraries ready in $((SECONDS - started)) s: $ORVANE_WINDOWS_PREFIX"

presets=(windows-cross)
$with_tests && presets+=(windows-cross-tests)
for preset in "${presets[@]}"; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
done
echo "built build/windows/orvane.exe"
bash scripts/windows/make-release.sh
