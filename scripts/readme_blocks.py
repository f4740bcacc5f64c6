#!/usr/bin/env python3
"""Reads the README's marked examples for scripts/test-docs.sh.

A marked example is the fenced block right after a line
<!-- test-docs: NAME --> in README.md.

    readme_blocks.py block NAME            prints the block
    readme_blocks.py log NAME LOG HOME     checks that the log LOG, written
                                           with the home directory HOME, shows
                                           the block's lines in order
    readme_blocks.py anchors               checks that every #anchor link
                                           names a heading

In "log", colour sequences and the time at the start of each log line are
dropped and HOME is written /home/me, as in the README; a block's line must
match a whole log line, with "..." standing for any text. Other log lines
may come between. Exits 1, saying why, when a check fails.
"""
import pathlib
import re
import sys

README = pathlib.Path(__file__).resolve().parent.parent / "README.md"
text = README.read_text(encoding="utf-8")


def block(name):
    match = re.search(r"^<!-- test-docs: " + re.escape(name) + r" -->\n```[^\n]*\n(.*?)^```$", text, re.M | re.S)
    if not match:
        sys.exit(f"readme_blocks: README.md has no marked block {name}")
    return match.group(1)


def normalised_log(path, home):
    lines = []
    for line in pathlib.Path(path).read_text(encoding="utf-8", errors="replace").splitlines():
        line = re.sub(r"\x1b\[[0-9;]*m", "", line)
        stamp = re.match(r"^[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{6} ", line)
        if not stamp:
            sys.exit(f"readme_blocks: a log line without the time first: {line!r}")
        lines.append(line[stamp.end():].replace(home, "/home/me"))
    return lines


def check_log(name, path, home):
    wanted = [re.sub(r"^[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{6} ", "", line) for line in block(name).splitlines()]
    got = normalised_log(path, home)
    position = 0
    for line in wanted:
        pattern = re.compile(".*".join(re.escape(part) for part in line.split("...")) + r"\Z")
        while position < len(got) and not pattern.match(got[position]):
            position += 1
        if position == len(got):
            sys.exit(f"readme_blocks: {name}: the log does not show, in this order, the README's line\n  {line}\n"
                     "the log, as the README would write it:\n  " + "\n  ".join(got))
        position += 1


def slug(heading):
    heading = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return heading.replace(" ", "-")


def check_anchors():
    outside_code = re.sub(r"^```.*?^```$", "", text, flags=re.M | re.S)
    headings = {slug(h) for h in re.findall(r"^#{1,6} (.+)$", outside_code, re.M)}
    missing = sorted({a for a in re.findall(r"\]\(#([^)]+)\)", outside_code) if a not in headings})
    if missing:
        sys.exit("readme_blocks: README links to anchors no heading has: " + ", ".join(missing))


command = sys.argv[1:2]
if command == ["block"] and len(sys.argv) == 3:
    sys.stdout.write(block(sys.argv[2]))
elif command == ["log"] and len(sys.argv) == 5:
    check_log(*sys.argv[2:])
elif command == ["anchors"] and len(sys.argv) == 2:
    check_anchors()
else:
    sys.exit(__doc__)
