#!/usr/bin/env python3
"""Fills one Scoop or winget manifest template for a release.

    fill_manifests.py TEMPLATE OUTPUT VERSION REPOSITORY SHA256 PROGRAM...

@VERSION@, @REPOSITORY@ and @ZIP_SHA256@ become the version, the GitHub
owner/name and the zip's SHA-256. @PROGRAM@ stands for each program at the
top of the zip, by name without ".exe" (mklinks, mklinks-check,
mklinks-remove): a JSON list line or a YAML list item that holds it is
repeated once for each program, so the manifests install every program the
zip has. A placeholder left over is an error.
"""
import re
import sys


def repeat_json_lines(lines, programs):
    out = []
    for line in lines:
        match = re.fullmatch(r'(\s*)("[^"]*@PROGRAM@[^"]*")(,?)\n', line)
        if not match:
            out.append(line)
            continue
        indent, item, comma = match.groups()
        items = [item.replace("@PROGRAM@", program) for program in programs]
        out += [f"{indent}{text}{',' if n < len(items) - 1 or comma else ''}\n" for n, text in enumerate(items)]
    return out


def repeat_yaml_items(lines, programs):
    out = []
    n = 0
    while n < len(lines):
        start = re.match(r"(\s*)- ", lines[n])
        if not start:
            out.append(lines[n])
            n += 1
            continue
        # The item: its first line and the lines indented deeper than its dash.
        end = n + 1
        while end < len(lines) and lines[end].strip() and len(lines[end]) - len(lines[end].lstrip()) > len(start.group(1)):
            end += 1
        item = lines[n:end]
        if any("@PROGRAM@" in line for line in item):
            for program in programs:
                out += [line.replace("@PROGRAM@", program) for line in item]
        else:
            out += item
        n = end
    return out


if len(sys.argv) < 7:
    sys.exit(__doc__)
template, output, version, repository, sha256, *programs = sys.argv[1:]
with open(template, encoding="utf-8") as file:
    text = file.read()
for placeholder, value in (("@VERSION@", version), ("@REPOSITORY@", repository), ("@ZIP_SHA256@", sha256)):
    text = text.replace(placeholder, value)
lines = text.splitlines(keepends=True)
lines = repeat_json_lines(lines, programs) if template.endswith(".json") else repeat_yaml_items(lines, programs)
text = "".join(lines)
left = sorted(set(re.findall(r"@[A-Z0-9_]+@", text)))
if left:
    sys.exit(f"fill_manifests: {template} holds placeholders this script does not fill: {' '.join(left)}")
with open(output, "w", encoding="utf-8") as file:
    file.write(text)
