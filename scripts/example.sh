#!/usr/bin/env bash
# Sets everything up and runs the example end to end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export PATH="$PWD/.venv/bin:$PATH"
cmake -S . -B build/examples -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELUMOX_BUILD_MODULE=OFF -DVELUMOX_BUILD_EXAMPLES=ON >/dev/null
cmake --build build/examples -j "$(nproc)" >/dev/null
build/examples/bell_state
