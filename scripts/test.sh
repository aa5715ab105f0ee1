#!/usr/bin/env bash
# Sets everything up, then runs every test: the C++ tests (plain and under
# AddressSanitizer + UndefinedBehaviorSanitizer) and the Python tests against
# the installed module on every CPython >= 3.11 found here, then once more
# against a sanitizer build of the module.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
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
  seen=""
  for py in python3.11 python3.12 python3.13 python3.14 $(ls -d "$HOME"/.pyenv/versions/3.1[1-9]*/bin/python3 2>/dev/null); do
    command -v "$py" >/dev/null 2>&1 || continue
    ver=$("$py" -c 'import sys; print("%d.%d" % sys.version_info[:2])' 2>/dev/null) || continue
    case " $seen " in *" $ver "*) continue ;; esac
    seen="$seen $ver"
    venv=".venv-$ver"
    [ -x "$venv/bin/python" ] || "$py" -m venv "$venv"
    "$venv/bin/python" -m pip install -q pytest numpy mypy >/dev/null
    "$venv/bin/python" -m pip install -q --force-reinstall --no-deps "$wheel" >/dev/null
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
