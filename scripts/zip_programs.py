#!/usr/bin/env python3
"""Prints the programs at the top of a Windows zip, one a line, by name
without ".exe": mklinks first, then the others in order
(scripts/fill-manifests.sh).

    zip_programs.py ZIP
"""
import sys
import zipfile

if len(sys.argv) != 2:
    sys.exit(__doc__)
names = [n[:-4] for n in zipfile.ZipFile(sys.argv[1]).namelist() if "/" not in n and n.lower().endswith(".exe")]
print("\n".join(sorted(names, key=lambda n: (n != "mklinks", n))))
