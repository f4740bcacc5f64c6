#!/usr/bin/env bash
# Runs the examples of the README and the docs/ pages with the built program
# on scratch trees, each with a scratch home, and checks what they do against
# what the pages say: the quick start and its logs (on a terminal, where a run
# ends with its count), taking a line out with --prune, adding a line and
# moving the repository, the --help text, the troubleshooting messages, the
# scripting recipe and --quiet, the Windows zip's example (packaging/windows/README.txt.in, run with the Linux
# program, which reads backslashes the same way) and, when mklinks-check is
# built, the check-then-apply and dotfiles-CI examples, and when
# mklinks-remove is built, the first install with --parents --backup and its
# undo, and the recipe for the lines that left the file.
# Also checks that every #anchor link, within a page or to another, names a
# heading there.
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
remove_tool=$(dirname "$tool")/mklinks-remove

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mklinks-docs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The programs on PATH under the names the README uses.
mkdir -p "$scratch/bin"
ln -s "$tool" "$scratch/bin/mklinks"
[ -x "$check_tool" ] && ln -s "$check_tool" "$scratch/bin/mklinks-check"
[ -x "$remove_tool" ] && ln -s "$remove_tool" "$scratch/bin/mklinks-remove"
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
# on_terminal LOG COMMAND...: runs COMMAND with its standard error on a
# pseudo-terminal, as in a terminal window, and writes what that shows to
# LOG (with CR LF line ends); ends with the command's status.
on_terminal() {
  local log=$1
  shift
  python3 -c '
import os, subprocess, sys
master, slave = os.openpty()
child = subprocess.Popen(sys.argv[2:], stdin=subprocess.DEVNULL, stderr=slave)
os.close(slave)
shown = bytearray()
while True:
    try:
        chunk = os.read(master, 65536)
    except OSError:  # EIO: the command and all it started have closed the terminal
        break
    if not chunk:
        break
    shown += chunk
os.close(master)
with open(sys.argv[1], "wb") as log:
    log.write(shown)
sys.exit(child.wait())
' "$log" "$@"
}
# describe_home: each entry of the scratch home but ~/dotfiles, one line
# each: a link with what it holds, a file with its mode and checksum, a
# directory with its mode.
describe_home() {
  (cd "$HOME" && find . -path ./dotfiles -prune -o -print | LC_ALL=C sort | while IFS= read -r entry; do
    if [ -L "$entry" ]; then
      printf '%s link %s\n' "$entry" "$(readlink "$entry")"
    elif [ -d "$entry" ]; then
      printf '%s directory %s\n' "$entry" "$(stat -c %a "$entry")"
    else
      printf '%s file %s %s\n' "$entry" "$(stat -c %a "$entry")" "$(cksum < "$entry")"
    fi
  done)
}

echo "== quick start, on a terminal"
fresh_home quick-start
blocks block quick-start > "$scratch/quick-start.sh"
(cd "$HOME" && on_terminal "$scratch/first.log" bash -e "$scratch/quick-start.sh") || fail "the quick start failed: $(cat "$scratch/first.log")"
blocks log quick-start-first-run "$scratch/first.log" "$HOME"
[ "$(wc -l < "$scratch/first.log")" -eq 4 ] || fail "the first run logged more than its three Processing: lines and the count: $(cat "$scratch/first.log")"
expect_link "$HOME/.vimrc" "$HOME/dotfiles/vimrc"
expect_link "$HOME/.gitconfig" "$HOME/dotfiles/gitconfig"
expect_link "$HOME/.config/nvim" "$HOME/dotfiles/nvim"
on_terminal "$scratch/second.log" sh -c 'cat links.txt | mklinks' || fail "the second run failed"
blocks log quick-start-second-run "$scratch/second.log" "$HOME"
[ "$(wc -l < "$scratch/second.log")" -eq 7 ] || fail "the second run logged other lines: $(cat "$scratch/second.log")"
# Redirected, the log is entry for entry, without the count.
cat links.txt | mklinks 2> "$scratch/redirected.log" || fail "the redirected run failed"
! grep -q 'Done:' "$scratch/redirected.log" || fail "a log redirected to a file has the count: $(cat "$scratch/redirected.log")"

echo "== taking a line out with --prune, on a terminal"
blocks block prune > "$scratch/prune.sh"
(cd "$HOME" && on_terminal "$scratch/prune.log" bash -e "$scratch/prune.sh") || fail "the --prune example failed: $(cat "$scratch/prune.log")"
blocks log prune-log "$scratch/prune.log" "$HOME"
[ ! -e ~/.gitconfig ] && [ ! -L ~/.gitconfig ] || fail "--prune left ~/.gitconfig"
expect_link ~/.vimrc "$HOME/dotfiles/vimrc"
expect_link ~/.config/nvim "$HOME/dotfiles/nvim"

echo "== daily use: a line added, the repository moved"
fresh_home daily-use
blocks block quick-start > "$scratch/quick-start.sh"
(cd "$HOME" && bash -e "$scratch/quick-start.sh") 2> "$scratch/daily-first.log" || fail "the quick start failed: $(cat "$scratch/daily-first.log")"
printf 'set -g mouse on\n' > tmux.conf
blocks block add-line > "$scratch/add-line.sh"
(cd "$HOME" && bash -e "$scratch/add-line.sh") 2> "$scratch/add-line.log" || fail "adding a line failed: $(cat "$scratch/add-line.log")"
expect_link "$HOME/.tmux.conf" "$HOME/dotfiles/tmux.conf"
[ "$(grep -c 'nothing to do' "$scratch/add-line.log")" -eq 3 ] || fail "adding a line did not leave the other links alone: $(cat "$scratch/add-line.log")"
blocks block move-repository > "$scratch/move-repository.sh"
(cd "$HOME/dotfiles" && bash -e "$scratch/move-repository.sh") 2> "$scratch/move.log" || fail "moving the repository failed: $(cat "$scratch/move.log")"
for link in .vimrc:vimrc .gitconfig:gitconfig .config/nvim:nvim .tmux.conf:tmux.conf; do
  expect_link "$HOME/${link%%:*}" "$HOME/src/dotfiles/${link#*:}"
done

echo "== --quiet in a cron job's log: the first run's count, then nothing"
fresh_home quiet
mkdir -p ~/.config
printf 'vimrc,~/.vimrc\ngitconfig,~/.gitconfig\nnvim,~/.config/nvim\n' > links.txt
blocks block quiet > "$scratch/quiet.sh"
(cd "$HOME" && bash -e "$scratch/quiet.sh") || fail "the --quiet example failed: $(cat ~/mklinks.log)"
(cd "$HOME" && bash -e "$scratch/quiet.sh") || fail "the --quiet example failed the second time: $(cat ~/mklinks.log)"
blocks log quiet-log ~/mklinks.log "$HOME"
[ "$(wc -l < ~/mklinks.log)" -eq 1 ] || fail "--quiet logged more than the first run's count: $(cat ~/mklinks.log)"

echo "== troubleshooting: each symptom's log, from the case it describes"
# NAME|what to set up in ~/dotfiles first|the command|its exit status
cases=(
  "trouble-real-file|printf 'distribution default\n' > ~/.bashrc|mklinks 'bashrc,~/.bashrc'|1"
  "trouble-real-file-force|printf 'distribution default\n' > ~/.bashrc|mklinks 'bashrc,~/.bashrc,true'|1"
  "trouble-real-file-backup|printf 'distribution default\n' > ~/.bashrc|mklinks --backup 'bashrc,~/.bashrc'|0"
  "trouble-blank|:|mklinks 'vimrc, ~/.vimrc'|1"
  "trouble-yes|ln -s /nowhere ~/.gitconfig|mklinks 'gitconfig,~/.gitconfig,yes'|1"
  "trouble-help|:|mklinks --help 'vimrc,~/.vimrc'|1"
  "trouble-noparent|:|mklinks 'config/nvim,~/.config/nvim'|1"
  "trouble-noparent-parents|:|mklinks --parents 'config/nvim,~/.config/nvim'|0"
  "trouble-usage|printf 'vimrc,~/.vimrc\n' > links.txt|mklinks < links.txt|1"
  "trouble-file-argument|printf 'vimrc,~/.vimrc\n' > links.txt|mklinks links.txt|1"
  "trouble-trailing-blank|printf 'zsh\n' > zshrc|mklinks 'zshrc,~/.zshrc '|0"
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
[ -L "$scratch/trouble-trailing-blank/home/.zshrc " ] && [ ! -e "$scratch/trouble-trailing-blank/home/.zshrc" ] \
  || fail "the line with a trailing blank was not carried out as written"
backed_up=$scratch/trouble-real-file-backup/home/.bashrc
expect_link "$backed_up" "$scratch/trouble-real-file-backup/home/dotfiles/bashrc"
[ "$(cat "$backed_up.mklinks-backup")" = "distribution default" ] || fail "--backup did not keep the real ~/.bashrc at ~/.bashrc.mklinks-backup"
expect_link "$scratch/trouble-noparent-parents/home/.config/nvim" "$scratch/trouble-noparent-parents/home/dotfiles/config/nvim"
# Alone, --help is the README's text, byte for byte, on standard output, and
# --version the version.
mklinks --help > "$scratch/help.out" 2> "$scratch/help.err" || fail "mklinks --help failed"
[ ! -s "$scratch/help.err" ] || fail "mklinks --help wrote to standard error: $(cat "$scratch/help.err")"
blocks block help > "$scratch/help.readme"
cmp -s "$scratch/help.out" "$scratch/help.readme" || fail "mklinks --help printed what the README does not show: $(diff "$scratch/help.readme" "$scratch/help.out")"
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

if [ ! -x "$remove_tool" ]; then
  echo "== mklinks-remove examples skipped: $remove_tool is not built"
else
  echo "== the first install with --parents --backup, and its undo, on a terminal"
  fresh_home first-install
  # The quick start's links.txt, on a machine with its own ~/.vimrc, an old
  # ~/.gitconfig link and no ~/.config.
  blocks block quick-start | sed -n "/<<'EOF'\$/,/^EOF\$/p" | sed '1d;$d' > links.txt
  [ "$(wc -l < links.txt)" -eq 3 ] || fail "the quick start's links.txt was not found in its block: $(cat links.txt)"
  printf 'my own vimrc\n' > ~/.vimrc
  chmod 600 ~/.vimrc
  # The old link leads into another checkout that is still there: a link
  # that led nowhere would be replaced, not backed up.
  mkdir -p ~/old-checkout
  printf '[user]\n\tname = Old\n' > ~/old-checkout/gitconfig
  ln -s ~/old-checkout/gitconfig ~/.gitconfig
  describe_home > "$scratch/home-before"
  if [ -x "$check_tool" ]; then
    # The README's mklinks-check run: the command after "$ ", then what it
    # writes, standard output first and its summary last.
    blocks block check-first-install > "$scratch/check-first-install"
    command=$(sed -n '1s/^\$ //p' "$scratch/check-first-install")
    [ -n "$command" ] || fail "the check-first-install block does not start with a command"
    status=0
    sh -c "$command" > "$scratch/check.out" 2> "$scratch/check.err" || status=$?
    [ "$status" -eq 1 ] || fail "'$command' ended with status $status, not 1"
    cat "$scratch/check.out" "$scratch/check.err" | sed "s|$HOME|/home/me|g" > "$scratch/check.got"
    sed 1d "$scratch/check-first-install" | cmp -s - "$scratch/check.got" \
      || fail "'$command' did not write what the README shows: $(sed 1d "$scratch/check-first-install" | diff - "$scratch/check.got")"
    describe_home | cmp -s "$scratch/home-before" - || fail "mklinks-check changed the home"
  fi
  blocks block first-install > "$scratch/first-install.sh"
  (cd "$HOME" && on_terminal "$scratch/first-install.log" bash -e "$scratch/first-install.sh") \
    || fail "the first install failed: $(cat "$scratch/first-install.log")"
  blocks log first-install-log "$scratch/first-install.log" "$HOME"
  expect_link ~/.vimrc "$HOME/dotfiles/vimrc"
  expect_link ~/.gitconfig "$HOME/dotfiles/gitconfig"
  expect_link ~/.config/nvim "$HOME/dotfiles/nvim"
  [ "$(cat ~/.vimrc.mklinks-backup)" = "my own vimrc" ] || fail "the own ~/.vimrc is not at ~/.vimrc.mklinks-backup"
  [ "$(readlink ~/.gitconfig.mklinks-backup)" = "$HOME/old-checkout/gitconfig" ] || fail "the old ~/.gitconfig link is not at ~/.gitconfig.mklinks-backup"
  blocks block undo > "$scratch/undo.sh"
  (cd "$HOME" && on_terminal "$scratch/undo.log" bash -e "$scratch/undo.sh") || fail "the undo failed: $(cat "$scratch/undo.log")"
  blocks log undo-log "$scratch/undo.log" "$HOME"
  # As it was, but for the folder --parents made, which stays, empty.
  { cat "$scratch/home-before"; printf './.config directory %s\n' "$(stat -c %a ~/.config)"; } | LC_ALL=C sort > "$scratch/home-expected"
  describe_home | cmp -s "$scratch/home-expected" - \
    || fail "the undo did not give back the home as it was: $(describe_home | diff "$scratch/home-expected" -)"

  echo "== mklinks-remove: the links of the lines that left the file"
  command -v git >/dev/null || fail "the mklinks-remove recipe needs git"
  fresh_home remove-dropped
  blocks block remove-dropped > remove-dropped.sh
  mkdir -p ~/.config
  commit() { git -c user.name=docs -c user.email=docs@example.org commit -qm "$1"; }
  # The old file has comments and CR LF line ends.
  printf '# my links\r\nvimrc,~/.vimrc\r\ngitconfig,~/.gitconfig\r\n\r\n# shell\r\nbashrc,~/.bashrc\r\nnvim,~/.config/nvim\r\n' > links.txt
  git init -q . && git add -A && commit "the links"
  cat links.txt | mklinks 2> "$scratch/remove-place.log"
  expect_link ~/.gitconfig "$HOME/dotfiles/gitconfig"
  # The new one, with LF: vimrc's line only gained ",true" and nvim's only
  # lost its CR, so their links stay. Two lines leave: gitconfig's source
  # goes with it, so its link dangles; bashrc's link was meanwhile replaced
  # by a real file, which stays.
  rm ~/.bashrc && printf 'mine\n' > ~/.bashrc
  printf '# my links\nvimrc,~/.vimrc,true\nnvim,~/.config/nvim\n' > links.txt
  git rm -q gitconfig && git add -A && commit "fewer links"
  bash remove-dropped.sh 2> "$scratch/remove.log" || fail "the mklinks-remove recipe failed: $(cat "$scratch/remove.log")"
  [ ! -e ~/.gitconfig ] && [ ! -L ~/.gitconfig ] || fail "the recipe left ~/.gitconfig: $(cat "$scratch/remove.log")"
  [ "$(cat ~/.bashrc)" = mine ] || fail "the recipe changed the real ~/.bashrc"
  grep -q "Keeping .*/\.bashrc.*: not a symlink" "$scratch/remove.log" || fail "the recipe did not say why ~/.bashrc stays: $(cat "$scratch/remove.log")"
  ! grep -qE '\.vimrc|nvim' "$scratch/remove.log" || fail "the recipe took a line that stayed for removed: $(cat "$scratch/remove.log")"
  expect_link ~/.vimrc "$HOME/dotfiles/vimrc"
  expect_link ~/.config/nvim "$HOME/dotfiles/nvim"
fi
echo "test-docs: OK"
