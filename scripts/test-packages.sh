#!/usr/bin/env bash
# Makes the Linux packages from the release build, unpacks the .deb into a
# scratch root (dpkg -x, nothing is installed on the machine), runs the
# installed binary once on a scratch directory and checks the manual page,
# the documentation and the package version; then checks that the .tar.gz
# holds the same files.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "test-packages: FAIL: $*" >&2; exit 1; }

. scripts/install-missing.sh
install_missing dpkg-shlibdeps:dpkg-dev groff:groff-base

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mklinks-packages.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "== release build and packages"
cmake --preset release >/dev/null
cmake --build --preset release
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
[ -n "$version" ] || fail "no project version in build/release/CMakeCache.txt"
cpack --config build/release/CPackConfig.cmake -G "DEB;TGZ" -B "$scratch/packages" >/dev/null

arch=$(dpkg --print-architecture)
deb=$scratch/packages/mklinks_${version}_${arch}.deb
[ -f "$deb" ] || fail "no package $deb; made: $(ls "$scratch/packages")"
echo "== $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = mklinks ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), project $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "architecture"

root=$scratch/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin/mklinks
man=$root/usr/share/man/man1/mklinks.1.gz
[ -x "$bin" ] || fail "no executable /usr/bin/mklinks in the package"
[ -f "$man" ] || fail "no manual page /usr/share/man/man1/mklinks.1.gz in the package"
[ -f "$root/usr/share/doc/mklinks/LICENSE" ] || fail "no /usr/share/doc/mklinks/LICENSE"
[ -f "$root/usr/share/doc/mklinks/README.md" ] || fail "no /usr/share/doc/mklinks/README.md"

# The manual page: the project version, and no warnings when rendered.
gzip -dc "$man" | grep -q "^\.TH MKLINKS 1 .*\"mklinks $version\"" || fail "manual page does not show version $version"
warnings=$(gzip -dc "$man" | groff -man -ww -z 2>&1) || fail "groff failed on the manual page: $warnings"
[ -z "$warnings" ] || fail "manual page warnings: $warnings"
if command -v man >/dev/null; then
  warnings=$(man --warnings -l "$man" 2>&1 >/dev/null) || fail "man failed on the manual page: $warnings"
  [ -z "$warnings" ] || fail "man warnings: $warnings"
fi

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

# The .tar.gz holds the same files under its top-level directory.
tgz=$scratch/packages/mklinks-${version}-Linux-$(uname -m).tar.gz
[ -f "$tgz" ] || fail "no package $tgz"
listing=$(tar -tzf "$tgz")
top=mklinks-${version}-Linux-$(uname -m)
for file in bin/mklinks share/man/man1/mklinks.1.gz share/doc/mklinks/LICENSE share/doc/mklinks/README.md; do
  grep -qx "$top/$file" <<<"$listing" || fail "$(basename "$tgz") lacks $top/$file"
done
echo "== $(basename "$tgz") holds the binary, the manual page and the docs"
echo "test-packages: OK"
