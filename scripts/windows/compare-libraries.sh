#!/usr/bin/env bash
# Compares two library caches that build-libraries.sh filled, part by part:
#   bash scripts/windows/compare-libraries.sh CACHE_A CACHE_B
# where each CACHE is a windows-qt*-portaudio* directory. Prints each part's
# count of files, those that differ only by naming their own cache (CMake,
# qmake and pkg-config files name the prefix they were installed at), and
# every other file whose bytes differ or that only one cache has; exits 1 if
# any does.
set -euo pipefail
a=$(cd "$1" && pwd -P) b=$(cd "$2" && pwd -P)
status=0
listing() { (cd "$1/$part/" && find . -type f ! -name .complete -print0 | sort -z |
    xargs -0 sha256sum); }
for part in qt portaudio portaudio-ansi googletest; do
    named=() differing=()
    in_a=$(listing "$a") in_b=$(listing "$b")
    while IFS= read -r file; do
        if [[ -f $a/$part/$file && -f $b/$part/$file ]] &&
            cmp -s <(sed "s|$a|CACHE|g" "$a/$part/$file") <(sed "s|$b|CACHE|g" "$b/$part/$file"); then
            named+=("$file")
        else
            differing+=("$file")
        fi
    done < <(diff <(echo "$in_a") <(echo "$in_b") | sed -n 's/^[<>] [0-9a-f]*  //p' | sort -u)
    echo "$part: $(wc -l <<<"$in_a") files in $(readlink "$a/$part"), $(wc -l <<<"$in_b")" \
        "in $(readlink "$b/$part"); naming their cache only: ${#named[@]}; differing:" \
        "${differing[*]:-none}"
    [[ ${#differing[@]} -eq 0 ]] || status=1
done
exit "$status"
