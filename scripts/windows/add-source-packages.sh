#!/usr/bin/env bash
# Lets apt fetch Debian's source packages: a deb-src entry with the same
# archive and key as the machine's own bookworm entry.
set -euo pipefail

target=/etc/apt/sources.list.d/orvane-deb-src.sources
[[ -f $target ]] && exit 0
if grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ ||
    grep -qs '^deb-src ' /etc/apt/sources.list; then
    exit 0
fi

# The first deb822 stanza that serves bookworm's main component.
read -r uris signed_by < <(awk '
    /^[[:space:]]*$/ { if (suites ~ /(^| )bookworm( |$)/ && uris != "") { print uris, key; exit }
                       uris = ""; suites = ""; key = "" }
    /^URIs:/        { uris = $2 }
    /^Suites:/      { $1 = ""; suites = $0 }
    /^Signed-By:/   { key = $2 }
    END { if (suites ~ /(^| )bookworm( |$)/ && uris != "") print uris, key }
' /etc/apt/sources.list.d/*.sources /dev/null)
if [[ -z ${uris:-} ]]; then
    # One-line format: the first "deb URI bookworm main" line.
    uris=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
    signed_by=/usr/share/keyrings/debian-archive-keyring.gpg
fi
[[ -n $uris ]] || { echo "no Debian bookworm entry found in apt's sources" >&2; exit 1; }

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
"${sudo[@]}" tee "$target" >/dev/null <<SOURCES
Types: deb-src
URIs: $uris
Suites: bookworm bookworm-updates
Components: main
Signed-By: ${signed_by:-/usr/share/keyrings/debian-archive-keyring.gpg}
SOURCES
"${sudo[@]}" apt-get update
