#!/usr/bin/env python3
"""The animator's guide, kept in one place: docs/guide.md.

The README links it, and each download carries it as plain text, GUIDE.txt,
made from it by this script:

  make_guide.py text GUIDE.txt VERSION    write the plain-text guide
  make_guide.py check README.md VERSION   fail when the README does not link
                                          docs/guide.md, or the guide names a
                                          download of another version
"""
import re
import sys
import textwrap
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent / "docs" / "guide.md"
WIDTH = 76


def plain(text: str) -> str:
    """Inline Markdown as plain text."""
    text = re.sub(r"!\[[^\]]*\]\([^)]*\)", "", text)  # a text file shows no picture
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"\*\*([^*]*)\*\*", r"\1", text)
    text = re.sub(r"`([^`]*)`", r"\1", text)
    return text


def wrapped(text: str, first: str = "", rest: str = "") -> list:
    return textwrap.wrap(plain(text), WIDTH, initial_indent=first, subsequent_indent=rest,
                         break_long_words=False, break_on_hyphens=False)


def guide_as_text(guide: str, version: str) -> str:
    out = []
    lines = guide.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("## "):
            title = f"DROVEL {version} - ANIMATOR'S GUIDE"
            out += [title, "=" * len(title), ""]
            i += 1
        elif line.startswith("### "):
            heading = plain(line[4:]).upper()
            out += ["", heading, "-" * len(heading), ""]
            i += 1
        elif line.startswith("```"):
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                out.append(("    " + lines[i]).rstrip())
                i += 1
            out.append("")
            i += 1
        elif not line.strip():
            i += 1
        else:
            # A paragraph, or a list item with its continuation lines.
            item = re.match(r"^(- |\d+\. )", line)
            marker = item.group(1) if item else ""
            parts = [line[len(marker):]]
            i += 1
            while i < len(lines) and lines[i].strip() and not re.match(r"^(- |\d+\. |#|```)", lines[i]):
                parts.append(lines[i].strip())
                i += 1
            text = " ".join(parts)
            if not plain(text).strip():
                continue  # a picture alone
            out += wrapped(text, marker, " " * len(marker))
            if not item or i >= len(lines) or not re.match(r"^(- |\d+\. )", lines[i]):
                out.append("")
    while out and not out[-1]:
        out.pop()
    return "\n".join(out) + "\n"


def check(readme_path: Path, readme: str, guide: str, version: str) -> None:
    # Animators find the guide from the front page, so the link must survive
    # every edit of the README.
    if "](docs/guide.md)" not in readme:
        sys.exit(f"{readme_path}: it no longer links the animator's guide, docs/guide.md")
    # The guide tells animators which file to download; a release that bumps
    # the version must not leave it naming the last one.
    if version:
        if f"drovel-{version}-win32.zip" not in guide:
            sys.exit(f"docs/guide.md: the download it names is not drovel-{version}-win32.zip")
        stale = sorted(set(re.findall(r"drovel-(\d+(?:\.\d+)*)-", guide)) - {version})
        if stale:
            sys.exit(f"docs/guide.md: it names a download of version {stale[0]}, not {version}")


def main(argv):
    if len(argv) < 3 or argv[1] not in ("check", "text"):
        sys.exit(__doc__)
    guide = SOURCE.read_text(encoding="utf-8")
    command, target = argv[1], Path(argv[2])
    version = argv[3] if len(argv) > 3 else ""
    if command == "check":
        check(target, target.read_text(encoding="utf-8"), guide, version)
    else:
        target.write_text(guide_as_text(guide, version), encoding="utf-8", newline="\n")


if __name__ == "__main__":
    main(sys.argv)
