#!/usr/bin/env bash
# Builds the release binary and runs it on examples/links.txt inside a
# scratch directory whose home is a scratch home, never yours.
#
# The scratch home starts out like a fresh machine's: a real .bashrc of its
# own, an old .gitconfig link into a previous checkout, and a .config
# directory. The first run links everything it may and refuses .bashrc; the
# script then moves that file aside, as a user would, and runs again.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release
tool=$PWD/build/release/mklinks
scratch=$PWD/scratch/example
rm -rf "$scratch"
mkdir -p "$scratch/home/.config" "$scratch/old-checkout"
cp -R examples/dotfiles examples/links.txt "$scratch/"
printf '# the distribution'"'"'s default .bashrc\n' > "$scratch/home/.bashrc"
printf '[user]\n\tname = Old Name\n' > "$scratch/old-checkout/gitconfig"
ln -s "$scratch/old-checkout/gitconfig" "$scratch/home/.gitconfig"
cd "$scratch"
export HOME="$scratch/home"

run() {
  echo "== cat links.txt | mklinks   (in $scratch, HOME=$HOME)"
  local status=0
  cat links.txt | "$tool" || status=$?
  echo "== exit status $status; links now in the scratch home:"
  (cd home && find . -type l -printf '~/%P -> %l\n' | sort)
}

run
echo
echo "== ~/.bashrc is a real file, so mklinks left it alone; move it aside and run again:"
echo "mv ~/.bashrc ~/.bashrc.orig"
mv home/.bashrc home/.bashrc.orig
run
