#!/usr/bin/env bash
# Installs what building the module needs (not the test tools), installs the
# velumox module into .venv and runs the Python quick start end to end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --no-test-tools
export PATH="$PWD/.venv/bin:$PATH"
.venv/bin/python -m pip install -q --no-build-isolation --no-deps . >/dev/null
.venv/bin/python examples/quickstart.py
