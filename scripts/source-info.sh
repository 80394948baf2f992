# shellcheck shell=bash
# Sourced from orvane's top directory by the release scripts: what the source
# is, told by a git checkout or, in an unpacked sources archive, by the files
# the archive carries (source-info.txt, source-files.txt, tool-versions.txt).
#
# Exports SOURCE_DATE_EPOCH, the commit's date, unless it is set already: every
# step that writes a time (CPack, zip, tar) takes that one, so that a rebuild
# of the same source gives the same bytes. The executables carry no time at
# all (CMakeLists.txt), so an incremental build cannot keep a stale one.
# Defines source_commit, source_changes and the functions below.

# The Debian packages whose versions shape the release's bytes.
source_tools=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
    gcc-mingw-w64-x86-64-posix-runtime gcc-mingw-w64-base binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev mingw-w64-common qt6-base-dev qt6-base-dev-tools libqt6core6 cmake
    ninja-build patch python3 base-files zip tar xz-utils)

if [[ -f source-info.txt ]]; then
    source_commit=$(sed -n 's/^commit: //p' source-info.txt)
    source_changes=$(sed -n 's/^changes: //p' source-info.txt)
    source_date=$(sed -n 's/^date: \([0-9]*\).*/\1/p' source-info.txt)
    # Every file of orvane's source, one per line, sorted.
    source_files() { cat source-files.txt; }
elif git rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
    [[ $(git rev-parse --show-toplevel) -ef . ]]; then
    source_commit=$(git rev-parse HEAD)
    source_date=$(git log -1 --format=%ct)
    # The tree as it stands, committed or not, without what git ignores.
    source_files() {
        git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' file; do
                if [[ $file == *$'\n'* ]]; then
                    echo "a file name holds a line break: $file" >&2
                    return 1
                fi
                [[ -f $file ]] && printf '%s\n' "$file"
            done | LC_ALL=C sort
    }
    if [[ -z $(git status --porcelain --untracked-files=normal) ]]; then
        source_changes=none
    else
        source_changes="uncommitted changes, as packed here"
    fi
else
    echo "$PWD is neither a git checkout of orvane nor an unpacked sources archive" >&2
    return 1
fi
[[ $source_date =~ ^[0-9]+$ ]] || { echo "no date for the source in $PWD" >&2; return 1; }
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$source_date}

# Writes what a checkout would tell into the directory $1, for the archive.
write_source_info() {
    {
        echo "commit: $source_commit"
        echo "date: $SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ))"
        echo "changes: $source_changes"
    } >"$1/source-info.txt"
    source_files >"$1/source-files.txt"
    tool_versions >"$1/tool-versions.txt"
}

# "PACKAGE VERSION", one line per tool, as installed here.
tool_versions() {
    local tool
    for tool in "${source_tools[@]}"; do
        printf '%s %s\n' "$tool" "$(dpkg-query -W -f='${Version}' "$tool" 2>/dev/null || echo none)"
    done
}

# In an unpacked sources archive: says which tools differ from the ones the
# release was built with, since other versions legitimately give other bytes.
compare_tool_versions() {
    [[ -f tool-versions.txt ]] || return 0
    local differing
    differing=$(diff tool-versions.txt <(tool_versions) |
        sed -n 's/^> /  here: /p;s/^< /  release: /p' || true)
    if [[ -n $differing ]]; then
        echo "These tools are not the versions the release was built with;" \
            "other versions can give other bytes:" >&2
        echo "$differing" >&2
    else
        echo "every tool is the version the release was built with (tool-versions.txt)"
    fi
}
