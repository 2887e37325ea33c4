#!/usr/bin/env bash
# Builds both Windows programs (i686, the shipped one, and x86_64) and runs the unit
# tests of the x86_64 build under wine64, then the end-to-end suite against the x86_64
# program, with one wineserver for the whole run.
# Extra arguments go to CMake's configure step (e.g. -DVELO_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-windows.sh "$@"
# The i686 unit-test program is built too, so that it keeps compiling and linking.
cmake --build build-win32 -j "$(nproc)" --target velo-dray-plugin-tests
cmake --build build-win64 -j "$(nproc)" --target velo-dray-plugin-tests

. scripts/wine-env.sh
# The suite takes its test CAs out of the trust store itself; one left by a run killed
# too hard for that goes here.
trap 'wine_stop; python3 tests/e2e/testca.py --remove-stale' EXIT

echo "== unit tests under wine64"
bash scripts/with-tls-server.sh "$WINE" build-win64/velo-dray-plugin-tests.exe --gtest_brief=1 </dev/null

echo "== Windows programs: imports and version resource"
WINE="$WINE" VELO_WIN32_PROGRAM="$PWD/build-win32/velo-dray-plugin.exe" \
  VELO_WIN64_PROGRAM="$PWD/build-win64/velo-dray-plugin.exe" \
  python3 -m unittest discover -s tests/windows -p 'test_*.py' -v

echo "== end-to-end under wine64"
WINE="$WINE" VELO_PLUGIN="$PWD/build-win64/velo-dray-plugin.exe" \
  python3 -m unittest discover -s tests/e2e -p 'test_*.py' -v
