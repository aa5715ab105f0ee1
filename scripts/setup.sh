#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine with
# CPython 3.11+, and prepares .venv. Safe to run again.
# With --no-test-tools it installs only what building the module needs:
# no GoogleTest, and no pytest or numpy in .venv.
set -euo pipefail
cd "$(dirname "$0")/.."

test_tools=1
case "${1:-}" in
  "") ;;
  --no-test-tools) test_tools=0 ;;
  *) echo "usage: scripts/setup.sh [--no-test-tools]" >&2; exit 2 ;;
esac

need_apt=()
command -v g++ >/dev/null || need_apt+=(g++)
if [ "$test_tools" = 1 ]; then
  [ -f /usr/lib/x86_64-linux-gnu/libgtest.a ] || [ -f /usr/lib/aarch64-linux-gnu/libgtest.a ] || need_apt+=(libgtest-dev)
fi
if [ ${#need_apt[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${need_apt[@]}" >/dev/null
fi

PY=${PYTHON:-python3}
if [ ! -x .venv/bin/python ]; then
  "$PY" -m venv .venv
fi
tools=("scikit-build-core>=0.11" cmake ninja)
[ "$test_tools" = 1 ] && tools+=(pytest numpy)
.venv/bin/python -m pip install -q --upgrade pip >/dev/null
.venv/bin/python -m pip install -q "${tools[@]}"
