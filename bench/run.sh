#!/usr/bin/env bash
# The benchmark: mklinks against its floor, `xargs ln -s` and a Python script.
#   bash bench/run.sh            full run (about 50 minutes)
#   bash bench/run.sh --quick    smoke run, small N (well under a minute)
# Further options go to bench/harness.py (see bench/README.md).
# Everything it makes lives under build/bench and is removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/install-missing.sh
install_missing cmake:cmake ninja:ninja-build g++:g++ cc:gcc python3:python3 strace:strace xargs:findutils

out=build/bench
mkdir -p "$out"
cmake --preset release >/dev/null
cmake --build --preset release
# The floor and the helpers: plain -O2.
g++ -std=c++20 -O2 -Wall -Wextra -o "$out/floor" bench/floor.cpp
g++ -std=c++20 -O2 -Wall -Wextra -o "$out/tree" bench/tree.cpp
cc -O2 -Wall -Wextra -o "$out/measure" bench/measure.c
# The in-process check of long lines builds on the tool's own sources; if
# their interface has moved on, the bench goes on without it.
core="src/core/instruction.cpp src/core/normalize.cpp src/core/path_rules.cpp src/core/format.cpp
  src/core/error.cpp src/core/line_reader.cpp src/core/line_list.cpp"
rm -f "$out/linear"
# shellcheck disable=SC2086
g++ -std=c++20 -O2 -Wall -Wextra -Isrc -o "$out/linear" bench/linear.cpp $core ||
  echo "bench/linear.cpp does not build against src/ any more; skipping the in-process check" >&2

# A copy, so that a rebuild of build/release during the run changes nothing.
cp build/release/mklinks "$out/mklinks"

exec python3 bench/harness.py --mklinks "$out/mklinks" --bin-dir "$out" \
  --scratch "$out/scratch" "$@"
