#!/usr/bin/env bash
# Fills the Scoop and winget manifest templates for a Windows zip, as the
# release workflow does, and checks the result with check_manifests.py: the
# fields each package manager needs, the version, the zip's address and
# hash, and the programs in the zip. Then breaks one thing at a time in the
# filled manifests (or the zip) and checks that each is caught, for the
# right reason.
#
#   bash scripts/check-manifests.sh build/packages/mklinks-1.0.0-win64.zip
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "check-manifests: FAIL: $*" >&2; exit 1; }
[ $# -eq 1 ] && [ -f "$1" ] || fail "usage: check-manifests.sh ZIP (the mklinks-<version>-win64.zip to check against)"
zip=$(realpath "$1")
version=$(basename "$zip" | sed -n 's/^mklinks-\([0-9.]*\)-win64\.zip$/\1/p')
[ -n "$version" ] || fail "$(basename "$zip") is not named mklinks-<version>-win64.zip"
repository=example-owner/mklinks

. scripts/install-missing.sh
python=$(python_with_yaml)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mklinks-manifests.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The templates parse as they are, before filling.
"$python" scripts/check_manifest_templates.py packaging/scoop/mklinks.json packaging/winget/*.yaml \
  || fail "a template does not parse"

bash scripts/fill-manifests.sh "$version" "$zip" "$repository" "$scratch/good" >/dev/null
"$python" scripts/check_manifests.py "$scratch/good" "$zip" "$version" "$repository" \
  || fail "the manifests filled for $(basename "$zip") do not pass"
echo "check-manifests: the Scoop and winget manifests filled for $(basename "$zip") pass"

# A zip with a program more (or less) gets manifests that install exactly
# its programs.
for extra in "" mklinks-check.exe mklinks-check.exe,mklinks-other.exe; do
  rm -rf "$scratch/programs" && mkdir -p "$scratch/programs"
  case_zip=$scratch/programs/$(basename "$zip")
  "$python" scripts/zip_with_programs.py "$zip" "$case_zip" "$extra"
  bash scripts/fill-manifests.sh "$version" "$case_zip" "$repository" "$scratch/programs/out" >/dev/null
  "$python" scripts/check_manifests.py "$scratch/programs/out" "$case_zip" "$version" "$repository" \
    || fail "the manifests filled for a zip with mklinks.exe${extra:+,$extra} do not pass"
  for program in mklinks.exe ${extra//,/ }; do
    grep -qF "\"$program\"" "$scratch/programs/out/scoop/mklinks.json" || fail "the Scoop manifest does not install $program"
    grep -qF "PortableCommandAlias: \"${program%.exe}\"" "$scratch/programs/out/winget/mklinks.mklinks.installer.yaml" \
      || fail "the winget manifest does not install $program"
  done
done
echo "check-manifests: the manifests install every program of the zip, one, two or three"

# Each broken case: a function that breaks the copy in the current
# directory, and the complaint it must draw.
zeros=$(printf '0%.0s' $(seq 64))
scoop_hash() { sed -i -E 's/("hash": ")[0-9a-f]{64}/\1'"$zeros"'/' scoop/mklinks.json; }
scoop_bin() { sed -i 's/"mklinks.exe"/"mklink.exe"/' scoop/mklinks.json; }
scoop_url() { sed -i 's|/download/v[0-9.]*/|/download/latest/|' scoop/mklinks.json; }
winget_sha() { sed -i -E 's/(InstallerSha256: ")[0-9a-f]{64}/\1'"$zeros"'/' winget/*.installer.yaml; }
winget_description() { sed -i '/^ShortDescription:/d' winget/*.locale.en-US.yaml; }
winget_version_number() { sed -i 's/^PackageVersion: .*/PackageVersion: 1.0/' winget/mklinks.mklinks.yaml; }
winget_identifier() { sed -i 's/^PackageIdentifier: .*/PackageIdentifier: mklinks/' winget/*.yaml; }
winget_nested() { sed -i 's/RelativeFilePath: "mklinks.exe"/RelativeFilePath: "mklink.exe"/' winget/*.installer.yaml; }
cases=(
  "scoop_hash|scoop/mklinks.json: hash '$zeros', not the zip's"
  "scoop_bin|scoop/mklinks.json: bin mklink.exe is not in the zip"
  "scoop_url|scoop/mklinks.json: url 'https://github.com/$repository/releases/download/latest/"
  "winget_sha|InstallerSha256 '$zeros', not the zip's"
  "winget_description|winget/mklinks.mklinks.locale.en-US.yaml: lacks ShortDescription"
  "winget_version_number|winget/mklinks.mklinks.yaml: version 1.0, not the string"
  "winget_identifier|is not of the form Publisher.Package"
  "winget_nested|nested file mklink.exe is not a program at the top of the zip"
)
for entry in "${cases[@]}"; do
  name=${entry%%|*} expected=${entry#*|}
  rm -rf "$scratch/case" && cp -R "$scratch/good" "$scratch/case"
  (cd "$scratch/case" && "$name")
  status=0
  "$python" scripts/check_manifests.py "$scratch/case" "$zip" "$version" "$repository" 2> "$scratch/complaints" || status=$?
  [ "$status" -eq 1 ] || fail "$name: the check ended with status $status, not 1: $(cat "$scratch/complaints")"
  grep -qF -- "$expected" "$scratch/complaints" || fail "$name: no complaint '$expected' in: $(cat "$scratch/complaints")"
done
echo "check-manifests: each of ${#cases[@]} broken manifests is caught"
echo "check-manifests: OK"
