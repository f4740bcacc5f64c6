#!/usr/bin/env bash
# The Windows test programs under a Wine that makes real symbolic links and
# junctions, so the tests that need links run instead of skipping as they do
# under Debian's Wine. That Wine comes as an archive in shared/wine-links
# beside the repository; where it is absent this says so and succeeds.
#
#   scripts/windows-links-tests.sh [BUILD_DIR]
#
# BUILD_DIR is a Windows cross build (default build/windows, built with the
# windows preset when it is not there yet). The Wine is unpacked once into
# build/wine-links-cache and reused while the archive stays the same; each
# run gets a fresh private prefix and a Wine server of its own, both gone
# when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."

archive=${MKLINKS_WINE_LINKS_ARCHIVE:-../shared/wine-links/wine-links.tar.xz}
build=${1:-build/windows}
programs=(mklinks_unit_tests mklinks_windows_tests)

if [ ! -f "$archive" ]; then
  echo "links tests skipped: there is no $archive beside this repository, and Debian's Wine makes no links" \
       "(under it the tests that need links skip with that reason)"
  exit 0
fi

# The test programs, built here when the build directory lacks them.
if [ ! -f "$build/CMakeCache.txt" ]; then
  [ "$build" = build/windows ] || { echo "no Windows build in $build" >&2; exit 1; }
  . scripts/install-missing.sh
  install_missing cmake:cmake ninja:ninja-build /usr/src/googletest/CMakeLists.txt:googletest \
    x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix
  cmake --preset windows >/dev/null
fi
cmake --build "$build" -j "$(nproc)"

# The Wine, unpacked once per archive: a marker holds the archive's checksum.
cache=build/wine-links-cache
mkdir -p "$cache"
cache=$(cd "$cache" && pwd -P)  # a path without host links: the programs see it
wine=$cache/wine
key=$(cksum <"$archive")
if [ "$(cat "$wine/.unpacked" 2>/dev/null)" != "$key" ]; then
  echo "unpacking $archive"
  unpacking=$(mktemp -d "$cache/unpacking.XXXXXX")
  tar -C "$unpacking" -xJf "$archive"
  echo "$key" >"$unpacking/.unpacked"
  rm -rf "$wine"
  mv "$unpacking" "$wine"
fi

# The programs run from copies in a directory of their own, so the links
# that their scratch directories hold never meet Debian's Wine (which would
# follow them) in the build tree. rm on the host removes links, never what
# they lead to.
run=$cache/run
rm -rf "$run"
mkdir -p "$run"
for program in "${programs[@]}"; do cp "$build/tests/$program.exe" "$run/"; done

prefix=$(mktemp -d "$cache/prefix.XXXXXX")
# Wine converts arguments and file names through the Unix locale: names
# outside ASCII reach the programs and the file system intact only in a
# UTF-8 one.
export LC_ALL=C.UTF-8
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINESERVER=$wine/bin/wineserver
finish() {
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  rm -rf "$prefix"
}
trap finish EXIT
# One server for the whole run, started apart from any output pipe: a server
# that a program starts lingers and would hold the pipe of whoever reads it.
"$WINESERVER" -p </dev/null >/dev/null 2>&1
echo "$("$wine/bin/wine64" --version) with links and junctions, prefix $prefix"
"$wine/bin/wine64" wineboot -i </dev/null >"$run/wineboot.log" 2>&1 || { cat "$run/wineboot.log"; exit 1; }

# MKLINKS_EXPECT_LINKS: a test that finds no links here fails instead of
# skipping, so a Wine that stops making links cannot pass unnoticed.
count() { sed -n "s/^\[  $1 *\] \([0-9]*\) tests\{0,1\}[.,].*/\1/p" "$2" | head -n 1; }
total_passed=0 total_failed=0 total_skipped=0 bad=0
for program in "${programs[@]}"; do
  log=$run/$program.log
  status=0
  (cd "$run" && MKLINKS_EXPECT_LINKS=1 timeout 600 "$wine/bin/wine64" "$program.exe" </dev/null) >"$log" 2>&1 ||
    status=$?
  passed=$(count PASSED "$log") failed=$(count FAILED "$log") skipped=$(count SKIPPED "$log")
  passed=${passed:-0} failed=${failed:-0} skipped=${skipped:-0}
  echo "$program: $passed passed, $failed failed, $skipped skipped"
  if [ "$skipped" -gt 0 ]; then
    grep -B1 '^\[  SKIPPED \] [A-Za-z]' "$log" | grep -v '^\[  SKIPPED \]\|^--' | sed 's/^/  skipped because: /' || true
  fi
  if [ "$status" -ne 0 ] || ! grep -q '^\[==========\] .* ran\.' "$log"; then
    echo "$program FAILED (exit status $status); its output without the passing tests:"
    grep -v '^\[ RUN      \]\|^\[       OK \]\|^\[----------\]\|^$' "$log" | sed 's/^/  /'
    bad=1
    [ "$failed" -gt 0 ] || failed=1
  fi
  total_passed=$((total_passed + passed)) total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + skipped))
done
echo "links: $total_passed passed, $total_failed failed, $total_skipped skipped"
exit "$bad"
