#!/usr/bin/env bash
# The benchmark: mklinks against two floors (the reference sequence of system
# calls and mklinks's own), `xargs ln -s`, `ln -sfn` and a Python script.
#   bash bench/run.sh            full run (about 40 minutes)
#   bash bench/run.sh --quick    smoke run, small N (about a minute)
# Further options go to bench/harness.py (see bench/README.md).
# The bench preset builds mklinks and the bench's own programs into
# build/bench-release (the release configuration, static, in a directory of
# its own so that nobody's build/release is touched); a build that fails
# ends the run. The results go to build/bench; the scratch tree lives on a
# tmpfs when there is room (else under build/bench) and is removed
# afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/install-missing.sh
install_missing cmake:cmake ninja:ninja-build g++:g++ cc:gcc python3:python3 strace:strace xargs:findutils \
  gnuplot:gnuplot-nox valgrind:valgrind

cmake --preset bench >/dev/null
cmake --build --preset bench

build=build/bench-release
mkdir -p build/bench
exec python3 bench/harness.py --mklinks "$build/mklinks" --bin-dir "$build/bench" --out-dir build/bench "$@"
