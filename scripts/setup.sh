#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian or Ubuntu
# machine with CPython 3.11 or newer (python3, or $PYTHON), and prepares
# .venv, a venv of that Python. Safe to run again: it repairs what an earlier
# or interrupted run left, and makes .venv again for another Python.
# With --no-test-tools it installs only what building the module needs:
# no GoogleTest, and no pytest or numpy in .venv.
set -euo pipefail
cd "$(dirname "$0")/.."
# Ctrl-C ends the command even where a step (pip) catches it and fails.
trap 'trap - INT; kill -INT $$' INT
. scripts/venvs.sh

test_tools=1
case "${1:-}" in
  "") ;;
  --no-test-tools) test_tools=0 ;;
  *) echo "usage: scripts/setup.sh [--no-test-tools]" >&2; exit 2 ;;
esac

# Before anything slow: pip would refuse an older Python only after the
# build tools are in.
if ! ver=$("$PY" -c 'import sys; print("%d.%d" % sys.version_info[:2])' 2>/dev/null); then
  echo "setup: cannot run $PY; velumox needs CPython 3.11 or newer: install it, or choose one with PYTHON=" >&2
  exit 1
fi
if ! "$PY" -c 'import sys; sys.exit(sys.version_info < (3, 11))'; then
  echo "setup: $PY is Python $ver; velumox needs CPython 3.11 or newer: choose one with PYTHON=, e.g. PYTHON=python3.12" >&2
  exit 1
fi

# Debian and Ubuntu ship their python3's ensurepip (which venv needs) and
# Python.h (which the build needs) in packages of their own.
lacks="" need_apt=()
if ! "$PY" -c 'import ensurepip' 2>/dev/null; then
  lacks="no ensurepip (for venv)"
  need_apt+=("python$ver-venv")
fi
if ! "$PY" -c 'import os, sys, sysconfig; sys.exit(not os.path.isfile(os.path.join(sysconfig.get_path("include"), "Python.h")))'; then
  lacks="${lacks:+$lacks and }no Python.h (for the build)"
  need_apt+=("python$ver-dev")
fi
# Those packages complete only the system's own interpreter.
if [ -n "$lacks" ] && [ "$("$PY" -c 'import sys; print(sys.base_prefix)')" != /usr ]; then
  echo "setup: $PY has $lacks; choose a complete CPython 3.11 or newer with PYTHON=" >&2
  exit 1
fi

command -v g++ >/dev/null || need_apt+=(g++)
if [ "$test_tools" = 1 ]; then
  [ -f /usr/lib/x86_64-linux-gnu/libgtest.a ] || [ -f /usr/lib/aarch64-linux-gnu/libgtest.a ] || need_apt+=(libgtest-dev)
fi
if [ ${#need_apt[@]} -gt 0 ]; then
  if ! command -v apt-get >/dev/null; then
    echo "setup: found no apt-get to install ${need_apt[*]} (Debian's names); install them another way, then run this again" >&2
    exit 1
  fi
  # sudo's env_reset drops an exported DEBIAN_FRONTEND: pass it on its command line.
  apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "setup: not root and no sudo to install ${need_apt[*]}: run 'apt-get install ${need_apt[*]}' as root, then run this again" >&2
      exit 1
    fi
    apt=(sudo DEBIAN_FRONTEND=noninteractive apt-get)
  fi
  echo "setup: installing ${need_apt[*]} from the system's packages"
  if ! { "${apt[@]}" update -qq && "${apt[@]}" install -y -qq "${need_apt[@]}" >/dev/null; }; then
    echo "setup: could not install ${need_apt[*]} (see above): as root, run 'apt-get install ${need_apt[*]}', then run this again" >&2
    exit 1
  fi
fi

if ! ensure_venv .venv "$PY" setup; then
  echo "setup: cannot make a venv of $PY in .venv ($failure): mend it, or choose another Python with PYTHON=" >&2
  exit 1
fi
tools=("scikit-build-core>=0.11" cmake ninja)
[ "$test_tools" = 1 ] && tools+=(pytest numpy)
if ! { .venv/bin/python -m pip install -q --upgrade pip >/dev/null && .venv/bin/python -m pip install -q "${tools[@]}"; }; then
  echo "setup: pip could not install ${tools[*]} into .venv (see above): check that PyPI can be reached, then run this again" >&2
  exit 1
fi
