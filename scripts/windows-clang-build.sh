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

build=${1:-build/windows-clang}
mkdir -p "$build"
build=$(cd "$build" && pwd)
repo=$(pwd)

# Clang looks for MinGW's libstdc++ under lib/gcc/<triple>/<version> beside
# the target's headers, and takes only a version it can parse: Debian's
# directory is named 12-posix. A root of two links gives it that layout,
# and as its sysroot keeps the host's own headers out of the search.
gcc=x86_64-w64-mingw32-g++-posix
version=$($gcc -dumpversion)
version=${version%%[!0-9.]*}
root=$build/mingw-root
mkdir -p "$root/lib/gcc/x86_64-w64-mingw32"
ln -sfn "$(dirname "$($gcc -print-libgcc-file-name)")" "$root/lib/gcc/x86_64-w64-mingw32/$version"
ln -sfn /usr/x86_64-w64-mingw32 "$root/x86_64-w64-mingw32"

# The MinGW toolchain (Wine for the tests included) with clang in place of
# GCC; -pthread brings in winpthreads, which that libstdc++ needs.
toolchain=$build/clang-mingw.toolchain.cmake
cat >"$toolchain" <<EOF
include("$repo/cmake/mingw-w64-x86_64.toolchain.cmake")
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_SYSROOT "$root")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -pthread")
EOF

cmake -S . -B "$build" -G Ninja --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release -DMKLINKS_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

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
