#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests in the default
# build, the unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer, the
# tests of the log file writer and of the archive writer (whose compression runs on a
# thread of its own) under ThreadSanitizer, the end-to-end suite against the real
# binary and again against its ASan + UBSan build, each fuzz program for a bounded time
# (scripts/fuzz.sh); then both Windows programs (i686 and x86_64) under wine
# (scripts/test-windows.sh says what runs where). Under CI=true compiler warnings are
# errors. Compiles go through ccache, so a second run rebuilds little. Exits non-zero on
# the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
cmake_extra=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ "${CI:-}" = true ]; then cmake_extra+=(-DVELO_WERROR=ON); fi

echo "== include floors"
python3 scripts/check-layers.py
python3 -m unittest discover -s tests/layers

echo "== build (default)"
bash scripts/build.sh "${cmake_extra[@]}"

echo "== unit tests"
# The HTTPS client's TLS cases need the local TLS endpoints that the wrapper serves.
bash scripts/with-tls-server.sh ctest --test-dir build --output-on-failure -j "$jobs"

echo "== unit tests under ASan + UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELO_SANITIZE=ON "${cmake_extra[@]}" >/dev/null
cmake --build build-asan -j "$jobs" --target velo-dray-plugin-tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ./build-asan/velo-dray-plugin-tests --gtest_brief=1

echo "== log file writer and archive writer under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELO_TSAN=ON "${cmake_extra[@]}" >/dev/null
cmake --build build-tsan -j "$jobs" --target velo-dray-plugin-tests
TSAN_OPTIONS=halt_on_error=1 ./build-tsan/velo-dray-plugin-tests --gtest_brief=1 \
  --gtest_filter='LogFile*:Logger*:BackgroundSink*:ZipFiles*'

# The suite takes its test CA out of the trust store itself; a run killed too hard
# for that leaves it behind, and it goes here, whatever the outcome.
trap 'python3 tests/e2e/testca.py --remove-stale' EXIT
echo "== end-to-end"
python3 -m unittest discover -s tests/e2e -p 'test_*.py' -v

echo "== end-to-end against the ASan + UBSan build"
# The same suite against the sanitized program: a report ends that run with a failing
# status, and the harness fails any case whose standard error carries one.
cmake --build build-asan -j "$jobs" --target velo-dray-plugin
VELO_PLUGIN="$PWD/build-asan/velo-dray-plugin" \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  python3 -m unittest discover -s tests/e2e -p 'test_*.py'

echo "== fuzzing"
bash scripts/fuzz.sh "${cmake_extra[@]}"

echo "== Windows"
bash scripts/test-windows.sh "${cmake_extra[@]}"
