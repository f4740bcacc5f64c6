#!/usr/bin/env bash
# Fills the Scoop and winget manifest templates in packaging/ for one
# release:
#
#   bash scripts/fill-manifests.sh VERSION ZIP REPOSITORY OUTDIR
#
# VERSION is the release version (1.2.3), ZIP the Windows zip of that
# version (mklinks-1.2.3-win64.zip), REPOSITORY the GitHub owner/name the
# release is published under. Writes OUTDIR/scoop/mklinks.json and
# OUTDIR/winget/<identifier>*.yaml, with the version, the repository and
# the zip's SHA-256 in place of @VERSION@, @REPOSITORY@ and @ZIP_SHA256@,
# and the entries that name @PROGRAM@ repeated for each program at the top
# of the zip (scripts/fill_manifests.py).
set -euo pipefail

fail() { echo "fill-manifests: $*" >&2; exit 1; }
[ $# -eq 4 ] || fail "usage: fill-manifests.sh VERSION ZIP REPOSITORY OUTDIR"
version=$1 zip=$(realpath -m "$2") repository=$3 out=$(realpath -m "$4")
cd "$(dirname "$0")/.."

[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "version '$version' is not of the form 1.2.3"
[[ $repository =~ ^[A-Za-z0-9_.-]+/[A-Za-z0-9_.-]+$ ]] || fail "repository '$repository' is not of the form owner/name"
[ -f "$zip" ] || fail "no zip $zip"
[ "$(basename "$zip")" = "mklinks-$version-win64.zip" ] || fail "$(basename "$zip") is not the zip of version $version"
hash=$(sha256sum "$zip" | cut -d' ' -f1)
# The programs at the top of the zip, mklinks first, by name without .exe.
mapfile -t programs < <(python3 scripts/zip_programs.py "$zip")
[ "${programs[0]:-}" = mklinks ] || fail "$(basename "$zip") has no mklinks.exe at its top"

mkdir -p "$out/scoop" "$out/winget"
fill() { python3 scripts/fill_manifests.py "$1" "$2" "$version" "$repository" "$hash" "${programs[@]}"; }
fill packaging/scoop/mklinks.json "$out/scoop/mklinks.json"
for template in packaging/winget/*.yaml; do
  fill "$template" "$out/winget/$(basename "$template")"
done
echo "fill-manifests: version $version, $repository, programs ${programs[*]}, zip sha256 $hash -> $out"
