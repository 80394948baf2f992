#!/usr/bin/env bash
# Builds the static libraries that orvane.exe links, from Debian's source
# packages, into the prefix given as $1 (a cache outside the clone):
#   qt              qtbase: Core, Gui, Widgets, the qwindows and qico plugins
#   portaudio       PortAudio handing over wide-character names as UTF-8 (shipped)
#   portaudio-ansi  PortAudio handing over names in the ANSI code page (tests)
#   googletest      GoogleTest, from the sources Debian ships
# Each part lies in a directory named after a digest of its recipe, behind a
# link with the part's name; a part that is complete there is kept.
set -euo pipefail

prefix=$1
qt_upstream_version=$2 # the source directory is named after it
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/../../cmake/mingw-w64-x86_64.cmake
work=$prefix/work
mkdir -p "$work"
jobs=$(nproc)

# Debian's +dfsg source has no wintab headers, so tablet events are off;
# Direct2D stays on since the platform plugin refers to its DirectWrite font
# database either way; OpenGL is off, with qtbase-windows-without-opengl.patch.
# Only what a widgets program needs is built, and every third-party library
# comes from Qt's own copy.
qt_options=(-DCMAKE_BUILD_TYPE=Release
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_opengl=OFF
    -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF -DFEATURE_testlib=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_doubleconversion=OFF)

digest() { sha256sum | cut -c1-12; }

# Prints the directory for a part whose recipe is the standard input, and
# links the part's name to it.
part_directory() {
    local name=$1 key
    key=$({ cat; cat "$toolchain"; } | digest)
    ln -sfn "$name-$key" "$prefix/$name"
    echo "$prefix/$name-$key"
}

fetch_source() { # package, directory it unpacks to
    local package=$1 directory=$2
    if [[ ! -d $work/$directory ]]; then
        (cd "$work" && apt-get source --download-only "$package" >/dev/null)
        local tarball
        tarball=$(ls "$work"/"${package}"_*.orig.tar.* | head -n 1)
        tar -C "$work" -xf "$tarball"
    fi
}

build_qt() {
    local out
    out=$(cat <(echo "$qt_upstream_version ${qt_options[*]}") "$here"/qtbase-*.patch |
        part_directory qt)
    [[ -f $out/.complete ]] && return 0
    local source=$work/qtbase-everywhere-src-$qt_upstream_version
    rm -rf "$source" "$work/qt-build" "$out"
    fetch_source qt6-base "qtbase-everywhere-src-$qt_upstream_version"
    for qt_patch in "$here"/qtbase-*.patch; do
        patch -s -d "$source" -p1 <"$qt_patch"
    done
    cmake -S "$source" -B "$work/qt-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$out" "${qt_options[@]}"
    cmake --build "$work/qt-build" --parallel "$jobs"
    cmake --install "$work/qt-build"
    rm -rf "$work/qt-build"
    touch "$out/.complete"
}

build_portaudio() { # name of the part, ON for wide-character names
    local name=$1 unicode=$2 out
    out=$(cat "$here/portaudio-wasapi-mingw.patch" <(declare -f build_portaudio) <(echo "$unicode") |
        part_directory "$name")
    [[ -f $out/.complete ]] && return 0
    fetch_source portaudio19 portaudio
    local source=$work/$name-source
    rm -rf "$source" "$out"
    cp -a "$work/portaudio" "$source"
    patch -s -d "$source" -p1 <"$here/portaudio-wasapi-mingw.patch"
    # DirectSound's part looks for the DirectX SDK's headers; mingw-w64 has
    # its own, so an empty directory does.
    mkdir -p "$source/dxsdk"
    cmake -S "$source" -B "$source/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DPA_UNICODE_BUILD="$unicode" -DDXSDK_INCLUDE_DIR="$source/dxsdk" \
        -DPA_USE_ASIO=OFF -DPA_USE_WASAPI=ON
    cmake --build "$source/build" --target portaudio_static --parallel "$jobs"
    mkdir -p "$out/lib/cmake/portaudio" "$out/include"
    cp "$source/build/libportaudio_static.a" "$out/lib/libportaudio.a"
    cp "$source"/include/*.h "$out/include/"
    # PortAudio 19.6 installs no CMake package; this one has the name and
    # target of vcpkg's, so that one find_package serves both.
    cat >"$out/lib/cmake/portaudio/portaudioConfig.cmake" <<'CONFIG'
if(NOT TARGET portaudio_static)
  get_filename_component(portaudio_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  add_library(portaudio_static STATIC IMPORTED)
  set_target_properties(portaudio_static PROPERTIES
    IMPORTED_LOCATION "${portaudio_prefix}/lib/libportaudio.a"
    INTERFACE_INCLUDE_DIRECTORIES "${portaudio_prefix}/include"
    INTERFACE_LINK_LIBRARIES "winmm;ole32;uuid;setupapi")
endif()
CONFIG
    rm -rf "$source"
    touch "$out/.complete"
}

build_googletest() {
    local out
    out=$(declare -f build_googletest | part_directory googletest)
    [[ -f $out/.complete ]] && return 0
    rm -rf "$work/googletest-build" "$out"
    cmake -S /usr/src/googletest -B "$work/googletest-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$out" -DBUILD_GMOCK=OFF
    cmake --build "$work/googletest-build" --parallel "$jobs"
    cmake --install "$work/googletest-build"
    rm -rf "$work/googletest-build"
    touch "$out/.complete"
}

build_portaudio portaudio ON
build_portaudio portaudio-ansi OFF
build_googletest
build_qt
