#!/usr/bin/env bash
# Runs the README's examples with the built program on scratch trees, each
# with a scratch home, and checks what they do against what the README says:
# the quick start and its logs, the troubleshooting messages, the scripting
# recipe, the Windows zip's example (packaging/windows/README.txt.in, run
# with the Linux program, which reads backslashes the same way) and, when
# mklinks-check is built, the check-then-apply and dotfiles-CI examples.
# Also checks that the README's #anchor links name headings.
#
#   bash scripts/test-docs.sh [path/to/mklinks]
#
# By default the program is build/release/mklinks (built first);
# mklinks-check is looked for beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

fail() { echo "test-docs: FAIL: $*" >&2; exit 1; }

if [ $# -ge 1 ]; then
  tool=$(realpath "$1")
else
  tool=$repo/build/release/mklinks
  [ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
  cmake --build --preset release >/dev/null
fi
[ -x "$tool" ] || fail "no program $tool"
check_tool=$(dirname "$tool")/mklinks-check

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mklinks-docs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The programs on PATH under the names the README uses.
mkdir -p "$scratch/bin"
ln -s "$tool" "$scratch/bin/mklinks"
[ -x "$check_tool" ] && ln -s "$check_tool" "$scratch/bin/mklinks-check"
export PATH="$scratch/bin:$PATH"

blocks() { python3 "$repo/scripts/readme_blocks.py" "$@"; }
blocks anchors

# fresh_home NAME: a scratch home holding ~/dotfiles with vimrc, gitconfig,
# bashrc and the folders nvim and config/nvim; sets HOME and enters
# ~/dotfiles.
fresh_home() {
  export HOME=$scratch/$1/home
  mkdir -p "$HOME/dotfiles/nvim" "$HOME/dotfiles/config/nvim"
  printf 'set number\n' > "$HOME/dotfiles/vimrc"
  printf '[user]\n\tname = Me\n' > "$HOME/dotfiles/gitconfig"
  printf 'alias ll="ls -l"\n' > "$HOME/dotfiles/bashrc"
  printf 'vim.o.number = true\n' > "$HOME/dotfiles/nvim/init.lua"
  cp "$HOME/dotfiles/nvim/init.lua" "$HOME/dotfiles/config/nvim/"
  cd "$HOME/dotfiles"
}
# expect_link LINK SOURCE
expect_link() {
  [ -L "$1" ] || fail "no link at $1"
  [ "$(readlink "$1")" = "$2" ] || fail "$1 leads to $(readlink "$1"), not $2"
}

echo "== quick start"
fresh_home quick-start
blocks block quick-start > "$scratch/quick-start.sh"
(cd "$HOME" && bash -e "$scratch/quick-start.sh") 2> "$scratch/first.log" || fail "the quick start failed: $(cat "$scratch/first.log")"
blocks log quick-start-first-run "$scratch/first.log" "$HOME"
[ "$(wc -l < "$scratch/first.log")" -eq 3 ] || fail "the first run logged more than its three Processing: lines: $(cat "$scratch/first.log")"
expect_link "$HOME/.vimrc" "$HOME/dotfiles/vimrc"
expect_link "$HOME/.gitconfig" "$HOME/dotfiles/gitconfig"
expect_link "$HOME/.config/nvim" "$HOME/dotfiles/nvim"
cat links.txt | mklinks 2> "$scratch/second.log" || fail "the second run failed"
blocks log quick-start-second-run "$scratch/second.log" "$HOME"
[ "$(wc -l < "$scratch/second.log")" -eq 6 ] || fail "the second run logged other lines: $(cat "$scratch/second.log")"

echo "== troubleshooting: each symptom's log, from the case it describes"
# NAME|what to set up in ~/dotfiles first|the command|its exit status
cases=(
  "trouble-real-file|printf 'distribution default\n' > ~/.bashrc|mklinks 'bashrc,~/.bashrc'|1"
  "trouble-real-file-force|printf 'distribution default\n' > ~/.bashrc|mklinks 'bashrc,~/.bashrc,true'|1"
  "trouble-blank|:|mklinks 'vimrc, ~/.vimrc'|1"
  "trouble-yes|ln -s /nowhere ~/.gitconfig|mklinks 'gitconfig,~/.gitconfig,yes'|1"
  "trouble-help|:|mklinks --help 'vimrc,~/.vimrc'|1"
  "trouble-noparent|:|mklinks 'config/nvim,~/.config/nvim'|1"
  "trouble-usage|printf 'vimrc,~/.vimrc\n' > links.txt|mklinks < links.txt|1"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name setup command expected_status <<<"$entry"
  fresh_home "$name"
  (eval "$setup")
  status=0
  (eval "$command") 2> "$scratch/$name.log" || status=$?
  [ "$status" -eq "$expected_status" ] || fail "$name: '$command' ended with status $status, not $expected_status"
  blocks log "$name" "$scratch/$name.log" "$HOME"
done
# What the cases leave behind is what the README says about them.
[ -f "$scratch/trouble-real-file-force/home/.bashrc" ] && [ ! -L "$scratch/trouble-real-file-force/home/.bashrc" ] \
  || fail "the real ~/.bashrc did not survive ,true"
[ "$(readlink "$scratch/trouble-yes/home/.gitconfig")" = /nowhere ] || fail ",yes replaced the old link"
[ ! -e "$scratch/trouble-usage/home/.vimrc" ] || fail "mklinks < links.txt made a link"
[ ! -e "$scratch/trouble-blank/home/.vimrc" ] || fail "'vimrc, ~/.vimrc' made ~/.vimrc"
[ -L "$scratch/trouble-help/home/.vimrc" ] || fail "the instruction beside --help was not handled"
# Alone, --help is the usage text on standard output, and --version the version.
help=$(mklinks --help 2> "$scratch/help.err") || fail "mklinks --help failed"
[ ! -s "$scratch/help.err" ] || fail "mklinks --help wrote to standard error: $(cat "$scratch/help.err")"
[ "$help" = "$(printf 'Supply input as either arguments (source,target,force?)\nor via stdin (cat <file> | mklinks)')" ] \
  || fail "mklinks --help printed: $help"
version=$(sed -n 's/^project(mklinks VERSION \([0-9.]*\) .*/\1/p' "$repo/CMakeLists.txt")
[ "$(mklinks --version)" = "mklinks $version" ] || fail "mklinks --version printed: $(mklinks --version)"

echo "== scripting recipe"
fresh_home recipe
blocks block recipe > link.sh
# NAME|links.txt (printf format; MISSING: no file)|exit status|a text its standard error must hold ("" for none)|~/.vimrc linked
recipe_cases=(
  "comments and blank lines cost nothing|# my links\n\n   \n\r\n  # indented, with a comma: x,~/.x\nvimrc,~/.vimrc\ngitconfig,~/.gitconfig\r\n|0||yes"
  "a missing source fails the script|# links\nvimrc,~/.vimrc\nnosuch,~/.nosuch\n|1|Failed parsing instruction|yes"
  "a line without a comma fails it|vimrc,~/.vimrc\njust some words\n|1|Error parsing line|yes"
  "a file of comments only is nothing to do|# nothing yet\n\n|0||no"
  "an empty file is no input|MISSING|1|No input provided|no"
)
for entry in "${recipe_cases[@]}"; do
  IFS='|' read -r name content expected_status expected_text linked <<<"$entry"
  rm -f ~/.vimrc ~/.gitconfig ~/.x log.txt links.txt
  [ "$content" = MISSING ] || printf "$content" > links.txt
  status=0
  sh link.sh 2> "$scratch/recipe.err" || status=$?
  [ "$status" -eq "$expected_status" ] || fail "recipe, $name: status $status, not $expected_status: $(cat "$scratch/recipe.err")"
  if [ -n "$expected_text" ]; then
    grep -qF "$expected_text" "$scratch/recipe.err" || fail "recipe, $name: no '$expected_text' in: $(cat "$scratch/recipe.err")"
  else
    [ ! -s "$scratch/recipe.err" ] || fail "recipe, $name: it complained: $(cat "$scratch/recipe.err")"
  fi
  [ ! -e ~/.x ] || fail "recipe, $name: a comment line made a link"
  if [ "$linked" = yes ]; then expect_link ~/.vimrc "$HOME/dotfiles/vimrc"; else [ ! -e ~/.vimrc ] || fail "recipe, $name: made ~/.vimrc"; fi
done

echo "== the Windows zip's example, with the Linux program"
fresh_home windows-example
cp -R "$repo/examples" "$HOME/examples"
cd "$HOME/examples"
# As README.txt has it, with USERPROFILE as HOME and / for \.
mkdir -p "$HOME/AppData/Local" "$HOME/AppData/Roaming/Sublime Text/Packages"
grep -qF 'mkdir "%USERPROFILE%\AppData\Local" "%USERPROFILE%\AppData\Roaming\Sublime Text\Packages"' \
  "$repo/packaging/windows/README.txt.in" || fail "README.txt.in no longer makes the folders this test makes"
cat links-windows.txt | mklinks 2> "$scratch/windows.log" || fail "the Windows example failed"
! grep -qE 'Failed parsing|Error parsing' "$scratch/windows.log" || fail "the Windows example failed lines: $(cat "$scratch/windows.log")"
expect_link "$HOME/_vimrc" "$HOME/examples/dotfiles/vimrc"
expect_link "$HOME/.gitconfig" "$HOME/examples/dotfiles/gitconfig"
expect_link "$HOME/AppData/Local/nvim" "$HOME/examples/dotfiles/config/nvim"
expect_link "$HOME/AppData/Roaming/Sublime Text/Packages/User" "$HOME/examples/dotfiles/sublime"

if [ ! -x "$check_tool" ]; then
  echo "test-docs: the mklinks-check examples SKIPPED: no $check_tool (not built yet)"
else
  echo "== mklinks-check: check, then apply"
  fresh_home check-then-apply
  blocks block check-then-apply > check-then-apply.sh
  printf '# links\nvimrc,~/.vimrc\ngitconfig,~/.gitconfig,true\n\nnvim,~/.config/nvim\n' > links.txt
  mkdir -p ~/.config
  ln -s /old/gitconfig ~/.gitconfig
  printf 'my own\n' > ~/.vimrc
  status=0
  sh check-then-apply.sh > "$scratch/apply.out" 2> "$scratch/apply.err" || status=$?
  [ "$status" -eq 1 ] || fail "check-then-apply with a real ~/.vimrc: status $status, not 1"
  grep -q "^conflict	$HOME/.vimrc	$HOME/dotfiles/vimrc\$" "$scratch/apply.err" || fail "check-then-apply did not name the conflict: $(cat "$scratch/apply.err")"
  [ ! -e ~/.config/nvim ] && [ "$(readlink ~/.gitconfig)" = /old/gitconfig ] || fail "check-then-apply applied although a line was in the way"
  mv ~/.vimrc ~/.vimrc.orig
  sh check-then-apply.sh > "$scratch/apply.out" 2> "$scratch/apply.err" || fail "check-then-apply failed once the way was clear: $(cat "$scratch/apply.err")"
  for left in links.clean plan.tsv log.txt; do
    [ ! -e "$left" ] || fail "check-then-apply left $left in the repository"
  done
  grep -qx "applied: *3 link(s) made or replaced" "$scratch/apply.out" || fail "check-then-apply said: $(cat "$scratch/apply.out")"
  expect_link ~/.vimrc "$HOME/dotfiles/vimrc"
  expect_link ~/.gitconfig "$HOME/dotfiles/gitconfig"
  expect_link ~/.config/nvim "$HOME/dotfiles/nvim"
  sh check-then-apply.sh > "$scratch/apply.out" 2> "$scratch/apply.err" || fail "check-then-apply failed with every link in place: $(cat "$scratch/apply.err")"
  grep -qx "every link is in place" "$scratch/apply.out" || fail "check-then-apply said: $(cat "$scratch/apply.out")"

  echo "== mklinks-check: a leftover, as troubleshooting shows it"
  fresh_home trouble-leftover
  ln -s /old/vimrc ~/.mklinks-0123456789abcdef.tmp
  status=0
  mklinks-check 'vimrc,~/.vimrc' > "$scratch/leftover.out" 2> "$scratch/leftover.err" || status=$?
  [ "$status" -eq 1 ] || fail "mklinks-check with a leftover: status $status, not 1"
  expected=$(blocks block trouble-leftover | sed "s|/home/me|$HOME|")
  grep -qxF "$expected" "$scratch/leftover.out" || fail "mklinks-check did not show the README's leftover line: $(cat "$scratch/leftover.out")"

  echo "== mklinks-check: dotfiles CI"
  fresh_home dotfiles-ci
  blocks block dotfiles-ci > ci-links.sh
  printf 'vimrc,~/.vimrc\nnvim,~/.config/nvim\n' > links.txt
  real_home=$HOME
  bash ci-links.sh > "$scratch/ci.out" 2>&1 || fail "the dotfiles CI example failed on a good file: $(cat "$scratch/ci.out")"
  [ ! -e "$real_home/.vimrc" ] || fail "the dotfiles CI example linked into the home it was started with"
  printf 'vimrc,~/.vimrc\nnvim,~/.config/nvim\nrenamed,~/.renamed\n' > links.txt
  status=0
  bash ci-links.sh > "$scratch/ci.out" 2>&1 || status=$?
  [ "$status" -eq 1 ] || fail "the dotfiles CI example ended with $status on a missing source, not 1"
  grep -q "^nosource	.*/.renamed	$HOME/dotfiles/renamed\$" "$scratch/ci.out" || fail "the CI example did not show the missing source: $(cat "$scratch/ci.out")"
fi
echo "test-docs: OK"
