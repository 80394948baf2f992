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
set -euo pipefail
cd "$(dirname "$0")/../.."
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
(cd "$staging" && zip -q -X -r "../$name.zip" "$name")

sources=$staging/$name-sources
mkdir -p "$sources/debian" "$sources/orvane"
cp "$prefix"/sources/*.dsc "$prefix"/sources/*.tar.* "$sources/debian/"
# orvane's tree as it stands, committed or not, without what git ignores.
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
    [[ -f $file ]] && cp --parents "$file" "$sources/orvane/"
done
for part in qt portaudio; do
    cp "$prefix/$part/share/orvane/patches.txt" "$sources/$part-patches-applied.txt"
done
sed "s/@VERSION@/$version/g" assets/windows/SOURCES.txt.in >"$sources/README.txt"
tar --sort=name --owner=0 --group=0 --numeric-owner -C "$staging" -cf - "$name-sources" |
    xz -T0 -6 >"$build/$name-sources.tar.xz"

(cd "$build" && sha256sum "$name.zip" "$name-sources.tar.xz" orvane.exe >SHA256SUMS)
rm -rf "$staging"
echo "released $build/$name.zip and $build/$name-sources.tar.xz"
