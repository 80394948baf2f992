#!/usr/bin/env bash
# Compares two library caches that build-libraries.sh filled, part by part:
#   bash scripts/windows/compare-libraries.sh CACHE_A CACHE_B
# where each CACHE is a windows-qt*-portaudio* directory. Prints each part's
# count of files, those that differ only by naming their own cache (CMake,
# qmake, pkg-config and qt.conf files name the prefix they were installed
# at), and every other file whose bytes differ or that only one cache has;
# exits 1 if any does.
set -euo pipefail
a=$(cd "$1" && pwd -P) b=$(cd "$2" && pwd -P)
status=0
# A file of the part with its cache's place replaced: its absolute path by
# CACHE, and the way up from the part's bin/ to / (Qt's target_qt.conf names
# /usr so, as many ../ as the part lies deep) by ROOT.
cache_named() {
    local cache=$1 file=$2 up
    up=$(realpath -m --relative-to="$cache/$part/bin" /)
    sed -e "s|$(regex "$cache")|CACHE|g" -e "s|=$(regex "$up")/|=ROOT/|g" "$cache/$part/$file"
}
regex() { sed 's/[.[\*^$|]/\\&/g' <<<"$1"; }
listing() { (cd "$1/$part/" && find . -type f ! -name .complete -print0 | sort -z |
    xargs -0 sha256sum); }
for part in qt portaudio portaudio-ansi googletest; do
    named=() differing=()
    in_a=$(listing "$a") in_b=$(listing "$b")
    while IFS= read -r file; do
        if [[ -f $a/$part/$file && -f $b/$part/$file ]] &&
            cmp -s <(cache_named "$a" "$file") <(cache_named "$b" "$file"); then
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
