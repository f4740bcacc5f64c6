#!/usr/bin/env bash
# Checks the formatting, builds every configuration and runs every test: the
# debug build, the ASan+UBSan build, and the Windows cross build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/install-missing.sh
install_missing cmake:cmake ninja:ninja-build clang++:clang /usr/src/googletest/CMakeLists.txt:googletest \
  x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix "wine64|/usr/lib/wine/wine64:wine64" bindfs:bindfs

echo "== formatting: every C and C++ source as .clang-format says"
bash scripts/check-format.sh

jobs=$(nproc)
for preset in debug asan windows; do
  echo "== $preset build and tests"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
bash scripts/windows-clang-build.sh

echo "== packages: the .deb (lintian), the .tar.gz, the Windows zip and its Scoop and winget manifests"
bash scripts/test-packages.sh

echo "== GitHub Actions workflows: actionlint and the project's checks"
bash scripts/check-workflows.sh

echo "== the README's examples, run on scratch trees"
bash scripts/test-docs.sh

echo "== the Ansible module, its playbooks against localhost"
bash scripts/test-ansible.sh

echo "== fuzz targets: a few seconds each under ASan+UBSan"
bash scripts/fuzz.sh short
