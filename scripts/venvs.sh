# shellcheck shell=bash
# Sourced by setup.sh and test.sh: the Python the commands are run with, and
# the venvs made of it and of the other CPythons found here. A venv that an
# earlier or interrupted run left is kept only when it still works as a venv
# of the interpreter asked for; anything else is made again.

PY=${PYTHON:-python3}

# What makes two interpreters the same for a venv: implementation, version,
# ABI flags and the installation a venv stands on (its own for a base).
identity='import sys; print(sys.implementation.name, "%d.%d%s" % (*sys.version_info[:2], sys.abiflags), "of", sys.base_prefix)'

# Runs a command with its output set aside; when it fails, $failure holds the
# last line it wrote, to say in one line why.
run_quiet() {
  local log rc=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || rc=$?
  failure=$(grep -v '^[[:space:]]*$' "$log" | tail -n 1)
  rm -f "$log"
  return $rc
}

# Prints why DIR is not a working venv of the interpreter PY; fails, printing
# nothing, when it is one.
venv_fault() {
  local dir=$1 py=$2 want have
  want=$("$py" -c "$identity")
  if ! have=$("$dir/bin/python" -c "import sys; sys.prefix != sys.base_prefix or sys.exit(1); $identity" 2>/dev/null); then
    echo "it holds no venv that runs"
  elif [ "$have" != "$want" ]; then
    echo "it is a venv of $have, not of $py ($want)"
  elif ! "$dir/bin/python" -m pip --version >/dev/null 2>&1; then
    echo "its pip does not run"
  else
    return 1
  fi
}

# Keeps DIR when it is a working venv of PY, else makes it afresh, saying why
# in one line that starts with TAG. When the venv cannot be made it fails,
# leaving no DIR and the reason in $failure.
ensure_venv() {
  local dir=$1 py=$2 tag=$3 why
  why=$(venv_fault "$dir" "$py") || return 0
  if [ -e "$dir" ] || [ -L "$dir" ]; then
    echo "$tag: making $dir again: $why"
    rm -rf "$dir" || { failure="cannot remove the old one"; return 1; }
  fi
  run_quiet "$py" -m venv "$dir" || { rm -rf "$dir"; return 1; }
}
