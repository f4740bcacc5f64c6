#!/bin/sh
# Runs the tests of a test binary that need permissions to matter, as an
# ordinary user: root passes every permission check, and CI runs as root.
#   hostile_unprivileged.sh <test binary> <gtest filter> [other files the user must run]
# Exits 77 (skipped) with the reason when that is not possible here.
set -u
binary=$1
filter=$2
shift 2

if [ "$(id -u)" -eq 0 ]; then
  if ! command -v setpriv >/dev/null 2>&1; then
    echo "skipped: setpriv is not installed, so the tests cannot drop root"
    exit 77
  fi
  as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
  for file in "$binary" "$@"; do
    if ! $as_user test -x "$file"; then
      echo "skipped: uid 65534 cannot reach $file (a directory on its way is closed to other users)"
      exit 77
    fi
  done
  if ! $as_user test -w "${TMPDIR:-/tmp}"; then
    echo "skipped: uid 65534 cannot write to ${TMPDIR:-/tmp}"
    exit 77
  fi
else
  as_user=""
fi

# HOME of root is no place for another user's scratch files.
output=$(cd / && $as_user env HOME=/nonexistent "$binary" --gtest_filter="$filter" 2>&1)
status=$?
printf '%s\n' "$output"
if [ $status -ne 0 ]; then
  exit $status
fi
# A test that skipped itself here did not run at all.
if printf '%s\n' "$output" | grep -q '^\[  SKIPPED \]'; then
  echo "failed: a test skipped itself although it runs unprivileged"
  exit 1
fi
if ! printf '%s\n' "$output" | grep -q '^\[  PASSED  \] [1-9]'; then
  echo "failed: the filter $filter matched no test"
  exit 1
fi
