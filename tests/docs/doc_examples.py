#!/usr/bin/env python3
"""Runs the example commands of the docs and compares what they print.

A reader copies a command from README.md, CONTRIBUTING.md or docs/*.md and
expects it to do what the page says; so every command shown there runs here,
on the shipped examples, against this build's drovel-host and drovel.p.

How a page shows a command (CONTRIBUTING.md says the same to writers):

- In a ```sh block, a line that starts with "$ " is a command; the lines under
  it, up to the next "$ " line or the block's end, are what it prints
  (standard output and standard error as a terminal shows them), compared line
  for line. A line "..." alone stands for any lines, none included, and
  "<...>" within a line for any text (a path, a process id).
- A ```sh block without "$ " lines is a list of commands, one a line ("\\" at
  the end joins the next), whose output is not shown and not compared.
- In a fenced block without a language, a line that starts with drovel-host
  (as the guide spells it for a Windows console, "drovel-host.exe ...") is a
  command whose output is not compared. Blocks of other languages (```text
  for a synopsis) hold no commands.
- A command exits 0, unless it ends with a comment "# exit status N".

Each page runs in a folder of its own, its commands in order, so one may make
a file that the next reads. The folder holds what both a checkout after
`bash tools/demo.sh` and an unpacked download hold: examples/, out/demo/,
build/native/drovel-host and drovel.p, and drovel-host, drovel-host.exe,
drovel.p and demo.scene at its root; drovel-host and drovel-host.exe are on
PATH. A command SKIPPED below does not run, and the run says so, with why.

  doc_examples.py SOURCE HOST MODULE
"""
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

# Commands the docs show that do not run here: each pattern with its reason.
SKIPPED = [
    (r"^bash tools/demo\.sh\b",
     "installs packages and builds the native preset; drovel-host.run-demo runs its scene"),
    (r"^bash tools/test\.sh\b", "builds every preset and runs every test: that is CI itself"),
    (r"^bash tools/record-fingerprint\.sh\b",
     "records the reference digests anew, into the source tree"),
    (r"^bash tools/wine-run\.sh\b", "needs Wine and a Windows build, not the native preset"),
    (r"^cmake ", "configures or builds the project, which CI does before the tests"),
    (r"^ctest ", "runs the project's tests, which CI does"),
    (r"^bash bench/|^build/native/bench/|^valgrind ",
     "a benchmark: minutes on a quiet machine; the bench.* tests run each briefly"),
    (r"^bash fuzz/", "needs the fuzz preset, whose tests run every target"),
]

PROGRAM = re.compile(r"^(\./|build/[^/\s]+/)?drovel-host(\.exe)?(\s|$)")
STATUS = re.compile(r"#\s*exit status (\d+)\s*$")
ANY_LINES = "..."
ANY_TEXT = "<...>"


class Example:
    def __init__(self, where, command, shown):
        self.where = where  # "docs/drovel-host.md:123"
        self.command = command
        self.shown = shown  # the lines shown as its output, or None
        found = STATUS.search(command)
        self.status = int(found.group(1)) if found else 0


def joined(lines, i):
    """The command that starts at lines[i], "\\" continuations joined, and the next index."""
    text = lines[i]
    i += 1
    while text.endswith("\\") and i < len(lines):
        text = text[:-1] + " " + lines[i].strip()
        i += 1
    return text.strip(), i


def block_examples(path, first_line, language, lines):
    where = lambda i: f"{path}:{first_line + i}"
    if language == "":
        return [Example(where(i), line.strip(), None) for i, line in enumerate(lines)
                if PROGRAM.match(line.strip())]
    if language != "sh":
        return []
    examples = []
    if not any(line.startswith("$ ") for line in lines):
        i = 0
        while i < len(lines):
            if not lines[i].strip() or lines[i].lstrip().startswith("#"):
                i += 1
                continue
            start = i
            command, i = joined(lines, i)
            examples.append(Example(where(start), command, None))
        return examples
    if not lines[0].startswith("$ "):
        sys.exit(f"{where(0)}: a block of \"$ \" commands starts with a command")
    i = 0
    while i < len(lines):
        start = i
        command, i = joined(lines, i)
        shown = []
        while i < len(lines) and not lines[i].startswith("$ "):
            shown.append(lines[i])
            i += 1
        examples.append(Example(where(start), command[2:].strip(), shown))
    return examples


def page_examples(source, path):
    lines = (source / path).read_text(encoding="utf-8").splitlines()
    examples = []
    i = 0
    while i < len(lines):
        fence = re.match(r"^(\s*)```(\w*)\s*$", lines[i])
        if not fence:
            i += 1
            continue
        indent, language = len(fence.group(1)), fence.group(2)
        start = i + 1
        i = start
        while i < len(lines) and lines[i].strip() != "```":
            i += 1
        body = [line[indent:] if line[:indent].isspace() else line for line in lines[start:i]]
        examples += block_examples(path, start + 1, language, body)
        i += 1
    return examples


def skip_reason(command, used):
    for pattern, reason in SKIPPED:
        if re.search(pattern, command):
            used.add(pattern)
            return reason
    return None


def shown_pattern(shown):
    """A regular expression for the output shown, with its placeholders."""
    parts = []
    for line in shown:
        if line == ANY_LINES:
            parts.append(r"(?:[^\n]*\n)*?")
        else:
            text = ".*?".join(re.escape(piece) for piece in line.split(ANY_TEXT))
            parts.append(text + r"\n")
    return re.compile("".join(parts), re.DOTALL)


def trimmed(lines):
    while lines and not lines[-1].strip():
        lines = lines[:-1]
    return lines


def make_folder(folder, source, host, module):
    """What a checkout after tools/demo.sh and an unpacked download hold."""
    shutil.copytree(source / "examples", folder / "examples")
    shutil.copy(source / "examples" / "demo.scene", folder / "demo.scene")
    (folder / "out" / "demo").mkdir(parents=True)
    (folder / "bin").mkdir()
    (folder / "tmp").mkdir()
    build = folder / "build" / "native"
    build.mkdir(parents=True)
    # Links, so that the program's own folder (its default --module) is the build's.
    for place in (build, folder, folder / "bin"):
        (place / "drovel-host").symlink_to(host)
        if place != build:
            (place / "drovel-host.exe").symlink_to(host)
    for place in (build, folder):
        (place / "drovel.p").symlink_to(module)


def run(example, folder):
    environment = dict(os.environ, PATH=f"{folder / 'bin'}{os.pathsep}{os.environ['PATH']}",
                       TMPDIR=str(folder / "tmp"))
    try:
        done = subprocess.run(["bash", "-c", example.command], cwd=folder, env=environment,
                              input=b"", stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=300)
    except subprocess.TimeoutExpired:
        return "no answer in 300 s"
    printed = done.stdout.decode("utf-8", errors="replace")
    faults = []
    if done.returncode != example.status:
        faults.append(f"exit status {done.returncode}, where the page shows {example.status}")
    if example.shown is not None:
        shown = trimmed(example.shown)
        got = trimmed(printed.splitlines())
        text = "".join(line + "\n" for line in got)
        if not shown_pattern(shown).fullmatch(text):
            diff = difflib.unified_diff(shown, got, "shown on the page", "printed", lineterm="")
            faults.append("printed other than the page shows:\n" + "\n".join(diff))
    if faults and example.shown is None:
        faults.append("it printed:\n" + printed)
    return "; ".join(faults)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, host, module = Path(sys.argv[1]), Path(sys.argv[2]).resolve(), Path(sys.argv[3]).resolve()
    pages = ["README.md", "CONTRIBUTING.md"] + sorted(
        str(path.relative_to(source)) for path in (source / "docs").glob("*.md"))
    counts = {"run": 0, "compared": 0, "skipped": 0}
    failures = []
    used = set()
    with tempfile.TemporaryDirectory(prefix="doc-examples-") as work:
        for page in pages:
            examples = page_examples(source, page)
            folder = Path(work) / page.replace("/", "-")
            folder.mkdir()
            make_folder(folder, source, host, module)
            for example in examples:
                reason = skip_reason(example.command, used)
                if reason:
                    counts["skipped"] += 1
                    print(f"SKIPPED {example.where}: {example.command}\n        ({reason})")
                    continue
                counts["run"] += 1
                counts["compared"] += example.shown is not None
                fault = run(example, folder)
                print(f"{'FAIL' if fault else 'ok'}      {example.where}: {example.command}")
                if fault:
                    failures.append(f"{example.where}: {example.command}\n  {fault}")
    print(f"\n{counts['run']} commands run, {counts['compared']} of them with their output "
          f"compared, {counts['skipped']} skipped")
    for pattern, _ in SKIPPED:
        if pattern not in used:
            print(f"note: no page shows a command that {pattern!r} skips; its entry may go")
    for failure in failures:
        print("\n" + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
