# Sourced by the project's scripts: installs Debian packages for the
# commands a script needs and this machine lacks.

# install_packages PACKAGE...: apt-get install, as root or through sudo.
install_packages() {
  local sudo_=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "missing packages: $* (install them, then run again)" >&2; exit 1; }
    sudo_=sudo
  fi
  $sudo_ apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

# install_missing COMMAND:PACKAGE...: installs PACKAGE when COMMAND is found
# neither on PATH nor as an executable path. COMMAND may list alternatives
# separated by "|".
install_missing() {
  local need=() wanted commands package command found
  for wanted in "$@"; do
    commands=${wanted%%:*}
    package=${wanted#*:}
    found=""
    IFS='|' read -r -a alternatives <<<"$commands"
    for command in "${alternatives[@]}"; do
      if command -v "$command" >/dev/null || [ -x "$command" ]; then found=yes; fi
    done
    [ -n "$found" ] || need+=("$package")
  done
  if [ ${#need[@]} -gt 0 ]; then install_packages "${need[@]}"; fi
}

# python_with_yaml: prints the name of a Python 3 that can import yaml,
# installing Debian's python3-yaml for the system Python when none can.
mklinks_has_yaml=$(CDPATH= cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)/has_yaml.py
python_with_yaml() {
  local python
  for python in python3 /usr/bin/python3; do
    if command -v "$python" >/dev/null && "$python" "$mklinks_has_yaml" 2>/dev/null; then
      echo "$python"
      return
    fi
  done
  install_packages python3-yaml >&2
  /usr/bin/python3 "$mklinks_has_yaml" && echo /usr/bin/python3
}
