#!/usr/bin/env python3
"""Unpacks a zip into a directory, without needing unzip
(scripts/test-packages.sh).

    extract_zip.py ZIP DIR
"""
import sys
import zipfile

if len(sys.argv) != 3:
    sys.exit(__doc__)
zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])
