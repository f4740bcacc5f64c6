#!/usr/bin/env python3
"""Checks the application manifest inside a Windows program
(scripts/test-packages.sh): exactly one, with longPathAware true, the
Windows 10 and 11 supportedOS entry and asInvoker.

    check_exe_manifest.py EXE

Prints what it lacks and exits 1 when it lacks anything.
"""
import re
import sys
import xml.etree.ElementTree as ET

if len(sys.argv) != 2:
    sys.exit(__doc__)
data = open(sys.argv[1], "rb").read()
found = re.findall(rb"<\?xml.*?</assembly>", data, re.S)
if len(found) != 1:
    sys.exit(f"test-packages: {len(found)} manifests in the program, not 1")
root = ET.fromstring(found[0])
ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
      "compat": "urn:schemas-microsoft-com:compatibility.v1",
      "ws2016": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
checks = {
    "longPathAware true": root.findtext("v3:application/v3:windowsSettings/ws2016:longPathAware", namespaces=ns) == "true",
    "supportedOS Windows 10 and 11": "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" in
        [e.get("Id") for e in root.findall("compat:compatibility/compat:application/compat:supportedOS", namespaces=ns)],
    "asInvoker": [e.get("level") for e in root.iter("{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")] == ["asInvoker"],
}
for name, ok in checks.items():
    if not ok:
        print(f"test-packages: the manifest lacks {name}", file=sys.stderr)
sys.exit(0 if all(checks.values()) else 1)
