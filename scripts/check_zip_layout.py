#!/usr/bin/env python3
"""Checks the Windows zip's layout (scripts/test-packages.sh): flat, the
programs, the user README and the licence at the top, the examples beside
them, nothing else.

    check_zip_layout.py ZIP

Prints each problem and exits 1 when there is one.
"""
import sys
import zipfile

if len(sys.argv) != 2:
    sys.exit(__doc__)
names = set(zipfile.ZipFile(sys.argv[1]).namelist())
files = {name for name in names if not name.endswith("/")}
required = {"mklinks.exe", "mklinks-check.exe", "README.txt", "LICENSE.txt", "examples/links-windows.txt",
            "examples/dotfiles/vimrc", "examples/dotfiles/gitconfig",
            "examples/dotfiles/config/nvim/init.lua",
            "examples/dotfiles/sublime/Preferences.sublime-settings"}
top_level_allowed = {"mklinks.exe", "mklinks-check.exe", "README.txt", "LICENSE.txt"}
problems = [f"lacks {name}" for name in sorted(required - files)]
problems += [f"holds {name}, neither at the top nor under examples/" for name in sorted(files)
             if name not in top_level_allowed and not name.startswith("examples/")]
for problem in problems:
    print(f"test-packages: zip {problem}", file=sys.stderr)
sys.exit(1 if problems else 0)
