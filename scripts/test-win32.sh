#!/usr/bin/env bash
# The i686 program's own runs, where 32-bit wine runs: the unit tests of the i686 build
# (one process), the shipped program beside planted DLLs, its error mode under the relay
# trace, and the whole end-to-end suite
# against build-win32/velo-dray-plugin.exe. scripts/test-windows.sh starts it through
# scripts/win32-guest.sh, which runs it in the 32-bit guest where this kernel refuses
# 32-bit code. Expects both Windows builds (scripts/build-windows.sh, and the i686 test
# program) and, in VELO_PLANTED_DLL_DIR, the i686 planted DLL built on the host (the
# guest has no mingw compiler). Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
win32="$PWD/build-win32/velo-dray-plugin.exe"

. scripts/wine-env.sh
trap 'wine_stop; python3 tests/e2e/testca.py --remove-stale' EXIT
if [ "$WINE32_RUNS" != true ]; then
  echo "test-win32: 32-bit wine cannot run here; run this through scripts/win32-guest.sh" >&2
  exit 1
fi

echo "== unit tests of the i686 build under 32-bit wine"
bash scripts/with-tls-server.sh "$WINE" build-win32/velo-dray-plugin-tests.exe --gtest_brief=1 </dev/null

echo "== the i686 program beside planted DLLs"
WINE="$WINE" VELO_WIN32_PROGRAM="$win32" VELO_WIN64_PROGRAM="$PWD/build-win64/velo-dray-plugin.exe" \
  python3 -m unittest -v tests/windows/test_dll_search.py -k test_shipped_i686_program

echo "== the i686 program sets its error mode before its first file access"
WINE="$WINE" VELO_WIN32_PROGRAM="$win32" VELO_WIN64_PROGRAM="$PWD/build-win64/velo-dray-plugin.exe" \
  python3 -m unittest -v tests/windows/test_error_mode.py -k test_shipped_i686_program

echo "== end-to-end against $win32"
WINE="$WINE" VELO_PLUGIN="$win32" python3 -m unittest discover -s tests/e2e -p 'test_*.py' -v
