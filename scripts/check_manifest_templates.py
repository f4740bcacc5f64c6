#!/usr/bin/env python3
"""Checks that the Scoop and winget manifest templates parse as they are,
before filling (scripts/check-manifests.sh).

    check_manifest_templates.py FILE...

A .json file must be JSON, any other YAML. Exits 1, with Python's reason,
at the first that does not parse.
"""
import json
import sys

import yaml

if len(sys.argv) < 2:
    sys.exit(__doc__)
for name in sys.argv[1:]:
    with open(name, encoding="utf-8") as file:
        (json.load if name.endswith(".json") else yaml.safe_load)(file)
