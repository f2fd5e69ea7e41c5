#!/usr/bin/env python3
"""The animator's guide, kept in one place: docs/guide.md.

The README shows it as it stands, between two marker lines, and each download
carries it as plain text, GUIDE.txt. This script makes both from the one
source:

  make_guide.py readme README.md          put docs/guide.md into the README
  make_guide.py check README.md VERSION   fail when the README's copy differs,
                                          or the guide names no VERSION zip
  make_guide.py text GUIDE.txt VERSION    write the plain-text guide
"""
import re
import sys
import textwrap
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent / "docs" / "guide.md"
START = "<!-- The animator's guide, from docs/guide.md (tools/make_guide.py readme): edit it there. -->"
END = "<!-- End of the animator's guide. -->"
WIDTH = 76


def readme_with_guide(readme: str, guide: str) -> str:
    if START not in readme or END not in readme:
        sys.exit(f"the README has lost the guide's marker lines; put them back:\n{START}\n{END}")
    before, rest = readme.split(START, 1)
    after = rest.split(END, 1)[1]
    return before + START + "\n" + guide.rstrip("\n") + "\n" + END + after


def plain(text: str) -> str:
    """Inline Markdown as plain text."""
    text = re.sub(r"!\[[^\]]*\]\([^)]*\)", "", text)  # pictures stay in the README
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


def main(argv):
    if len(argv) < 3 or argv[1] not in ("readme", "check", "text"):
        sys.exit(__doc__)
    guide = SOURCE.read_text(encoding="utf-8")
    command, target = argv[1], Path(argv[2])
    if command == "readme":
        target.write_text(readme_with_guide(target.read_text(encoding="utf-8"), guide), encoding="utf-8")
    elif command == "check":
        readme = target.read_text(encoding="utf-8")
        if readme_with_guide(readme, guide) != readme:
            sys.exit(f"{target}: its animator's guide is not docs/guide.md; run: "
                     f"python3 tools/make_guide.py readme {target}")
        version = argv[3] if len(argv) > 3 else ""
        if version and f"drovel-{version}-win32.zip" not in guide:
            sys.exit(f"docs/guide.md: the download it names is not drovel-{version}-win32.zip")
    else:
        version = argv[3] if len(argv) > 3 else ""
        target.write_text(guide_as_text(guide, version), encoding="utf-8", newline="\n")


if __name__ == "__main__":
    main(sys.argv)
