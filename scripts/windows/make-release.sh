#!/usr/bin/env bash
# Writes the Windows release beside build/windows/orvane.exe:
#   orvane-VERSION-windows-x64.zip          the .exe, its licence, the third-party
#                                           notices, the LGPL and GPL, a README
#   orvane-VERSION-windows-x64-sources.tar.xz  the corresponding source the LGPL
#                                           asks for with a static Qt: Debian's
#                                           source packages as downloaded, our
#                                           patches and recipe, orvane's source
#   SHA256SUMS                              the digests of both and of the .exe
# Needs ORVANE_WINDOWS_PREFIX, the libraries' cache that build-windows.sh sets.
# The same source gives the same bytes, whoever builds it where and when:
# every member has the commit's time (SOURCE_DATE_EPOCH) and a fixed mode,
# the members are sorted, zip writes times in UTC, and xz compresses in one
# thread (its multi-threaded output is another).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/source-info.sh
build=build/windows
prefix=$ORVANE_WINDOWS_PREFIX
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=orvane-$version-windows-x64
staging=$build/release
rm -rf "$staging" && mkdir -p "$staging/$name" "$staging/$name-sources"

binary=$staging/$name
cp "$build/orvane.exe" LICENSE "$binary/"
python3 scripts/windows/third-party-notices.py "$version" "$prefix/qt" "$prefix/portaudio" \
    >"$binary/THIRD-PARTY-NOTICES.txt"
cp /usr/share/common-licenses/LGPL-3 "$binary/COPYING.LGPL-3.txt"
cp /usr/share/common-licenses/GPL-3 "$binary/COPYING.GPL-3.txt"
sed "s/@VERSION@/$version/g" assets/windows/README.txt.in >"$binary/README.txt"
rm -f "$build/$name.zip"
# Modes and times as they should be, not as the umask and the clock made them.
normalise() {
    find "$1" -type d -exec chmod 0755 {} + -o -type f -exec chmod u=rw,go=r {} +
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}
normalise "$binary"
chmod 0755 "$binary/orvane.exe"
(cd "$staging" && find "$name" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "../$name.zip")

sources=$staging/$name-sources
mkdir -p "$sources/debian" "$sources/orvane"
cp "$prefix"/sources/*.dsc "$prefix"/sources/*.tar.* "$sources/debian/"
# orvane's tree (scripts/source-info.sh), and what a checkout would tell of
# it: the file list, the commit and its date, the tools' versions.
source_files | while IFS= read -r file; do
    cp --parents "$file" "$sources/orvane/"
done
write_source_info "$sources/orvane"
for part in qt portaudio; do
    cp "$prefix/$part/share/orvane/patches.txt" "$sources/$part-patches-applied.txt"
done
sed -e "s/@VERSION@/$version/g" assets/windows/SOURCES.txt.in >"$sources/README.txt"
tar --format=gnu --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 \
    --numeric-owner --mode=u+rw,go=rX -C "$staging" -cf - "$name-sources" |
    xz --threads=1 -6 --check=crc64 >"$build/$name-sources.tar.xz"

(cd "$build" && sha256sum "$name.zip" "$name-sources.tar.xz" orvane.exe >SHA256SUMS)
rm -rf "$staging"
echo "released $build/$name.zip and $build/$name-sources.tar.xz"
