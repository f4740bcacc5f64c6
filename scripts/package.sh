#!/usr/bin/env bash
# Builds the Linux release binary and the Windows cross-built mklinks.exe and
# makes the three packages in build/packages:
#   mklinks-<version>-Linux-<arch>.tar.gz  bin, man page, docs
#   mklinks_<version>-<revision>_<arch>.deb the same under /usr, with the
#                                          Debian changelog and copyright
#   mklinks-<version>-win64.zip            flat: mklinks.exe, README.txt,
#                                          LICENSE.txt, examples/
# each with a .sha256 file, and SHA256SUMS over all three. The Windows build
# has a build directory of its own, build/package-windows, without tests.
# Missing build tools are installed with apt-get when that is possible.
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

echo "== Windows: cross build, .zip"
cmake --preset package-windows >/dev/null
cmake --build --preset package-windows
cpack --config build/package-windows/CPackConfig.cmake -B "$out"

rm -rf "$out/_CPack_Packages"
(cd "$out" && sha256sum -- *.zip *.deb *.tar.gz > SHA256SUMS)
echo "== packages in $out:"
ls -1 "$out"
