#!/usr/bin/env python3
"""Copies a Windows zip with other programs at its top, for
scripts/check-manifests.sh's cases of a zip with one, two or three programs.

    zip_with_programs.py SOURCE TARGET EXTRA

TARGET gets every entry of SOURCE except the programs at its top other than
mklinks.exe, then an entry for each name in EXTRA (comma-separated, may be
empty) holding a stand-in for a program.
"""
import sys
import zipfile

if len(sys.argv) != 4:
    sys.exit(__doc__)
source, target, extra = sys.argv[1], sys.argv[2], [n for n in sys.argv[3].split(",") if n]
with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, "w") as new:
    for item in old.infolist():
        if item.filename.endswith(".exe") and "/" not in item.filename and item.filename != "mklinks.exe":
            continue
        new.writestr(item, old.read(item))
    for name in extra:
        new.writestr(name, "MZ")
