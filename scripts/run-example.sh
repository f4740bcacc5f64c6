#!/usr/bin/env bash
# Builds the release binary and runs it on examples/links.txt inside a
# scratch directory whose home is a scratch home, never yours.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release
scratch=$PWD/scratch/example
rm -rf "$scratch"
mkdir -p "$scratch/home/.config" "$scratch/home/My Notes"
cp -R examples/dotfiles examples/links.txt "$scratch/"
printf 'an old bashrc link\n' > "$scratch/old-bashrc"
ln -s "$scratch/old-bashrc" "$scratch/home/.bashrc"
cd "$scratch"
echo "== cat links.txt | mklinks   (in $scratch, HOME=$scratch/home)"
status=0
cat links.txt | HOME="$scratch/home" ../../build/release/mklinks || status=$?
echo "== exit status $status; links now in the scratch home:"
find home -type l -printf '%p -> %l\n' | sort
