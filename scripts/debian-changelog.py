"""Writes the Debian package's changelog from CHANGELOG.md, so that a change
is written in one place:

    python3 scripts/debian-changelog.py CHANGELOG.md PACKAGE VERSION MAINTAINER OUTPUT

Each released version becomes an entry, newest first; the lines under
"Unreleased" wait for their release. VERSION, the package's, must be the
latest release. A line of a kind CHANGELOG.md does not use is refused, not
guessed at.
"""

import datetime
import email.utils
import re
import sys
import textwrap

RELEASE = re.compile(r"## \[(?P<version>[^\]]+)\] - (?P<date>\d{4}-\d{2}-\d{2})")
UNRELEASED = "## [Unreleased]"
KIND = re.compile(r"### (?P<kind>\S.*)")
# An item's next line: two spaces, then text that starts no nested list.
CONTINUATION = re.compile(r"  (?![-*+] |\d+\. )\S.*")
LINK_DEFINITION = re.compile(r"\[[^\]]+\]: \S+")
WIDTH = 80


class ChangelogError(Exception):
    pass


def releases(markdown):
    """[(version, date, [(kind, [item text])])], in the file's order."""
    found = []
    kinds = None  # the kinds of the release being read; None outside one
    item = None  # the lines of the item being read
    for number, line in enumerate(markdown.splitlines(), 1):
        if line.startswith("## "):
            release = RELEASE.fullmatch(line)
            if not release and line != UNRELEASED:
                raise ChangelogError(f"line {number}: not a release heading: {line}")
            kinds = item = None
            if release:
                kinds = []
                found.append((release["version"],
                              datetime.date.fromisoformat(release["date"]), kinds))
            continue
        if kinds is None:
            continue  # the title, the introduction, what waits for a release
        kind = KIND.fullmatch(line)
        if kind:
            kinds.append((kind["kind"], []))
            item = None
        elif line.startswith("- ") and kinds:
            item = [line[2:]]
            kinds[-1][1].append(item)
        elif CONTINUATION.fullmatch(line) and item is not None:
            item.append(line.strip())
        elif not line.strip() or LINK_DEFINITION.fullmatch(line):
            item = None
        else:
            raise ChangelogError(f"line {number}: not a line of a release's list: {line}")
    return [(version, date, [(kind, [" ".join(lines) for lines in items])
                             for kind, items in kinds])
            for version, date, kinds in found]


def plain(text):
    """Markdown's inline code marks dropped: the changelog is plain text."""
    return text.replace("`", "")


def entry(package, version, date, kinds, maintainer):
    lines = [f"{package} ({version}) unstable; urgency=medium", ""]
    for kind, items in kinds:
        lines.append(f"  * {kind}:")
        for text in items:
            lines += textwrap.wrap(plain(text), WIDTH, initial_indent="    - ",
                                   subsequent_indent="      ", break_long_words=False,
                                   break_on_hyphens=False)
    midnight = datetime.datetime.combine(date, datetime.time(), datetime.timezone.utc)
    lines += ["", f" -- {maintainer}  {email.utils.format_datetime(midnight)}", ""]
    return "\n".join(lines)


def debian_changelog(markdown, package, version, maintainer):
    found = releases(markdown)
    if not found:
        raise ChangelogError("no release in the changelog")
    if found[0][0] != version:
        raise ChangelogError(f"the latest release is {found[0][0]}, not the package's "
                             f"version {version}")
    for release_version, _, kinds in found:
        if not any(items for _, items in kinds):
            raise ChangelogError(f"release {release_version} lists no change")
    return "\n".join(entry(package, *release, maintainer) for release in found)


def main(arguments):
    source, package, version, maintainer, output = arguments
    with open(source, encoding="utf-8") as markdown:
        try:
            text = debian_changelog(markdown.read(), package, version, maintainer)
        except ChangelogError as error:
            sys.exit(f"{source}: {error}")
    with open(output, "w", encoding="utf-8") as changelog:
        changelog.write(text)


if __name__ == "__main__":
    main(sys.argv[1:])
