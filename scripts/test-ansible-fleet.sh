#!/usr/bin/env bash
# The Ansible collection over real SSH: starts an sshd of its own on
# 127.0.0.1 (a throwaway host key and configuration in a temporary
# directory), makes local users with their own homes and keys, and runs
# contrib/ansible/tests/fleet.yml against an inventory of those users as
# hosts: the install role from the .tar.gz of build/release, the links (one
# host becomes another user, through sudo), again, in check mode, failing
# on a real file, and taken away; a first rollout failing on one line (its
# output measured, with and without --diff), a numbered backup, a mistyped
# src, async and a killed run. A failing task's output must stay short.
# Then, unless mklinks is installed here as a package already, the role
# installs the .deb on a host that becomes root; the package goes at the end.
# Needs root (users, sshd); installs openssh-server, sudo and acl when
# missing (Ansible hands its files to a become user with setfacl). Whatever
# it starts it stops, and it leaves no user or file behind, also when it
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/release}

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the fleet test (it makes users and starts an sshd: run it as root)"
  exit 0
fi
. scripts/install-missing.sh
install_missing ansible-playbook:ansible-core /usr/sbin/sshd:openssh-server sudo:sudo setfacl:acl \
  cpack:cmake dpkg-shlibdeps:dpkg-dev

fleet=$(mktemp -d "${TMPDIR:-/tmp}/mklinks-fleet.XXXXXX")
chmod 755 "$fleet"       # the users' homes are inside
tag=mklf$$
users=("${tag}a" "${tag}b" "${tag}c" "${tag}d")   # the hosts a, b, c; c becomes d
sudoers=/etc/sudoers.d/mklinks-fleet-$$
sshd_pid=""
made_privsep=""
# The .deb part installs the package system-wide: only where it is not installed.
packaged=""
dpkg-query -W -f '${Status}' mklinks 2>/dev/null | grep -q ' installed$' || packaged=yes

cleanup() {
  set +e
  local sock user pid
  for sock in "$fleet"/cp/*; do
    [ -S "$sock" ] && ssh -F none -o ControlPath="$sock" -O exit fleet >/dev/null 2>&1
  done
  if [ -n "$sshd_pid" ]; then
    kill "$sshd_pid" 2>/dev/null
    wait "$sshd_pid" 2>/dev/null
  fi
  for user in "${users[@]}"; do
    id "$user" >/dev/null 2>&1 || continue
    # What the logins left running (their sshd children, a lingering shell).
    for pid in $(ps -o pid= -u "$user"); do kill "$pid" 2>/dev/null; done
    for _ in 1 2 3 4 5 6 7 8 9 10; do [ -z "$(ps -o pid= -u "$user")" ] && break; sleep 0.2; done
    userdel -r "$user" >/dev/null 2>&1 || echo "could not remove the user $user" >&2
  done
  rm -f "$sudoers"
  if [ -n "$packaged" ] && dpkg-query -W -f '${Status}' mklinks 2>/dev/null | grep -q ' installed$'; then
    dpkg --purge mklinks >/dev/null
  fi
  [ -n "$made_privsep" ] && rmdir /run/sshd
  rm -rf "$fleet"
}
trap cleanup EXIT

echo "== the .tar.gz and the .deb, from $build"
cpack --config "$build/CPackConfig.cmake" -G "TGZ;DEB" -B "$fleet/packages" >/dev/null
tarball=$(ls "$fleet"/packages/mklinks-*-Linux-*.tar.gz)
deb=$(ls "$fleet"/packages/mklinks_*.deb)

echo "== users ${users[*]}, with their own homes and keys"
mkdir -p "$fleet/homes" "$fleet/keys" "$fleet/cp"
install -d -m 1777 "$fleet/root-tmp"
for user in "${users[@]}"; do
  # '*': no password, but not a locked account, which sshd without PAM refuses.
  useradd -m -d "$fleet/homes/$user" -s /bin/sh -p '*' "$user"
  ssh-keygen -q -t ed25519 -N '' -C "$user" -f "$fleet/keys/$user"
  install -d -m 700 -o "$user" -g "$user" "$fleet/homes/$user/.ssh"
  install -m 600 -o "$user" -g "$user" "$fleet/keys/$user.pub" "$fleet/homes/$user/.ssh/authorized_keys"
done
{
  printf '%s ALL=(%s) NOPASSWD: ALL\n' "${users[2]}" "${users[3]}"
  printf '%s ALL=(root) NOPASSWD: ALL\n' "${users[0]}"
} >"$sudoers"
chmod 440 "$sudoers"
visudo -cq -f "$sudoers"

echo "== sshd on 127.0.0.1"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
ssh-keygen -q -t ed25519 -N '' -f "$fleet/host_key"
cat >"$fleet/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $fleet/host_key
PidFile $fleet/sshd.pid
AllowUsers ${users[0]} ${users[1]} ${users[2]}
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin no
PrintMotd no
PrintLastLog no
Subsystem sftp internal-sftp
EOF
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$fleet/host_key.pub")" >"$fleet/known_hosts"
if [ ! -d /run/sshd ]; then
  mkdir -p /run/sshd
  made_privsep=yes
fi
/usr/sbin/sshd -D -e -f "$fleet/sshd_config" 2>"$fleet/sshd.log" &
sshd_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  kill -0 "$sshd_pid" 2>/dev/null || { cat "$fleet/sshd.log" >&2; exit 1; }
  sleep 0.1
done

# host NAME LOGIN USER [VARIABLE=VALUE...]: an inventory line; user and home
# are the user the tasks run as (LOGIN, or whom it becomes) and its home, for
# the playbook's checks.
host() {
  local name=$1 login=$2 as=$3
  shift 3
  echo "$name ansible_user=$login ansible_ssh_private_key_file=$fleet/keys/$login user=$as home=$fleet/homes/$as $*"
}
{
  echo "[fleet]"
  host a "${users[0]}" "${users[0]}"
  host b "${users[1]}" "${users[1]}"
  host c "${users[2]}" "${users[3]}" ansible_become=true ansible_become_method=sudo "ansible_become_user=${users[3]}"
  echo "[packaged]"
  # Its play becomes root. Ansible's temporary files go here, not into /root
  # (made by the login or by root, so open to both, like /tmp).
  if [ -n "$packaged" ]; then host a-root "${users[0]}" root "ansible_remote_tmp=$fleet/root-tmp"; fi
  echo "[all:vars]"
  echo "ansible_host=127.0.0.1"
  echo "ansible_port=$port"
} >"$fleet/hosts.ini"
[ -n "$packaged" ] || echo "skipped: the .deb part (mklinks is installed here as a package)"
cat >"$fleet/ansible.cfg" <<EOF
[defaults]
forks = 10
interpreter_python = auto_silent
nocolor = True
retry_files_enabled = False
[ssh_connection]
pipelining = True
control_path_dir = $fleet/cp
ssh_args = -F none -o BatchMode=yes -o IdentitiesOnly=yes -o UserKnownHostsFile=$fleet/known_hosts -o StrictHostKeyChecking=yes -o ControlMaster=auto -o ControlPersist=60s
EOF

echo "== the fleet playbook"
# Root's home, whose entries the run must leave as they are (a task that
# became root by mistake would write there).
root_home=$(getent passwd root | cut -d: -f6)
ls -A "$root_home" >"$fleet/root-home-before"
started=$SECONDS
status=0
(
  unset ANSIBLE_PYTHON_INTERPRETER ANSIBLE_REMOTE_TMP ANSIBLE_ASYNC_DIR ANSIBLE_CONFIG ANSIBLE_INVENTORY
  export ANSIBLE_CONFIG=$fleet/ansible.cfg HOME=$fleet/controller
  export ANSIBLE_COLLECTIONS_PATH=$root/contrib/ansible
  mkdir -p "$HOME"
  ansible-playbook -i "$fleet/hosts.ini" -e "tarball=$tarball deb=$deb" "$root/contrib/ansible/tests/fleet.yml"
) >"$fleet/output" 2>&1 || status=$?
echo "(in $((SECONDS - started)) s)"
if [ "$status" -ne 0 ]; then
  cat "$fleet/output"
  echo "sshd's log:"
  cat "$fleet/sshd.log"
  exit 1
fi

ls -A "$root_home" >"$fleet/root-home-after"
if ! cmp -s "$fleet/root-home-before" "$fleet/root-home-after"; then
  echo "the run changed the entries of $root_home:"
  diff "$fleet/root-home-before" "$fleet/root-home-after"
  exit 1
fi

# The failing task's output over 200 placed lines, host by host: one line each, under 2,000 characters.
awk '
  /^TASK \[/ { inside = index($0, "TASK [The 200 lines with a real file in the way]") == 1; next }
  inside && /^fatal: / { count++; if (length($0) > longest) longest = length($0) }
  END {
    printf "measured: the failing task over 200 lines: %d hosts failed, the longest output %d characters\n", count, longest
    exit !(count == 3 && longest < 2000)
  }' "$fleet/output" || { cat "$fleet/output"; exit 1; }
# A first rollout's failure, 1 line of 200 new ones: the task's output per host (its section of the
# output, diff included, over the hosts that failed), with and without --diff, under 3,000 characters.
measure_task() {
  awk -v task="TASK [$1]" -v name="$2" '
    /^TASK \[/ { inside = index($0, task) == 1; next }
    /^PLAY RECAP/ { inside = 0 }
    inside && /^fatal: / { hosts++ }
    inside { size += length($0) + 1 }
    END {
      printf "measured: %s: %d hosts failed, %d characters of output per host\n", name, hosts, hosts ? size / hosts : 0
      exit !(hosts == 3 && size / hosts < 3000)
    }' "$fleet/output"
}
measure_task "The first rollout, failing on one line" "a first rollout failing on 1 line of 200" || { cat "$fleet/output"; exit 1; }
measure_task "The first rollout with --diff, failing on one line" "the same with --diff" || { cat "$fleet/output"; exit 1; }
grep -E '^(a|a-root|b|c) +: ok=' "$fleet/output"
