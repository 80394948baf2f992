#!/usr/bin/env bash
# Builds the static libraries that orvane.exe links, from Debian's source
# packages as Debian patches them, into the prefix given as $1 (a cache
# outside the clone):
#   sources         the Debian source packages as downloaded (.dsc, .orig, .debian)
#   qt              qtbase: Core, Gui, the widgets orvane shows, the qwindows
#                   and qico plugins
#   portaudio       PortAudio handing over wide-character names as UTF-8 (shipped),
#                   with WASAPI and with MME's blocking calls giving up on a
#                   device that has stopped
#   portaudio-ansi  PortAudio handing over names in the ANSI code page (tests)
#   googletest      GoogleTest, from the sources Debian ships
# $2 and $3 are the Debian versions of qt6-base and portaudio19 to build.
# Each part lies in a directory named after a digest of its recipe (options,
# our patches, Debian's patch series), behind a link with the part's name; a
# part that is complete there is kept. Each patched part records the patches
# it was built with in share/orvane/patches.txt.
set -euo pipefail

prefix=$1
qt_version=$2
portaudio_version=$3
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/../../cmake/mingw-w64-x86_64.cmake
# Qt and PortAudio are compiled with the hardening orvane's own code has.
hardening_recipe=$here/../../cmake/mingw-w64-hardening.cmake
hardening_flags=$(cmake -P "$hardening_recipe")
work=$prefix/work
mkdir -p "$work"
jobs=$(nproc)

# Debian patches that cannot apply to a MinGW build, as "package:patch  reason".
# Every patch of both series applies today: the ones for other CPUs and for
# Debian's own build change nothing here.
left_out=()

# Qt's own feature switches: the widgets orvane shows (a combo box with its
# popup list, a push button), ICO and PNG images, HarfBuzz for shaping
# Japanese names, and little else. The native Windows style names the text
# editors, the input dialog, the table and tree views, the tab widget and
# the tool bar without asking for their features, so those stay. Debian's +dfsg source
# has no wintab headers, so tablet events are off; OpenGL is off, with
# qtbase-windows-without-opengl.patch; the DirectWrite font database stays,
# the Direct2D platform plugin (direct2d1_1) does not. Every third-party
# library comes from Qt's own copy. -Os and one section per function let the
# linker drop what orvane never calls. A relocatable Qt finds its prefix
# beside the running .exe instead of keeping the path it was installed at,
# so the cache's place is not compiled in (a static Qt loads no plugins from
# there either way).
qt_options=(-DCMAKE_BUILD_TYPE=Release
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DFEATURE_optimize_size=ON -DFEATURE_relocatable=ON
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_opengl=OFF
    -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF -DFEATURE_testlib=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_freetype=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_direct2d1_1=OFF
    -DFEATURE_pdf=OFF -DFEATURE_movie=OFF -DFEATURE_textodfwriter=OFF
    -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
    -DFEATURE_mimetype=OFF -DFEATURE_systemtrayicon=OFF -DFEATURE_whatsthis=OFF
    -DFEATURE_filesystemmodel=OFF
    -DFEATURE_undocommand=OFF -DFEATURE_style_stylesheet=OFF
    -DFEATURE_graphicsview=OFF -DFEATURE_textbrowser=OFF -DFEATURE_syntaxhighlighter=OFF
    -DFEATURE_mdiarea=OFF -DFEATURE_dockwidget=OFF -DFEATURE_calendarwidget=OFF
    -DFEATURE_datetimeedit=OFF -DFEATURE_dial=OFF -DFEATURE_lcdnumber=OFF
    -DFEATURE_splashscreen=OFF -DFEATURE_wizard=OFF -DFEATURE_colordialog=OFF
    -DFEATURE_fontdialog=OFF -DFEATURE_filedialog=OFF -DFEATURE_progressdialog=OFF
    -DFEATURE_errormessage=OFF -DFEATURE_fontcombobox=OFF -DFEATURE_columnview=OFF
    -DFEATURE_listwidget=OFF -DFEATURE_treewidget=OFF -DFEATURE_tablewidget=OFF
    -DFEATURE_keysequenceedit=OFF -DFEATURE_toolbox=OFF -DFEATURE_datawidgetmapper=OFF
    -DFEATURE_commandlinkbutton=OFF)
qt_compile_flags="-ffunction-sections -fdata-sections"

digest() { sha256sum | cut -c1-12; }

# Prints the directory for a part whose recipe is the standard input, and
# links the part's name to it.
part_directory() {
    local name=$1 key
    key=$({ cat; cat "$toolchain"; } | digest)
    ln -sfn "$name-$key" "$prefix/$name"
    echo "$prefix/$name-$key"
}

# The exact source packages, downloaded once and kept: the builds unpack
# them, and the corresponding-source archive carries them as they are. An
# unpacked sources archive brings its own (ORVANE_DEBIAN_SOURCES), checked
# against their .dsc, so it needs no download.
sources=$prefix/sources-qt$qt_version-portaudio$portaudio_version
if [[ ! -f $sources/.complete ]]; then
    rm -rf "$sources" && mkdir -p "$sources"
    if [[ -n ${ORVANE_DEBIAN_SOURCES:-} ]]; then
        for dsc in "qt6-base_${qt_version#*:}.dsc" "portaudio19_${portaudio_version#*:}.dsc"; do
            listed=$(sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) [0-9]* /\1  /p' \
                "$ORVANE_DEBIAN_SOURCES/$dsc")
            for file in "$dsc" $(cut -d' ' -f3 <<<"$listed"); do
                cp "$ORVANE_DEBIAN_SOURCES/$file" "$sources/"
            done
            (cd "$sources" && sha256sum --quiet -c - <<<"$listed")
        done
    else
        (cd "$sources" && apt-get source --download-only \
            "qt6-base=$qt_version" "portaudio19=$portaudio_version" >/dev/null)
    fi
    touch "$sources/.complete"
fi
ln -sfn "$(basename "$sources")" "$prefix/sources"

debian_tarball() { ls "$sources/$1"_*.debian.tar.*; }

# The time a source package's build writes (rcc records one per embedded
# file): its Debian changelog's, as dpkg-buildpackage sets it, so that a part
# is the same bytes whichever orvane commit's build made the cache.
source_date() { tar -xOf "$(debian_tarball "$1")" debian/changelog | dpkg-parsechangelog -l - -STimestamp; }

# Unpacks a source package's upstream tarball to $3 and applies Debian's patch
# series, then ours (the rest of the arguments), recording each in $4.
unpack_patched() {
    local package=$1 top=$2 destination=$3 record=$4
    shift 4
    local scratch=$work/$package-unpack
    rm -rf "$scratch" "$destination" && mkdir -p "$scratch/debian-tar"
    tar -C "$scratch" -xf "$(ls "$sources/$package"_*.orig.tar.*)"
    mv "$scratch/$top" "$destination"
    tar -C "$scratch/debian-tar" -xf "$(debian_tarball "$package")"
    local series=$scratch/debian-tar/debian/patches/series name reason
    mkdir -p "$(dirname "$record")"
    : >"$record"
    while read -r name _; do
        reason=$(printf '%s\n' "${left_out[@]}" | sed -n "s/^$package:$name  //p")
        if [[ -n $reason ]]; then
            echo "left out debian/$name: $reason" >>"$record"
            continue
        fi
        patch -s -d "$destination" -p1 <"$scratch/debian-tar/debian/patches/$name"
        echo "applied debian/$name" >>"$record"
    done < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$series")
    for own in "$@"; do
        patch -s -d "$destination" -p1 <"$own"
        echo "applied orvane/$(basename "$own")" >>"$record"
    done
    rm -rf "$scratch"
}

build_qt() {
    local out
    out=$(cat <(echo "$qt_version ${qt_options[*]} $qt_compile_flags ${left_out[*]}") \
        <(declare -f build_qt) "$hardening_recipe" \
        "$(debian_tarball qt6-base)" "$here"/qtbase-*.patch "$here/keep-attributions.py" |
        part_directory qt)
    [[ -f $out/.complete ]] && return 0
    local source=$work/qtbase-source
    local -x SOURCE_DATE_EPOCH
    SOURCE_DATE_EPOCH=$(source_date qt6-base)
    rm -rf "$work/qt-build" "$out"
    unpack_patched qt6-base "qtbase-everywhere-src-${qt_version%%+*}" "$source" \
        "$out/share/orvane/patches.txt" "$here"/qtbase-*.patch
    # __FILE__ names its trees, not where the cache lies.
    local flags="$qt_compile_flags $hardening_flags -ffile-prefix-map=$source=qtbase"
    flags+=" -ffile-prefix-map=$work/qt-build=qtbase-build"
    # Qt's own toolchain file (lib/cmake/Qt6/qt.toolchain.cmake, for building
    # against this Qt) loads the one Qt was configured with: a copy kept in
    # the part, so that it names no checkout of orvane's.
    cp "$toolchain" "$out/share/orvane/"
    cmake -S "$source" -B "$work/qt-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$out/share/orvane/$(basename "$toolchain")" \
        -DCMAKE_INSTALL_PREFIX="$out" "${qt_options[@]}" \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
    cmake --build "$work/qt-build" --parallel "$jobs"
    cmake --install "$work/qt-build"
    # What the build read and Qt's attributions, for the third-party notices.
    python3 "$here/keep-attributions.py" "$source" "$work/qt-build" "$out/share/orvane"
    rm -rf "$work/qt-build" "$source"
    touch "$out/.complete"
}

build_portaudio() { # name of the part, ON for wide-character names
    local name=$1 unicode=$2 out
    # Our patches by name and content: the part records the names it applied.
    out=$(cat <(cd "$here" && ls portaudio-*.patch) "$here"/portaudio-*.patch \
        <(declare -f build_portaudio) "$hardening_recipe" \
        <(echo "$portaudio_version $unicode ${left_out[*]}") "$(debian_tarball portaudio19)" |
        part_directory "$name")
    [[ -f $out/.complete ]] && return 0
    local source=$work/$name-source
    local -x SOURCE_DATE_EPOCH
    SOURCE_DATE_EPOCH=$(source_date portaudio19)
    rm -rf "$out"
    unpack_patched portaudio19 portaudio "$source" "$out/share/orvane/patches.txt" \
        "$here"/portaudio-*.patch
    # DirectSound's part looks for the DirectX SDK; an empty directory
    # satisfies the option, and the host API is still not built (it finds
    # no SDK), so orvane.exe has MME, WASAPI and WDM-KS.
    mkdir -p "$source/dxsdk"
    cmake -S "$source" -B "$source/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS="$hardening_flags" \
        -DPA_UNICODE_BUILD="$unicode" -DDXSDK_INCLUDE_DIR="$source/dxsdk" \
        -DPA_USE_ASIO=OFF -DPA_USE_WASAPI=ON
    cmake --build "$source/build" --target portaudio_static --parallel "$jobs"
    mkdir -p "$out/lib/cmake/portaudio" "$out/include"
    cp "$source/build/libportaudio_static.a" "$out/lib/libportaudio.a"
    cp "$source"/include/*.h "$out/include/"
    cp "$source/LICENSE.txt" "$out/share/orvane/LICENSE.txt"
    # PortAudio 19.6 installs no CMake package; this one gives orvane's
    # find_package(portaudio) the static library as portaudio_static, named
    # in the part's own directory rather than through the link: a link moved
    # back to a part built earlier changes the link command, so the build
    # relinks, where the library's older time alone would not.
    cat >"$out/lib/cmake/portaudio/portaudioConfig.cmake" <<'CONFIG'
if(NOT TARGET portaudio_static)
  get_filename_component(portaudio_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." REALPATH)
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
    # Its sources are the installed googletest package's: its version is in the key.
    out=$({ declare -f build_googletest; dpkg-query -W -f='${Version}' googletest; } |
        part_directory googletest)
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
