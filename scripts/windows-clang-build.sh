#!/usr/bin/env bash
# The Windows build with a second compiler: Debian's clang targeting
# MinGW-w64 (its headers, its libraries and the posix-thread libstdc++) and
# linking with lld, the whole tree with warnings as errors; then each test
# program runs once under Wine.
#
#   scripts/windows-clang-build.sh [BUILD_DIR]   (default build/windows-clang)
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== Windows build with clang (a second Windows compiler) and its tests under Wine"
. scripts/install-missing.sh
install_missing cmake:cmake ninja:ninja-build clang++:clang ld.lld:lld /usr/src/googletest/CMakeLists.txt:googletest \
  x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix "wine64|/usr/lib/wine/wine64:wine64"

# The windows-clang preset: cmake/mingw-w64-x86_64-clang.toolchain.cmake,
# warnings as errors, in build/windows-clang or the directory given. A build
# directory that still holds the toolchain file this script used to write
# keeps reading that one: it is configured afresh.
build=${1:-build/windows-clang}
fresh=()
if [ -f "$build/clang-mingw.toolchain.cmake" ]; then
  rm -f "$build/clang-mingw.toolchain.cmake"
  fresh=(--fresh)
fi
if [ $# -ge 1 ]; then
  cmake --preset windows-clang -B "$build" "${fresh[@]}" >/dev/null
  cmake --build "$build" -j "$(nproc)"
else
  cmake --preset windows-clang "${fresh[@]}" >/dev/null
  cmake --build --preset windows-clang -j "$(nproc)"
fi
build=$(cd "$build" && pwd)

# One run of each test program, not one process per test: this leg shows
# that what clang made works; ctest in the GCC build covers each test.
emulator=(/usr/bin/env "WINEPREFIX=$build/wine-prefix" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")
wine=$(sed -n 's/^MKLINKS_WINE64:FILEPATH=//p' "$build/CMakeCache.txt")
status=0
for program in mklinks_unit_tests mklinks_windows_tests; do
  log=$build/$program.log
  if (cd "$build/tests" && "${emulator[@]}" "$wine" "$program.exe" </dev/null) >"$log" 2>&1; then
    echo "$program: $(grep -m1 '^\[  PASSED  \]' "$log")"
  else
    echo "$program FAILED; its output without the passing tests:"
    grep -v '^\[ RUN      \]\|^\[       OK \]\|^\[----------\]\|^$' "$log" | sed 's/^/  /'
    status=1
  fi
done
exit "$status"
