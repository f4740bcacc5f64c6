#!/usr/bin/env bash
# The benchmark: mklinks against two floors (the reference sequence of system
# calls and mklinks's own), `xargs ln -s`, `ln -sfn` and a Python script.
#   bash bench/run.sh            full run (about half an hour)
#   bash bench/run.sh --quick    smoke run, small N (a few minutes)
# Further options go to bench/harness.py (see bench/README.md).
# mklinks is built into build/bench-release (configured as the release
# preset, so that nobody's build/release is touched), the bench's own
# programs into build/bench; the scratch tree lives on a tmpfs when there is
# room (else under build/bench) and is removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/install-missing.sh
install_missing cmake:cmake ninja:ninja-build g++:g++ cc:gcc python3:python3 strace:strace xargs:findutils \
  gnuplot:gnuplot-nox valgrind:valgrind

out=build/bench
mkdir -p "$out"
cmake -S . -B build/bench-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMKLINKS_TESTS=OFF -DMKLINKS_STATIC=ON >/dev/null
cmake --build build/bench-release --target mklinks
# The floors and the no-op program are static, as mklinks is, so that the
# whole-run comparisons start alike; the helpers are plain -O2.
g++ -std=c++20 -O2 -Wall -Wextra -static -o "$out/floor" bench/floor.cpp
cc -O2 -Wall -Wextra -static -o "$out/noop" bench/noop.c
g++ -std=c++20 -O2 -Wall -Wextra -o "$out/tree" bench/tree.cpp
cc -O2 -Wall -Wextra -o "$out/measure" bench/measure.c
cc -O2 -Wall -Wextra -o "$out/startup" bench/startup.c
# The in-process check of long lines builds on the tool's own sources; if
# their interface has moved on, the bench goes on without it.
core="src/core/instruction.cpp src/core/normalize.cpp src/core/path_rules.cpp src/core/format.cpp
  src/core/error.cpp src/core/line_reader.cpp src/core/line_list.cpp"
rm -f "$out/linear"
# shellcheck disable=SC2086
g++ -std=c++20 -O2 -Wall -Wextra -Isrc -o "$out/linear" bench/linear.cpp $core ||
  echo "bench/linear.cpp does not build against src/ any more; skipping the in-process check" >&2

# A copy, so that a rebuild during the run changes nothing.
cp build/bench-release/mklinks "$out/mklinks"

exec python3 bench/harness.py --mklinks "$out/mklinks" --bin-dir "$out" "$@"
