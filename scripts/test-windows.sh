#!/usr/bin/env bash
# Builds both Windows programs (i686, the shipped one, and x86_64) and judges them under
# wine, one throwaway prefix per program type and one wineserver per prefix for the
# whole run:
#   - the unit tests of the i686 build under 32-bit wine, and of the x86_64 build under
#     wine64;
#   - the checks of tests/windows on the built images (PE flags, manifest, imports,
#     version resource, signing, DLL search);
#   - the whole end-to-end suite against the i686 program.
# On a machine whose kernel cannot run 32-bit x86 code, the 32-bit loader cannot start:
# the run says so, and the x86_64 program stands in for the i686 one in the end-to-end
# suite (VELO_REQUIRE_WIN32=1 makes that a failure instead). VELO_E2E_WIN64=1 runs the
# suite against the x86_64 program as well.
# Extra arguments go to CMake's configure step (e.g. -DVELO_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-windows.sh "$@"
cmake --build build-win32 -j "$(nproc)" --target velo-dray-plugin-tests
cmake --build build-win64 -j "$(nproc)" --target velo-dray-plugin-tests
win32="$PWD/build-win32/velo-dray-plugin.exe"
win64="$PWD/build-win64/velo-dray-plugin.exe"

. scripts/wine-env.sh
# The suite takes its test CAs out of the trust store itself; one left by a run killed
# too hard for that goes here.
trap 'wine_stop; python3 tests/e2e/testca.py --remove-stale' EXIT

judged=$win32
e2e_win64=${VELO_E2E_WIN64:-0}
if [ "$WINE32_RUNS" = true ]; then
  echo "== unit tests of the i686 build under 32-bit wine"
  bash scripts/with-tls-server.sh "$WINE" build-win32/velo-dray-plugin-tests.exe --gtest_brief=1 </dev/null
else
  echo "== NOTE: this machine cannot run 32-bit x86 code (/usr/lib/wine/wine: $(/usr/lib/wine/wine --version 2>&1 </dev/null | tail -1))"
  if [ "${VELO_REQUIRE_WIN32:-0}" = 1 ]; then
    echo "the i686 program must run here (VELO_REQUIRE_WIN32=1)" >&2
    exit 1
  fi
  echo "== NOTE: the i686 program is checked from its image only; the x86_64 program stands in for it below"
  judged=$win64
  e2e_win64=0
fi

echo "== unit tests of the x86_64 build under wine64"
bash scripts/with-tls-server.sh "$WINE" build-win64/velo-dray-plugin-tests.exe --gtest_brief=1 </dev/null

echo "== Windows programs: images, imports, version resource, signing, planted DLLs"
linux_program="$PWD/build/velo-dray-plugin"
WINE="$WINE" VELO_WIN32_PROGRAM="$win32" VELO_WIN64_PROGRAM="$win64" VELO_WIN32_RUNS="$WINE32_RUNS" \
  VELO_LINUX_PROGRAM="$([ -x "$linux_program" ] && echo "$linux_program")" \
  python3 -m unittest discover -s tests/windows -p 'test_*.py' -v

echo "== end-to-end against $judged"
WINE="$WINE" VELO_PLUGIN="$judged" python3 -m unittest discover -s tests/e2e -p 'test_*.py' -v
if [ "$e2e_win64" = 1 ]; then
  echo "== end-to-end against $win64"
  WINE="$WINE" VELO_PLUGIN="$win64" python3 -m unittest discover -s tests/e2e -p 'test_*.py' -v
fi
