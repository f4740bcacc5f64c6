#!/usr/bin/env bash
# Makes the Linux packages from the release build, unpacks the .deb into a
# scratch root (dpkg -x, nothing is installed on the machine), runs the
# installed binaries once on a scratch directory and checks the manual pages,
# the documentation, the Debian changelog and the package version; runs
# lintian on the .deb; checks that the .tar.gz holds the same files; checks
# that the maintainer can be set at configure time and that a malformed one
# is refused. Then cross-builds the Windows zip in its own build directory
# (build/package-windows) and checks its layout, each program's version
# resource and manifest, and the Scoop and winget manifests filled for it.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "test-packages: FAIL: $*" >&2; exit 1; }

. scripts/install-missing.sh
install_missing dpkg-shlibdeps:dpkg-dev groff:groff-base lintian:lintian strings:binutils \
  x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix
python=$(python_with_yaml)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mklinks-packages.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "== release build and packages"
cmake --preset release >/dev/null
cmake --build --preset release
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
[ -n "$version" ] || fail "no project version in build/release/CMakeCache.txt"
cpack --config build/release/CPackConfig.cmake -G "DEB;TGZ" -B "$scratch/packages" >/dev/null

arch=$(dpkg --print-architecture)
# The .deb's version is the project version and the Debian revision whose
# entry tops the Debian changelog.
debian_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
[[ $debian_version == "$version"-* ]] || fail "packaging/debian/changelog begins with $debian_version, not an entry for $version"
deb=$scratch/packages/mklinks_${debian_version}_${arch}.deb
[ -f "$deb" ] || fail "no package $deb; made: $(ls "$scratch/packages")"
echo "== $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = mklinks ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "architecture"
contact=$(sed -n 's/^MKLINKS_PACKAGE_CONTACT:STRING=//p' build/release/CMakeCache.txt)
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$contact" ] || fail "maintainer $(dpkg-deb -f "$deb" Maintainer), configured $contact"

root=$scratch/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin/mklinks
check_bin=$root/usr/bin/mklinks-check
remove_bin=$root/usr/bin/mklinks-remove
for program in mklinks mklinks-check mklinks-remove; do
  [ -x "$root/usr/bin/$program" ] || fail "no executable /usr/bin/$program in the package"
  [ -f "$root/usr/share/man/man1/$program.1.gz" ] || fail "no manual page /usr/share/man/man1/$program.1.gz in the package"
done
[ -f "$root/usr/share/doc/mklinks/LICENSE" ] || fail "no /usr/share/doc/mklinks/LICENSE"
[ -f "$root/usr/share/doc/mklinks/README.md" ] || fail "no /usr/share/doc/mklinks/README.md"
[ -f "$root/usr/share/doc/mklinks/docs/troubleshooting.md" ] || fail "no /usr/share/doc/mklinks/docs/, which the README links to"
[ -f "$root/usr/share/doc/mklinks/copyright" ] || fail "no /usr/share/doc/mklinks/copyright"
changelog=$root/usr/share/doc/mklinks/changelog.Debian.gz
[ -f "$changelog" ] || fail "no /usr/share/doc/mklinks/changelog.Debian.gz"
gzip -dc "$changelog" | cmp -s - packaging/debian/changelog || fail "changelog.Debian.gz is not packaging/debian/changelog"

# lintian: no errors (warnings and notes are shown, not counted), and the
# overridden tags no longer reported: "delte" is a message kept word for
# word.
echo "== lintian"
lintian --fail-on error --display-info --suppress-tags initial-upload-closes-no-bugs "$deb" > "$scratch/lintian.txt" 2>&1 \
  || { cat "$scratch/lintian.txt"; fail "lintian found errors in $(basename "$deb")"; }
cat "$scratch/lintian.txt"
[ -f "$root/usr/share/lintian/overrides/mklinks" ] || fail "no lintian overrides in the package"
for tag in spelling-error-in-binary typo-in-manual-page unused-override; do
  ! grep -q "$tag" "$scratch/lintian.txt" || fail "lintian still reports $tag"
done

# The manual pages: the project version, and no warnings when rendered.
for program in mklinks mklinks-check mklinks-remove; do
  man=$root/usr/share/man/man1/$program.1.gz
  title=$(tr '[:lower:]' '[:upper:]' <<<"$program")
  gzip -dc "$man" | grep -q "^\.TH $title 1 .*\"mklinks $version\"" || fail "$program.1 does not show version $version"
  warnings=$(gzip -dc "$man" | groff -man -ww -z 2>&1) || fail "groff failed on $program.1: $warnings"
  [ -z "$warnings" ] || fail "$program.1 warnings: $warnings"
  if command -v man >/dev/null; then
    warnings=$(man --warnings -l "$man" 2>&1 >/dev/null) || fail "man failed on $program.1: $warnings"
    [ -z "$warnings" ] || fail "man warnings on $program.1: $warnings"
  fi
done

# The installed binary, once: one instruction as an argument, in a scratch
# directory with a scratch home.
work=$scratch/work
mkdir -p "$work/home" "$work/repo"
printf 'set number\n' > "$work/repo/vimrc"
status=0
(cd "$work" && HOME="$work/home" "$bin" 'repo/vimrc,~/.vimrc' </dev/null 2> "$work/log.txt") || status=$?
[ "$status" -eq 0 ] || fail "installed binary ended with status $status: $(cat "$work/log.txt")"
[ -L "$work/home/.vimrc" ] || fail "no link at ~/.vimrc: $(cat "$work/log.txt")"
[ "$(readlink "$work/home/.vimrc")" = "$work/repo/vimrc" ] || fail "link holds $(readlink "$work/home/.vimrc")"
esc=$(printf '\033')
expected="Processing: ${esc}[35m$work/repo/vimrc${esc}[37m,${esc}[33m$work/home/.vimrc${esc}[37m,false"
[ "$(wc -l < "$work/log.txt")" -eq 1 ] || fail "log has more than one line: $(cat "$work/log.txt")"
grep -qE '^[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{6} ' "$work/log.txt" || fail "log header: $(cat "$work/log.txt")"
[ "$(cut -c17- "$work/log.txt")" = "$expected" ] || fail "log line: $(cat "$work/log.txt")"
echo "installed binary made ~/.vimrc -> $(readlink "$work/home/.vimrc"), status 0"
for program in mklinks mklinks-check mklinks-remove; do
  [ "$("$root/usr/bin/$program" --version)" = "$program $version" ] || fail "$program --version: $("$root/usr/bin/$program" --version)"
done

# The installed mklinks-check on the same tree: that link is in place, a
# second one is not made yet, and nothing changes.
tab=$'\t'
before=$(find "$work/home" "$work/repo" -printf '%p %i %s %T@ %C@ %l\n' | sort)
status=0
(cd "$work" && HOME="$work/home" "$check_bin" 'repo/vimrc,~/.vimrc' </dev/null > "$work/check.txt" 2> "$work/check-log.txt") || status=$?
[ "$status" -eq 0 ] || fail "installed mklinks-check ended with status $status: $(cat "$work/check-log.txt")"
[ "$(cat "$work/check.txt")" = "ok${tab}$work/home/.vimrc${tab}$work/repo/vimrc" ] || fail "mklinks-check said: $(cat "$work/check.txt")"
[ "$(cat "$work/check-log.txt")" = "1 ok" ] || fail "mklinks-check summary: $(cat "$work/check-log.txt")"
status=0
printf 'repo/vimrc,~/.vimrc\nrepo/vimrc,~/.exrc\n' | (cd "$work" && HOME="$work/home" "$check_bin" > "$work/check.txt" 2> "$work/check-log.txt") || status=$?
[ "$status" -eq 1 ] || fail "installed mklinks-check ended with status $status, not 1: $(cat "$work/check-log.txt")"
[ "$(sed -n 2p "$work/check.txt")" = "missing${tab}$work/home/.exrc${tab}$work/repo/vimrc" ] || fail "mklinks-check said: $(cat "$work/check.txt")"
[ "$(cat "$work/check-log.txt")" = "1 ok, 1 missing" ] || fail "mklinks-check summary: $(cat "$work/check-log.txt")"
[ "$(find "$work/home" "$work/repo" -printf '%p %i %s %T@ %C@ %l\n' | sort)" = "$before" ] || fail "mklinks-check changed the tree"
echo "installed mklinks-check: ok for ~/.vimrc, missing for ~/.exrc, nothing changed"

# The installed mklinks-remove on the same tree: the link goes, the file it
# led to and a real file at another line's target stay.
printf 'keep\n' > "$work/home/.exrc"
status=0
printf 'repo/vimrc,~/.vimrc\nrepo/vimrc,~/.exrc\n' | (cd "$work" && HOME="$work/home" "$remove_bin" 2> "$work/remove-log.txt") || status=$?
[ "$status" -eq 0 ] || fail "installed mklinks-remove ended with status $status: $(cat "$work/remove-log.txt")"
[ ! -e "$work/home/.vimrc" ] && [ ! -L "$work/home/.vimrc" ] || fail "mklinks-remove left ~/.vimrc: $(cat "$work/remove-log.txt")"
[ "$(cat "$work/repo/vimrc")" = "set number" ] || fail "mklinks-remove changed the source"
[ "$(cat "$work/home/.exrc")" = "keep" ] || fail "mklinks-remove changed the real ~/.exrc"
expected="Removing symlink at ${esc}[33m$work/home/.vimrc${esc}[37m
Keeping ${esc}[33m$work/home/.exrc${esc}[37m: not a symlink"
[ "$(cut -c17- "$work/remove-log.txt" | grep -v '^Processing: ')" = "$expected" ] || fail "mklinks-remove's log: $(cat "$work/remove-log.txt")"
echo "installed mklinks-remove: removed ~/.vimrc, kept the real ~/.exrc"

# The .tar.gz holds the same files under its top-level directory.
tgz=$scratch/packages/mklinks-${version}-Linux-$(uname -m).tar.gz
[ -f "$tgz" ] || fail "no package $tgz"
listing=$(tar -tzf "$tgz")
top=mklinks-${version}-Linux-$(uname -m)
for file in bin/mklinks bin/mklinks-check bin/mklinks-remove share/man/man1/mklinks.1.gz \
            share/man/man1/mklinks-check.1.gz share/man/man1/mklinks-remove.1.gz \
            share/doc/mklinks/LICENSE share/doc/mklinks/README.md share/doc/mklinks/docs/reference.md; do
  grep -qx "$top/$file" <<<"$listing" || fail "$(basename "$tgz") lacks $top/$file"
done
echo "== $(basename "$tgz") holds the three programs, their manual pages and the docs"

# The maintainer: set at configure time, and refused when it is not
# "Name <address>" (configure only, in scratch build directories).
echo "== maintainer set at configure time"
contacts=(
  "accept|Jane Doe <jane@example.net>"
  "accept|The mklinks developers <mklinks@example.org>"
  "refuse|Jane Doe"
  "refuse|jane@example.net"
  "refuse|<jane@example.net>"
  "refuse|Jane Doe <jane>"
  "refuse|Jane Doe <jane@example.net"
)
for entry in "${contacts[@]}"; do
  expect=${entry%%|*} value=${entry#*|}
  dir=$scratch/contact
  rm -rf "$dir"
  status=0
  cmake -S . -B "$dir" -G Ninja -DMKLINKS_TESTS=OFF -DMKLINKS_PACKAGE_CONTACT="$value" > "$dir.log" 2>&1 || status=$?
  if [ "$expect" = accept ]; then
    [ "$status" -eq 0 ] || fail "configure refused the maintainer '$value': $(cat "$dir.log")"
    grep -qxF "set(CPACK_PACKAGE_CONTACT \"$value\")" "$dir/CPackConfig.cmake" || fail "'$value' is not the packages' contact"
  else
    [ "$status" -ne 0 ] || fail "configure took the malformed maintainer '$value'"
    grep -q 'MKLINKS_PACKAGE_CONTACT' "$dir.log" || fail "configure failed on '$value' without naming MKLINKS_PACKAGE_CONTACT: $(cat "$dir.log")"
  fi
done

# The Windows zip, cross-built in a build directory of its own (the
# package-windows preset).
echo "== Windows zip: cross build in build/package-windows"
windows_build=build/package-windows
cmake --preset package-windows >/dev/null
cmake --build --preset package-windows
cpack --config "$windows_build/CPackConfig.cmake" -G ZIP -B "$scratch/packages" >/dev/null
zip=$scratch/packages/mklinks-${version}-win64.zip
[ -f "$zip" ] || fail "no package $zip; made: $(ls "$scratch/packages")"

# Flat: the programs, the user README and the licence at the top, the
# examples beside them, nothing else.
"$python" scripts/check_zip_layout.py "$zip" || fail "$(basename "$zip") is not laid out as it should be"
unpacked=$scratch/zip
mkdir -p "$unpacked"
"$python" scripts/extract_zip.py "$zip" "$unpacked"
for file in README.txt LICENSE.txt; do
  if tr -d '\r' < "$unpacked/$file" | cmp -s - "$unpacked/$file" || grep -q $'[^\r]$' "$unpacked/$file"; then
    fail "$file in the zip does not end every line in CR LF"
  fi
done
head -1 "$unpacked/README.txt" | grep -q "^mklinks $version for Windows" || fail "README.txt does not name version $version"
tr -d '\r' < "$unpacked/LICENSE.txt" | cmp -s - LICENSE || fail "LICENSE.txt is not LICENSE"
cmp -s "$unpacked/examples/links-windows.txt" examples/links-windows.txt || fail "examples/links-windows.txt differs"

# Each program's version resource and application manifest.
for exe in "$unpacked"/*.exe; do
  program=$(basename "$exe" .exe)
  resource() { strings -el "$exe" | grep -A1 -x "$1" | sed -n 2p; }
  for entry in "FileVersion|$version" "ProductVersion|$version" "ProductName|$program" "OriginalFilename|$program.exe"; do
    [ "$(resource "${entry%%|*}")" = "${entry#*|}" ] || fail "$program.exe: ${entry%%|*} is '$(resource "${entry%%|*}")', not '${entry#*|}'"
  done
  "$python" scripts/check_exe_manifest.py "$exe" || fail "$program.exe has no application manifest as it should be"
done
echo "== $(basename "$zip") is flat, and its programs ($(cd "$unpacked" && echo *.exe)) carry version $version and their manifest"

bash scripts/check-manifests.sh "$zip"
echo "test-packages: OK"
