#!/usr/bin/env bash
# Builds the Linux release binary and the Windows cross-built mklinks.exe and
# makes the three packages in build/packages:
#   mklinks-<version>-Linux-<arch>.tar.gz  bin, man page, docs
#   mklinks_<version>_<arch>.deb           the same under /usr
#   mklinks-<version>-win64.zip            mklinks.exe, README.md, LICENSE
# each with a .sha256 file. Missing build tools are installed with apt-get
# when that is possible.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$PWD/build/packages

. scripts/install-missing.sh
install_missing cmake:cmake ninja:ninja-build g++:g++ dpkg-shlibdeps:dpkg-dev \
  x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix

rm -rf "$out"
mkdir -p "$out"

echo "== Linux: release build, .tar.gz and .deb"
cmake --preset release >/dev/null
cmake --build --preset release
cpack --config build/release/CPackConfig.cmake -B "$out"

status=0
echo "== Windows: cross build, .zip"
if cmake --list-presets 2>/dev/null | grep -q '"windows"'; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows
  cpack --config build/windows/CPackConfig.cmake -B "$out"
else
  echo "package.sh: CMakePresets.json has no \"windows\" preset, so mklinks.exe and the .zip were not made" >&2
  status=1
fi

rm -rf "$out/_CPack_Packages"
echo "== packages in $out:"
ls -1 "$out"
exit "$status"
