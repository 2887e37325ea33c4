#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests in the default
# build, the unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer, the
# tests of the log file writer and of the archive writer (whose compression runs on a
# thread of its own) under ThreadSanitizer, the end-to-end suite against the real
# binary and again against its ASan + UBSan build, each fuzz program for a bounded time
# (scripts/fuzz.sh), and both Windows programs under wine (scripts/test-windows.sh says
# what runs where): the x86_64 one on the host, the i686 one in the 32-bit guest where
# this kernel refuses 32-bit code. The guest's image is built in the background from
# the start, and the i686 runs (one emulated CPU, about twenty minutes) go on beside the
# host's end-to-end runs and fuzzing once both Windows programs are built; their output
# comes at the end. Under CI=true compiler warnings are errors. Compiles go through
# ccache, so a second run rebuilds little. Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
cmake_extra=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [ "${CI:-}" = true ]; then
  cmake_extra+=(-DVELO_WERROR=ON)
  # CI judges the i686 program in the guest even on a kernel that runs 32-bit code, so
  # that the road every machine without it takes is the one tested.
  export VELO_GUEST_FORCE=1
fi
# Waits for a job started in the background, shows its output, and ends the run with
# the message when the job failed.
finish_background() {
  local status=0
  wait "$1" || status=$?
  cat "$2"
  rm -f "$2"
  if [ "$status" != 0 ]; then
    echo "$3 (status $status)" >&2
    exit 1
  fi
}
# The 32-bit guest's image, where this machine needs one and lacks it, is built meanwhile
# (mostly downloads and disk work); the Windows stage waits for it.
guest_log=$(mktemp /tmp/velo-guest-prepare.XXXXXX)
setsid bash scripts/win32-guest.sh --prepare >"$guest_log" 2>&1 &
guest_prepare=$!
# A run that fails first stops the build too (its own process group).
stop_guest_prepare() { kill -TERM -- "-$guest_prepare" 2>/dev/null || true; }
trap stop_guest_prepare EXIT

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

echo "== Windows builds"
bash scripts/build-windows.sh "${cmake_extra[@]}"
cmake --build build-win32 -j "$jobs" --target velo-dray-plugin-tests
cmake --build build-win64 -j "$jobs" --target velo-dray-plugin-tests

echo "== the 32-bit guest's image"
finish_background "$guest_prepare" "$guest_log" "the 32-bit guest's image could not be built"

# The i686 program's runs take one emulated CPU for about twenty minutes: they go on
# beside the host's runs below, and their output follows at the end.
echo "== the i686 program's runs start in the background"
i686_log=$(mktemp /tmp/velo-i686.XXXXXX)
setsid bash scripts/test-windows.sh --no-build --only i686 >"$i686_log" 2>&1 &
i686_runs=$!
stop_i686_runs() { kill -TERM -- "-$i686_runs" 2>/dev/null || true; }

# The suite takes its test CA out of the trust store itself; a run killed too hard
# for that leaves it behind, and it goes here, whatever the outcome.
trap 'stop_guest_prepare; stop_i686_runs; python3 tests/e2e/testca.py --remove-stale' EXIT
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

echo "== Windows: the x86_64 program"
bash scripts/test-windows.sh --no-build --only x86_64

echo "== Windows: the i686 program (its runs' output, as they went)"
finish_background "$i686_runs" "$i686_log" "the i686 program's runs failed"
