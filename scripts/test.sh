#!/usr/bin/env bash
# Installs what is missing, builds (the benchmark programs too, which nothing else
# builds), and runs every test: the unit tests in the default build, the unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer, the
# tests of the log file writer and of the archive writer (whose compression runs on a
# thread of its own) under ThreadSanitizer, the end-to-end suite against the real
# binary and again against its ASan + UBSan build, each fuzz program for a bounded time
# (scripts/fuzz.sh), and both Windows programs under wine (scripts/windows/README.md
# says what runs where): the x86_64 one on the host, the i686 one in the 32-bit guest
# where this kernel refuses 32-bit code. The guest's image is built in the background
# from the start, and the i686 runs (one emulated CPU, about twenty minutes) go on
# beside the host's end-to-end runs and fuzzing once both Windows programs are built;
# their output comes when they are waited for at the end. Under CI=true compiler
# warnings are errors. Compiles go through ccache, so a second run rebuilds little.
#
# Stops at the first failure, wherever it happens: a stage that fails in the background
# ends the run at once, even while a long stage runs in the foreground, and a failing
# foreground stage stops the background ones (scripts/lib/stages.sh). The failing
# stage's output is shown, a last line names it, nothing is left running, and the exit
# status is 1.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
cmake_extra=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ "${CI:-}" = true ]; then
  cmake_extra+=(-DVELO_WERROR=ON)
  # CI judges the i686 program in the guest even on a kernel that runs 32-bit code, so
  # that the road every machine without it takes is the one tested.
  export VELO_GUEST_FORCE=1
fi
sanitizers=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)

include_floors() {
  python3 scripts/check-layers.py
  python3 -m unittest discover -s tests/layers
  python3 -m unittest discover -s tests/scripts
}

asan_unit_tests() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELO_SANITIZE=ON "${cmake_extra[@]}" >/dev/null
  cmake --build build-asan -j "$jobs" --target velo-dray-plugin-tests
  env "${sanitizers[@]}" ./build-asan/velo-dray-plugin-tests --gtest_brief=1
}

tsan_tests() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELO_TSAN=ON "${cmake_extra[@]}" >/dev/null
  cmake --build build-tsan -j "$jobs" --target velo-dray-plugin-tests
  TSAN_OPTIONS=halt_on_error=1 ./build-tsan/velo-dray-plugin-tests --gtest_brief=1 \
    --gtest_filter='LogFile*:Logger*:BackgroundSink*:ZipFiles*'
}

# The same suite against the sanitized program: a report ends that run with a failing
# status, and the harness fails any case whose standard error carries one.
asan_end_to_end() {
  cmake --build build-asan -j "$jobs" --target velo-dray-plugin
  env "${sanitizers[@]}" VELO_PLUGIN="$PWD/build-asan/velo-dray-plugin" \
    python3 -m unittest discover -s tests/e2e -p 'test_*.py'
}

. scripts/lib/stages.sh
stage "dependencies" bash scripts/install-deps.sh
# The 32-bit guest's image, where this machine needs one and lacks it, is built meanwhile
# (mostly downloads and disk work); the i686 runs wait for it.
stage_start "the 32-bit guest's image" bash scripts/windows/win32-guest.sh --prepare
stage "include floors" include_floors
stage "build (default)" bash scripts/build.sh "${cmake_extra[@]}"
stage "benchmark programs" cmake --build build -j "$jobs" --target benchmarks
# The HTTPS client's TLS cases need the local TLS endpoints that the wrapper serves.
stage "unit tests" bash scripts/with-tls-server.sh ctest --test-dir build --output-on-failure -j "$jobs"
stage "unit tests under ASan + UBSan" asan_unit_tests
stage "log file writer and archive writer under ThreadSanitizer" tsan_tests
stage "Windows builds" bash scripts/build-windows.sh --tests "${cmake_extra[@]}"
stage_wait "the 32-bit guest's image"
# The i686 program's runs take one emulated CPU for about twenty minutes: they go on
# beside the host's runs below.
stage_start "Windows: the i686 program" bash scripts/windows/suite.sh i686
stage "end-to-end" python3 -m unittest discover -s tests/e2e -p 'test_*.py' -v
stage "end-to-end against the ASan + UBSan build" asan_end_to_end
stage "fuzzing" bash scripts/fuzz.sh "${cmake_extra[@]}"
stage "Windows: the x86_64 program" bash scripts/windows/suite.sh x86_64
stage_wait "Windows: the i686 program"
