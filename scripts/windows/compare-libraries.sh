#!/usr/bin/env bash
# Compares two library caches that build-libraries.sh filled, part by part:
#   bash scripts/windows/compare-libraries.sh CACHE_A CACHE_B
# where each CACHE is a windows-qt*-portaudio* directory. Prints each part's
# count of files and every file whose bytes differ or that only one has; exits 1 if any does.
set -euo pipefail
a=$1 b=$2
status=0
listing() { (cd "$1/$part/" && find . -type f ! -name .complete -print0 | sort -z |
    xargs -0 sha256sum); }
for part in qt portaudio portaudio-ansi googletest; do
    differing=$(diff <(listing "$a") <(listing "$b") | sed -n 's/^[<>] [0-9a-f]*  //p' |
        sort -u | tr '\n' ' ' || true)
    echo "$part: $(listing "$a" | wc -l) files in $(readlink "$a/$part"), \
$(listing "$b" | wc -l) in $(readlink "$b/$part"); differing: ${differing:-none}"
    [[ -z $differing ]] || status=1
done
exit "$status"
