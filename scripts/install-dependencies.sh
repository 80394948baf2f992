#!/usr/bin/env bash
# Installs from Debian 12 what orvane needs: to build and run it; with
# --tests, to run its tests (a JACK server, ALSA plugins, sound servers, an X
# server); with --windows, to cross-build the Windows executable and run it
# under Wine. Every command the scripts and tests run comes from a package
# named here or from Debian's required set.
set -euo pipefail

# dpkg-dev's dpkg-buildflags gives the release its hardening; python3 writes
# the Debian package's changelog.
packages=(cmake ninja-build g++ pkg-config qt6-base-dev portaudio19-dev libasound2-dev
    libjack-jackd2-dev dpkg-dev python3)
bare=()
for option in "$@"; do
    case $option in
        --tests)
            packages+=(googletest libgtest-dev jackd2 libasound2-plugins xvfb xdotool
                python3-xlib clang libclang-rt-14-dev desktop-file-utils alsa-utils
                pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon
                sway wtype qt6-wayland appstream procps at-spi2-core python3-pyatspi
                x11-xserver-utils dpkg-repack lintian)
            # For hardening-check, which needs none of devscripts'
            # recommendations (dput, debian-keyring, equivs, ...).
            bare+=(devscripts)
            ;;
        --windows)
            packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
                binutils-mingw-w64-x86-64 wine wine64 icoutils xz-utils patch
                googletest xvfb xdotool python3 python3-xlib alsa-utils pulseaudio
                pulseaudio-utils libasound2-plugins locales python3-pefile zip unzip git)
            # What tells how two builds differ; its recommendations would
            # bring some 360 packages.
            bare+=(diffoscope-minimal)
            ;;
        *)
            echo "usage: $0 [--tests] [--windows]" >&2
            exit 2
            ;;
    esac
done

missing() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            echo "$package"
    done
}
mapfile -t missing < <(missing "${packages[@]}")
mapfile -t missing_bare < <(missing "${bare[@]}")

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
    if [[ ${#missing[@]} -gt 0 || ${#missing_bare[@]} -gt 0 ]] && ! command -v sudo >/dev/null; then
        echo "$0: installing ${missing[*]} ${missing_bare[*]} needs root: run it as root or install sudo" >&2
        exit 1
    fi
fi

# The package lists, fetched at most once a run: before installing, and
# before a download when there are none or the download failed on them.
lists_updated=false
update_lists() {
    $lists_updated && return 0
    "${sudo[@]}" apt-get update
    lists_updated=true
}

if [[ ${#missing[@]} -gt 0 || ${#missing_bare[@]} -gt 0 ]]; then
    update_lists
fi
# Another apt (the system's own upgrades) may hold dpkg's lock: waited for,
# 2 minutes at most.
install=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y
    -o DPkg::Lock::Timeout=120)
if [[ ${#missing[@]} -gt 0 ]]; then
    "${install[@]}" "${missing[@]}"
fi
if [[ ${#missing_bare[@]} -gt 0 ]]; then
    "${install[@]}" --no-install-recommends "${missing_bare[@]}"
fi

# PipeWire's own ALSA plugin, of the installed PipeWire's version, unpacked
# for the tests' own .asoundrc: the package conflicts with PulseAudio's.
if [[ " $* " == *" --tests "* ]]; then
    version=$(dpkg-query -W -f='${Version}' pipewire)
    unpacked=${XDG_CACHE_HOME:-$HOME/.cache}/orvane/pipewire-alsa
    if [[ $(cat "$unpacked/.version" 2>/dev/null) != "$version" ]]; then
        rm -rf "$unpacked" && mkdir -p "$unpacked"
        compgen -G "/var/lib/apt/lists/*_Packages*" >/dev/null || update_lists
        download() { (cd "$unpacked" && apt-get download "pipewire-alsa=$version" >/dev/null); }
        if ! download 2>/dev/null; then
            # Lists older than the installed PipeWire no longer name its version.
            if ! $lists_updated; then
                echo "pipewire-alsa=$version could not be downloaded; updating the package lists"
                update_lists
            fi
            download
        fi
        (cd "$unpacked" && dpkg-deb -x pipewire-alsa_*.deb . && rm pipewire-alsa_*.deb)
        echo "$version" >"$unpacked/.version"
    fi
fi
