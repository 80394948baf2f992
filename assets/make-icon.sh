#!/usr/bin/env bash
# Renders icon.svg into the multi-size Windows icon icon.ico and into the
# PNG icons that the desktop integration installs (hicolor/SIZE/orvane.png).
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=(16 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
    rsvg-convert -w "$size" -h "$size" icon.svg -o "$work/$size.png"
done
pngs=()
for size in "${sizes[@]}"; do pngs+=("$work/$size.png"); done
convert "${pngs[@]}" icon.ico
for size in 16 32 48 64 128 256; do
    mkdir -p "hicolor/${size}x${size}"
    cp "$work/$size.png" "hicolor/${size}x${size}/orvane.png"
done
