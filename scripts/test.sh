#!/usr/bin/env bash
# Sets everything up, then runs every test: the C++ tests (plain and under
# AddressSanitizer + UndefinedBehaviorSanitizer) and the Python tests against
# the installed module on the Python .venv is made of and on every other
# CPython >= 3.11 found here, then once more against a sanitizer build of the
# module. Another CPython that cannot be set up is skipped, with a line why.
set -euo pipefail
cd "$(dirname "$0")/.."
# Ctrl-C ends the command even where a step (pip) catches it and fails.
trap 'trap - INT; kill -INT $$' INT
scripts/setup.sh
. scripts/venvs.sh
export PATH="$PWD/.venv/bin:$PATH"
JOBS=$(nproc)

echo "== C++ tests"
cmake -S . -B build/cpp -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELUMOX_BUILD_TESTS=ON -DVELUMOX_BUILD_MODULE=OFF >/dev/null
cmake --build build/cpp -j "$JOBS"
ctest --test-dir build/cpp --output-on-failure -j "$JOBS"

echo "== C++ tests under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build/cpp-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUMOX_BUILD_TESTS=ON \
  -DVELUMOX_BUILD_MODULE=OFF -DVELUMOX_SANITIZE=ON >/dev/null
cmake --build build/cpp-asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build/cpp-asan --output-on-failure -j "$JOBS"

if ls src/python/*.cpp >/dev/null 2>&1 && ls tests/python/test_*.py >/dev/null 2>&1; then
  echo "== Python tests"
  rm -rf build/wheel
  .venv/bin/python -m pip wheel -q --no-build-isolation --no-deps -w build/wheel .
  wheel=$(ls build/wheel/velumox-*.whl)
  # Makes VENV a venv of PY holding the test tools and the module; fails with
  # the reason in $failure.
  test_venv() {
    local venv=$1 py=$2
    ensure_venv "$venv" "$py" test || { failure="cannot make its venv: $failure"; return 1; }
    run_quiet "$venv/bin/python" -m pip install -q pytest numpy mypy \
      || { failure="cannot install pytest, numpy and mypy: $failure"; return 1; }
    run_quiet "$venv/bin/python" -m pip install -q --force-reinstall --no-deps "$wheel" \
      || { failure="cannot install the module: $failure"; return 1; }
  }

  # The Python .venv is made of comes first and must be set up; a version is
  # tested once, by the first interpreter of it that can be set up.
  pyenv_root=${PYENV_ROOT:-$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")}
  tested=""
  for py in "$PY" python3.11 python3.12 python3.13 python3.14 "$pyenv_root"/versions/3.*/bin/python3; do
    ver=$("$py" -c 'import sys; sys.implementation.name == "cpython" and sys.version_info >= (3, 11) or sys.exit(1); print("%d.%d" % sys.version_info[:2])' 2>/dev/null) || continue
    case " $tested " in *" $ver "*) continue ;; esac
    venv=".venv-$ver"
    if ! test_venv "$venv" "$py"; then
      if [ "$py" = "$PY" ]; then
        echo "test: cannot set up $venv of $PY, the Python of .venv: $failure; mend that, then run this again" >&2
        exit 1
      fi
      echo "test: skipping CPython $ver ($py): $failure"
      continue
    fi
    tested="$tested $ver"
    echo "-- CPython $ver"
    (cd tests/python && "../../$venv/bin/python" -m pytest -q -p no:cacheprovider .)
  done

  echo "== Python tests against a sanitizer build of the module"
  cmake -S . -B build/py-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUMOX_SANITIZE=ON \
    -DPython_EXECUTABLE="$PWD/.venv/bin/python" >/dev/null
  cmake --build build/py-asan -j "$JOBS" --target velumox
  preload="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
  (cd tests/python && LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    VELUMOX_TEST_SANITIZED=1 PYTHONPATH="$PWD/../../build/py-asan" \
    ../../.venv/bin/python -m pytest -q -p no:cacheprovider -m "not slow" .)
fi
