#!/usr/bin/env bash
# Installs from Debian 12 what orvane needs: to build and run it; with
# --tests, to run its tests (a JACK server, ALSA plugins, sound servers, an X
# server); with --windows, to cross-build the Windows executable and run it
# under Wine.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qt6-base-dev portaudio19-dev libasound2-dev
    libjack-jackd2-dev)
for option in "$@"; do
    case $option in
        --tests)
            packages+=(googletest libgtest-dev jackd2 libasound2-plugins xvfb xdotool python3
                python3-xlib clang libclang-rt-14-dev desktop-file-utils dpkg-dev alsa-utils
                pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon
                sway wtype qt6-wayland appstream at-spi2-core python3-pyatspi
                x11-xserver-utils)
            ;;
        --windows)
            packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
                binutils-mingw-w64-x86-64 wine wine64 icoutils dpkg-dev xz-utils patch
                googletest xvfb xdotool python3 python3-xlib alsa-utils pulseaudio
                pulseaudio-utils libasound2-plugins locales python3-pefile zip unzip)
            ;;
        *)
            echo "usage: $0 [--tests] [--windows]" >&2
            exit 2
            ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
if [[ ${#missing[@]} -gt 0 ]]; then
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

# PipeWire's own ALSA plugin, of the installed PipeWire's version, unpacked
# for the tests' own .asoundrc: the package conflicts with PulseAudio's.
if [[ " $* " == *" --tests "* ]]; then
    version=$(dpkg-query -W -f='${Version}' pipewire)
    unpacked=${XDG_CACHE_HOME:-$HOME/.cache}/orvane/pipewire-alsa
    if [[ $(cat "$unpacked/.version" 2>/dev/null) != "$version" ]]; then
        rm -rf "$unpacked" && mkdir -p "$unpacked"
        (cd "$unpacked" && apt-get download "pipewire-alsa=$version" >/dev/null &&
            dpkg-deb -x pipewire-alsa_*.deb . && rm pipewire-alsa_*.deb)
        echo "$version" >"$unpacked/.version"
    fi
fi
