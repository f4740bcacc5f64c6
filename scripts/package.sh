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

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
    echo "missing packages: ${need[*]} (install them, then run again)" >&2
    exit 1
  fi
  sudo_=""; [ "$(id -u)" -eq 0 ] || sudo_=sudo
  $sudo_ apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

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
