#!/usr/bin/env python3
"""Reads the marked examples of the README and the docs/ pages for
scripts/test-docs.sh.

A marked example is the fenced block right after a line
<!-- test-docs: NAME --> in README.md or a docs/*.md page; each NAME marks
one block in all of them.

    readme_blocks.py block NAME            prints the block
    readme_blocks.py log NAME LOG HOME     checks that the log LOG, written
                                           with the home directory HOME, shows
                                           the block's lines in order
    readme_blocks.py anchors               checks that every link to a
                                           #anchor, in the page or in another
                                           one, names a heading there

In "log", colour sequences and the time at the start of each log line are
dropped and HOME is written /home/me, as in the README; a block's line must
match a whole log line, with "..." standing for any text. Other log lines
may come between. Exits 1, saying why, when a check fails.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
PAGES = [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md"))
texts = {page: page.read_text(encoding="utf-8") for page in PAGES}


def name_of(page):
    return str(page.relative_to(ROOT))


def block(name):
    found = []
    for page, text in texts.items():
        pattern = r"^<!-- test-docs: " + re.escape(name) + r" -->\n```[^\n]*\n(.*?)^```$"
        found += [(page, match.group(1)) for match in re.finditer(pattern, text, re.M | re.S)]
    if not found:
        sys.exit(f"readme_blocks: neither README.md nor docs/ has a marked block {name}")
    if len(found) > 1:
        sys.exit(f"readme_blocks: the block {name} is marked more than once: " +
                 ", ".join(name_of(page) for page, _ in found))
    return found[0][1]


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


def outside_code(text):
    return re.sub(r"^```.*?^```$", "", text, flags=re.M | re.S)


def check_anchors():
    headings = {page: {slug(h) for h in re.findall(r"^#{1,6} (.+)$", outside_code(text), re.M)}
                for page, text in texts.items()}
    missing = []
    for page, text in texts.items():
        for target, anchor in re.findall(r"\]\(([^)#\s]*)#([^)]+)\)", outside_code(text)):
            if re.match(r"^[a-z]+:", target):
                continue
            linked = (page.parent / target).resolve() if target else page
            if linked not in headings:
                if target.endswith(".md") and not linked.exists():
                    missing.append(f"{name_of(page)}: {target} (no such page)")
                continue
            if anchor not in headings[linked]:
                missing.append(f"{name_of(page)}: {target}#{anchor}")
    if missing:
        sys.exit("readme_blocks: links to anchors no heading has:\n  " + "\n  ".join(sorted(set(missing))))


command = sys.argv[1:2]
if command == ["block"] and len(sys.argv) == 3:
    sys.stdout.write(block(sys.argv[2]))
elif command == ["log"] and len(sys.argv) == 5:
    check_log(*sys.argv[2:])
elif command == ["anchors"] and len(sys.argv) == 2:
    check_anchors()
else:
    sys.exit(__doc__)
