#!/usr/bin/env bash
# Builds the release programs and runs them on examples/links.txt inside a
# scratch directory whose home is a scratch home, never yours.
#
# The scratch home starts out like a lived-in machine's: a real .bashrc of
# its own, an old .gitconfig link into a previous checkout, and a .config
# directory. One run with --backup makes the first install, moving what is
# in the way aside; mklinks-remove --restore then undoes it, putting the
# home back as it was.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release
bin=$PWD/build/release
scratch=$PWD/scratch/example
rm -rf "$scratch"
mkdir -p "$scratch/home/.config" "$scratch/old-checkout"
cp -R examples/dotfiles examples/links.txt "$scratch/"
printf '# the distribution'"'"'s default .bashrc\n' > "$scratch/home/.bashrc"
printf '[user]\n\tname = Old Name\n' > "$scratch/old-checkout/gitconfig"
ln -s "$scratch/old-checkout/gitconfig" "$scratch/home/.gitconfig"
cd "$scratch"
export HOME="$scratch/home"

# The home's entries: each link with what it holds, and the files.
show_home() {
  (cd home && find . -mindepth 1 \( -type l -printf '~/%P -> %l\n' \) -o \( -type f -printf '~/%P (a file)\n' \) | sort)
}
# run COMMAND...: the command, its log, its exit status and the home after it.
run() {
  echo "== cat links.txt | $*   (in $scratch, HOME=$HOME)"
  local status=0
  cat links.txt | "$bin/$@" || status=$?
  echo "== exit status $status; the scratch home now:"
  show_home
}

echo "== the scratch home before: a real ~/.bashrc and an old ~/.gitconfig link"
show_home
echo
run mklinks --backup
echo
echo "== what was in the way is kept beside it as .mklinks-backup; to undo it all:"
run mklinks-remove --restore
