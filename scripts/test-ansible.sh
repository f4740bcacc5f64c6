#!/usr/bin/env bash
# Runs the Ansible module mklinks.mklinks.links (contrib/ansible) against
# localhost: the playbooks in contrib/ansible/tests, each with its own scratch
# home, assert on the registered results and on the file system. Also checks
# that the module's documentation parses and that the collection builds and
# installs with ansible-galaxy, and runs the playbook of docs/scripting.md. As root, then
# runs the fleet test over real SSH (scripts/test-ansible-fleet.sh). Installs
# Debian's ansible-core when missing. Names as arguments run only those
# checks (bash scripts/test-ansible.sh failures fleet).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

. scripts/install-missing.sh
install_missing ansible-playbook:ansible-core ansible-doc:ansible-core ansible-galaxy:ansible-core \
  ansible-test:ansible-core ansible-lint:ansible-lint
/usr/bin/python3 -c 'import voluptuous' 2>/dev/null || install_packages python3-voluptuous

echo "== release build"
[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build --preset release
bin=$root/build/release

# A Python 3.9 for one more run on the managed side, when this machine has one.
python39=""
for candidate in "$(command -v python3.9 || true)" "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.9*/bin/python3.9; do
  if [ -n "$candidate" ] && [ -x "$candidate" ] && "$candidate" -c 'import sys; assert sys.version_info[:2] == (3, 9)' 2>/dev/null; then
    python39=$candidate
    break
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mklinks-ansible.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
: > "$scratch/ansible.cfg"
# The interpreter ansible itself runs with also runs the module.
python=$(sed -n '1s/^#! *//p' "$(command -v ansible-playbook)" | awk '{print $1}')
[ -x "$python" ] || python=/usr/bin/python3
export ANSIBLE_CONFIG=$scratch/ansible.cfg ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0
export ANSIBLE_COLLECTIONS_PATH=$root/contrib/ansible ANSIBLE_PYTHON_INTERPRETER=$python
export MKLINKS_BIN=$bin PATH=$bin:$PATH
# Ansible writes under ~/.ansible: never into the real home. The managed
# side's temporary directory is named too: -c local makes it in the real
# home otherwise, whatever $HOME says.
export HOME=$scratch/home ANSIBLE_REMOTE_TMP=$scratch/home/.ansible/tmp
mkdir -p "$HOME"
# The .tar.gz the install role takes.
cpack --config "$bin/CPackConfig.cmake" -G TGZ -B "$scratch/packages" >/dev/null
tarball=$(ls "$scratch"/packages/mklinks-*-Linux-*.tar.gz)

passed=0
failed=0
only=" $* "
started_checks=()
# check NAME COMMAND...: starts COMMAND in a fresh scratch home beside the
# other checks, as many at once as there are cores; report_checks shows the
# results in the order given, each output only when it failed, and any line
# of it beginning with "measured:". COMMAND runs outside any condition, so
# that errexit stops it at the first failing step.
check() {
  local name=$1
  shift
  [ "$only" = "  " ] || [[ $only == *" $name "* ]] || return 0
  local home=$scratch/$name/home
  mkdir -p "$home"
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  (
    started=$SECONDS
    set +e
    (
      set -e
      cd "$scratch/$name"
      export HOME=$home ANSIBLE_REMOTE_TMP=$home/.ansible/tmp ANSIBLE_ASYNC_DIR=$home/.ansible_async
      "$@"
    ) >"$scratch/$name/output" 2>&1
    echo "$? $((SECONDS - started))" >"$scratch/$name/status"
  ) &
  started_checks+=("$name")
}

report_checks() {
  local name status seconds
  wait
  for name in "${started_checks[@]}"; do
    read -r status seconds <"$scratch/$name/status"
    if [ "$status" -eq 0 ]; then
      echo "ok: $name ($seconds s)"
      grep '^measured: ' "$scratch/$name/output" || true
      passed=$((passed + 1))
    else
      echo "FAIL: $name"
      sed 's/^/    /' "$scratch/$name/output"
      failed=$((failed + 1))
    fi
  done
}

playbook() {
  ansible-playbook -i localhost, -c local "$@"
}

# The documentation: ansible-doc parses it, it names the twelve options, and
# its examples are tasks of this module (or of ansible.builtin).
doc() {
  ansible-doc -t module mklinks.mklinks.links | grep -q '^OPTIONS'
  ansible-doc -t module --json mklinks.mklinks.links >doc.json
  "$python" - doc.json <<'PY'
import json, sys, yaml
entry = json.load(open(sys.argv[1]))['mklinks.mklinks.links']
options = set(entry['doc']['options'])
assert options == {'instructions', 'src', 'state', 'executable', 'chdir', 'report', 'parents', 'backup', 'force',
                   'prune', 'relative', 'restore'}, options
assert entry['doc']['attributes']['check_mode']['support'] == 'full'
assert {'results', 'counts', 'pruned', 'leftovers', 'log'} <= set(entry['return']), entry['return'].keys()
assert entry['doc']['attributes']['async']['support'] == 'full'
# A ": " in a plain YAML line makes a mapping of it, silently: every text must be one.
def texts(node, where):
    if isinstance(node, dict):
        for key, value in node.items():
            if key in ('description', 'details'):
                for text in value if isinstance(value, list) else [value]:
                    assert isinstance(text, str), (where + '.' + key, text)
            else:
                texts(value, where + '.' + str(key))
    elif isinstance(node, list):
        for item in node:
            texts(item, where)
texts(entry['doc'], 'doc')
texts(entry['return'], 'return')
tasks = yaml.safe_load(entry['examples'])
modules = [key for task in tasks for key in task if '.' in key]
assert set(modules) <= {'mklinks.mklinks.links', 'ansible.builtin.debug'}, modules
assert modules.count('mklinks.mklinks.links') >= 4, modules
PY
}

# Ansible's own checks of the collection, those that run here: ansible-test's
# validate-modules with Debian's packages (ansible-test itself would set up
# a virtual environment from the network for it), use-argspec-type-path
# through ansible-test, and ansible-lint's production profile, offline.
sanity() {
  local collection=$root/contrib/ansible/ansible_collections/mklinks/mklinks
  /usr/bin/python3 "$root/scripts/validate_modules.py" "$collection"
  (cd "$collection" && ansible-test sanity --test use-argspec-type-path --python "$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')" --color no)
  (cd "$collection" && ansible-lint --offline --profile production --nocolor)
  echo "measured: use-argspec-type-path and ansible-lint's production profile pass"
}

# The collection built and installed as docs/scripting.md says, into the scratch
# home's ~/.ansible/collections; the installed copy documents and runs the
# module.
galaxy() {
  local version tarball
  version=$(sed -n 's/^version: *//p' "$root/contrib/ansible/ansible_collections/mklinks/mklinks/galaxy.yml")
  tarball=mklinks-mklinks-$version.tar.gz
  grep -qF "ansible-galaxy collection install $tarball" "$root/docs/scripting.md"
  ansible-galaxy collection build "$root/contrib/ansible/ansible_collections/mklinks/mklinks"
  # The licence, the changelog and the galaxy metadata travel with it; no link leads out of it.
  tar -xzf "$tarball" LICENSE CHANGELOG.md MANIFEST.json README.md
  cmp LICENSE "$root/LICENSE"
  grep -q "^## $version\$" CHANGELOG.md
  "$python" -c 'import json, sys; info = json.load(open("MANIFEST.json"))["collection_info"]
assert all(info[key] for key in ("repository", "documentation", "issues", "homepage")), info' 
  ! grep -q '](\.\./' README.md
  (
    unset ANSIBLE_COLLECTIONS_PATH
    ansible-galaxy collection install "$tarball"
    [ -f "$HOME/.ansible/collections/ansible_collections/mklinks/mklinks/plugins/modules/links.py" ]
    ansible-doc -t module mklinks.mklinks.links | grep -q '^OPTIONS'
    mkdir -p "$HOME/dots" && echo a > "$HOME/dots/a"
    ansible localhost -i localhost, -c local -m mklinks.mklinks.links -a '{"chdir": "~/dots", "instructions": ["a,~/la"]}'
  )
  [ "$(readlink "$HOME/la")" = "$HOME/dots/a" ]
}

# The playbook of docs/scripting.md on a group holding localhost, with a local repository
# for the dotfiles and the .tar.gz under the name it gives: first in check
# and diff mode on the fresh home (nothing installed or cloned: no failure,
# nothing made), then for real, with a real file in the way of one link, which
# is kept aside; a second run changes nothing. As root the role would take
# the .deb: here it takes the .tar.gz, into the scratch home.
readme() {
  "$python" "$root/scripts/readme_blocks.py" block ansible-playbook >dotfiles.yml
  mkdir -p repo/config/nvim packages
  cp "$tarball" "packages/$(sed -n 's|.*mklinks_install_tarball: packages/||p' dotfiles.yml)"
  echo 'set number' >repo/vimrc
  echo 'vim.o.number = true' >repo/config/nvim/init.lua
  printf '# the links\nvimrc,~/.vimrc\n\nconfig/nvim,~/.config/nvim\n' >repo/links.txt
  git -C repo init -q
  git -C repo add -A
  git -C repo -c user.name=test -c user.email=test@example.org commit -qm dotfiles
  printf '[workstations]\nlocalhost ansible_connection=local\n' >hosts.ini
  local run=(ansible-playbook -i hosts.ini dotfiles.yml -e "dotfiles_repo=$PWD/repo"
             -e mklinks_install_method=tarball -e "mklinks_install_prefix=$HOME/.local")
  "${run[@]}" --check --diff >check-run 2>&1
  grep -Eq '^localhost +: .* failed=0 ' check-run
  # The skipped links task's warning is shown (Ansible wraps it: joined again).
  tr -s '\n ' '  ' <check-run | grep -q '^.*links.txt does not exist, nor its directory; check mode predicts nothing here'
  [ ! -e "$HOME/dotfiles" ] && [ ! -e "$HOME/.local" ]
  echo "the machine's own" >"$HOME/.vimrc"
  "${run[@]}"
  [ "$(readlink "$HOME/.vimrc")" = "$HOME/dotfiles/vimrc" ]
  [ "$(cat "$HOME/.vimrc.mklinks-backup")" = "the machine's own" ]
  [ "$(readlink "$HOME/.config/nvim")" = "$HOME/dotfiles/config/nvim" ]
  [ -x "$HOME/.local/bin/mklinks" ]
  "${run[@]}" >second-run
  grep -Eq '^localhost +: ok=[0-9]+ +changed=0 +unreachable=0 +failed=0' second-run
}

# A failing task over 200 lines, run by failed_output.yml with --diff (and
# --check): the play fails, the task's one compact diff, naming the line that
# changed, comes before the failure, and the failure's line stays short.
failed_output() {
  if playbook "$@" "$tests/failed_output.yml" >out 2>&1; then
    echo "the play did not fail"
    return 1
  fi
  grep -Fxq -- "+$HOME/links/new: $HOME/dots/a" out
  awk -v new="+$HOME/links/new: $HOME/dots/a" '
    $0 == new { diff = NR }
    /^fatal: / { fatal = NR; size = length($0) }
    END {
      printf "the diff at line %d, the failure at line %d, %d characters long\n", diff, fatal, size
      exit !(diff && fatal && diff < fatal && size < 2000)
    }' out
}

tests=$root/contrib/ansible/tests
echo "== ansible $(ansible --version | sed -n 1p), module run by $python"
# The fleet first: it takes longest.
if [ "$(id -u)" -eq 0 ]; then
  check fleet bash "$root/scripts/test-ansible-fleet.sh" "$bin"
else
  echo "skipped: the fleet test over SSH (it makes users and starts an sshd: run as root)"
fi
check doc doc
check sanity sanity
check words "$python" "$root/scripts/check_ansible_words.py" "$root"
check galaxy galaxy
check readme readme
check present playbook "$tests/present.yml"
check check-mode playbook "$tests/check_mode.yml"
check failures playbook "$tests/failures.yml"
check arguments playbook "$tests/arguments.yml"
check src playbook "$tests/src.yml"
check params playbook "$tests/params.yml"
check check-output playbook "$tests/check_output.yml"
check absent playbook "$tests/absent.yml"
check report playbook "$tests/report.yml"
check report-vv playbook -vv -e expect_log=true "$tests/report.yml"
check awaited playbook "$tests/awaited.yml"
check install playbook -e "tarball=$tarball" "$tests/install.yml"
check options playbook "$tests/options.yml"
check failed-output failed_output --diff
check failed-output-check failed_output --check --diff
if [ -n "$python39" ]; then
  check present-python3.9 playbook -e "ansible_python_interpreter=$python39" "$tests/present.yml"
  check check-mode-python3.9 playbook -e "ansible_python_interpreter=$python39" "$tests/check_mode.yml"
else
  echo "skipped: the runs with Python 3.9 (no python3.9 here)"
fi

report_checks
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
