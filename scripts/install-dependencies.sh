#!/usr/bin/env bash
# Installs from Debian 12 what orvane needs: to build and run it, and, with
# --tests, to run its tests (a JACK server, ALSA plugins, an X server).
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qt6-base-dev portaudio19-dev libasound2-dev
    libjack-jackd2-dev)
if [[ "${1:-}" == "--tests" ]]; then
    packages+=(googletest libgtest-dev jackd2 libasound2-plugins xvfb xdotool python3
        python3-xlib clang libclang-rt-14-dev desktop-file-utils dpkg-dev alsa-utils)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
