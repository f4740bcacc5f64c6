#!/usr/bin/env python3
"""Checks filled Scoop and winget manifests against the release zip.

    check_manifests.py DIR ZIP VERSION REPOSITORY

DIR holds scoop/mklinks.json and winget/*.yaml as scripts/fill-manifests.sh
writes them. Each manifest must have the fields its package manager needs,
name this version and the zip's address and SHA-256, and list every program
at the top of the zip (and nothing the zip lacks). Prints each problem and
exits 1 when there is one.
"""
import hashlib
import json
import pathlib
import re
import sys
import zipfile

import yaml

problems = []


def problem(where, text):
    problems.append(f"{where}: {text}")


def require(where, data, keys):
    """Reports the keys missing from the mapping data; true if none is."""
    if not isinstance(data, dict):
        problem(where, "is not a mapping")
        return False
    missing = [key for key in keys if key not in data or data[key] in (None, "", [])]
    for key in missing:
        problem(where, f"lacks {key}")
    return not missing


def check_scoop(path, url, sha256, programs):
    where = f"scoop/{path.name}"
    try:
        manifest = json.loads(path.read_text(encoding="utf-8"))
    except ValueError as error:
        problem(where, f"is not JSON: {error}")
        return
    if not require(where, manifest, ["version", "description", "homepage", "license", "bin"]):
        return
    if manifest["version"] != VERSION:
        problem(where, f"version {manifest['version']!r}, not {VERSION!r}")
    if manifest["license"] != "MIT":
        problem(where, f"license {manifest['license']!r}, not MIT")
    target = manifest.get("architecture", {}).get("64bit", manifest)
    if require(f"{where} 64bit", target, ["url", "hash"]):
        if target["url"] != url:
            problem(where, f"url {target['url']!r}, not {url!r}")
        if str(target["hash"]).lower() != sha256:
            problem(where, f"hash {target['hash']!r}, not the zip's {sha256}")
    bins = manifest["bin"] if isinstance(manifest["bin"], list) else [manifest["bin"]]
    bins = [entry if isinstance(entry, str) else entry[0] for entry in bins]
    for entry in sorted(set(bins) - programs):
        problem(where, f"bin {entry} is not in the zip")
    for program in sorted(programs - set(bins)):
        problem(where, f"the zip's {program} is not in bin")
    if "checkver" not in manifest:
        problem(where, "lacks checkver (scoop cannot find new versions)")
    autoupdate = manifest.get("autoupdate", {})
    auto_url = autoupdate.get("architecture", {}).get("64bit", autoupdate).get("url")
    if auto_url != url.replace(VERSION, "$version"):
        problem(where, f"autoupdate url {auto_url!r} is not the release url with $version")


IDENTIFIER = re.compile(r'^[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}$')


def check_winget(directory, url, sha256, programs):
    manifests = {}
    for path in sorted(directory.glob("*.yaml")):
        try:
            data = yaml.safe_load(path.read_text(encoding="utf-8"))
        except yaml.YAMLError as error:
            problem(f"winget/{path.name}", f"is not YAML: {error}")
            continue
        kind = data.get("ManifestType") if isinstance(data, dict) else None
        if kind in manifests:
            problem(f"winget/{path.name}", f"a second {kind} manifest")
        manifests[kind] = (path, data)
    for kind in ("version", "installer", "defaultLocale"):
        if kind not in manifests:
            problem("winget", f"no {kind} manifest")
    if problems:
        return
    common = ["PackageIdentifier", "PackageVersion", "ManifestType", "ManifestVersion"]
    identifier = manifests["version"][1].get("PackageIdentifier")
    manifest_version = manifests["version"][1].get("ManifestVersion")
    for kind, (path, data) in manifests.items():
        where = f"winget/{path.name}"
        if not require(where, data, common):
            continue
        if data["PackageIdentifier"] != identifier:
            problem(where, f"identifier {data['PackageIdentifier']!r}, not {identifier!r}")
        if not isinstance(data["PackageVersion"], str) or data["PackageVersion"] != VERSION:
            problem(where, f"version {data['PackageVersion']!r}, not the string {VERSION!r}")
        if str(data["ManifestVersion"]) != str(manifest_version) or not re.fullmatch(r"\d+\.\d+\.\d+", str(manifest_version)):
            problem(where, f"manifest version {data['ManifestVersion']!r}")
        suffix = {"version": "", "installer": ".installer", "defaultLocale": f".locale.{data.get('PackageLocale')}"}[kind]
        if path.name != f"{identifier}{suffix}.yaml":
            problem(where, f"should be named {identifier}{suffix}.yaml")
    if not IDENTIFIER.match(str(identifier)):
        problem("winget", f"identifier {identifier!r} is not of the form Publisher.Package")

    where = f"winget/{manifests['version'][0].name}"
    require(where, manifests["version"][1], ["DefaultLocale"])

    where = f"winget/{manifests['defaultLocale'][0].name}"
    locale = manifests["defaultLocale"][1]
    if require(where, locale, ["PackageLocale", "Publisher", "PackageName", "License", "ShortDescription"]):
        if locale["PackageLocale"] != manifests["version"][1].get("DefaultLocale"):
            problem(where, f"locale {locale['PackageLocale']!r} is not the default locale")
        if len(locale["ShortDescription"]) > 256:
            problem(where, "ShortDescription is longer than 256 characters")
    for tag in locale.get("Tags", []):
        if not re.fullmatch(r"[^\s]{1,40}", str(tag)):
            problem(where, f"tag {tag!r} holds a blank or is longer than 40 characters")

    where = f"winget/{manifests['installer'][0].name}"
    installer = manifests["installer"][1]
    if not require(where, installer, ["Installers"]):
        return
    for entry in installer["Installers"]:
        merged = {**installer, **entry}
        if not require(where, merged, ["Architecture", "InstallerType", "InstallerUrl", "InstallerSha256"]):
            continue
        if merged["Architecture"] != "x64":
            problem(where, f"architecture {merged['Architecture']!r} for a win64 zip")
        if merged["InstallerUrl"] != url:
            problem(where, f"InstallerUrl {merged['InstallerUrl']!r}, not {url!r}")
        if not re.fullmatch(r"[0-9A-Fa-f]{64}", str(merged["InstallerSha256"])) or merged["InstallerSha256"].lower() != sha256:
            problem(where, f"InstallerSha256 {merged['InstallerSha256']!r}, not the zip's {sha256}")
        if merged["InstallerType"] == "zip":
            if not require(where, merged, ["NestedInstallerType", "NestedInstallerFiles"]):
                continue
            nested = {item.get("RelativeFilePath") for item in merged["NestedInstallerFiles"]}
            for path in sorted(nested - programs, key=str):
                problem(where, f"nested file {path} is not a program at the top of the zip")
            for program in sorted(programs - nested):
                problem(where, f"the zip's {program} is not a nested installer file")
            if merged["NestedInstallerType"] == "portable":
                for item in merged["NestedInstallerFiles"]:
                    if not item.get("PortableCommandAlias"):
                        problem(where, f"{item.get('RelativeFilePath')} has no PortableCommandAlias")


if len(sys.argv) != 5:
    sys.exit("usage: check_manifests.py DIR ZIP VERSION REPOSITORY")
directory, zip_path, VERSION, repository = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3], sys.argv[4]
sha256 = hashlib.sha256(zip_path.read_bytes()).hexdigest()
with zipfile.ZipFile(zip_path) as archive:
    programs = {name for name in archive.namelist() if "/" not in name and name.lower().endswith(".exe")}
if not programs:
    problem(zip_path.name, "holds no program at its top")
url = f"https://github.com/{repository}/releases/download/v{VERSION}/{zip_path.name}"
check_scoop(directory / "scoop" / "mklinks.json", url, sha256, programs)
check_winget(directory / "winget", url, sha256, programs)
for text in problems:
    print(f"check_manifests: {text}", file=sys.stderr)
sys.exit(1 if problems else 0)
