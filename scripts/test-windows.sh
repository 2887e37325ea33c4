#!/usr/bin/env bash
# Builds both Windows programs (i686, the shipped one, and x86_64) and judges each:
#   - the checks of tests/windows on the built images (PE flags, manifest, imports and
#     their Windows 7 floor, the delay-import slots, version resource, signing, DLL
#     search, the error mode before the first file access), on the host;
#   - the x86_64 program under wine64 on the host: its unit tests, the planted-DLL case
#     and the whole end-to-end suite;
#   - the i686 program under 32-bit wine: its unit tests, the planted-DLL case and the
#     whole end-to-end suite (scripts/test-win32.sh), in one run of
#     scripts/win32-guest.sh, which uses the qemu guest where this kernel refuses
#     32-bit code (the first run builds the guest image: root, 5 to 15 minutes), after
#     the tests of that door itself (tests/guest) wherever it leads into the guest.
# The x86_64 runs use one throwaway prefix and one wineserver for the whole run.
#
#   bash scripts/test-windows.sh [--no-build] [--only x86_64|i686] [CMAKE_ARGUMENT...]
#
# --no-build takes the programs as built (scripts/test.sh builds them once, then runs
# the two halves side by side); --only runs one half. Other arguments go to CMake's
# configure step (e.g. -DVELO_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."

build=true
only=""
while [ $# -gt 0 ]; do
  case $1 in
    --no-build) build=false; shift ;;
    --only) only=${2:?--only needs x86_64 or i686}; shift 2 ;;
    *) break ;;
  esac
done
if $build; then
  bash scripts/build-windows.sh "$@"
  cmake --build build-win32 -j "$(nproc)" --target velo-dray-plugin-tests
  cmake --build build-win64 -j "$(nproc)" --target velo-dray-plugin-tests
fi
win32="$PWD/build-win32/velo-dray-plugin.exe"
win64="$PWD/build-win64/velo-dray-plugin.exe"

x86_64_runs() {
  . scripts/wine-env.sh
  # The suite takes its test CAs out of the trust store itself; one left by a run
  # killed too hard for that goes here.
  trap 'wine_stop; python3 tests/e2e/testca.py --remove-stale' EXIT

  echo "== unit tests of the x86_64 build under wine64"
  bash scripts/with-tls-server.sh "$WINE" build-win64/velo-dray-plugin-tests.exe --gtest_brief=1 </dev/null

  echo "== Windows programs: images, imports, delay imports, version resource, signing, planted DLLs, error mode"
  local linux_program="$PWD/build/velo-dray-plugin"
  WINE="$WINE" VELO_WIN32_PROGRAM="$win32" VELO_WIN64_PROGRAM="$win64" VELO_WIN32_RUNS="$WINE32_RUNS" \
    VELO_LINUX_PROGRAM="$([ -x "$linux_program" ] && echo "$linux_program")" \
    python3 -m unittest discover -s tests/windows -p 'test_*.py' -v

  echo "== end-to-end against $win64"
  WINE="$WINE" VELO_PLUGIN="$win64" python3 -m unittest discover -s tests/e2e -p 'test_*.py' -v
}

i686_runs() {
  local started
  # Not local: the trap that removes it runs when this half's process ends.
  planted=$(mktemp -d /tmp/velo-planted.XXXXXX)
  trap 'rm -rf "$planted"' EXIT
  # The door itself first, where it leads into the guest: output, status, shares, and no
  # qemu left behind.
  if [ "${VELO_GUEST_FORCE:-0}" = 1 ] || ! /usr/lib/wine/wine --version >/dev/null 2>&1 </dev/null; then
    echo "== scripts/win32-guest.sh, the door to the 32-bit guest"
    python3 -m unittest -v tests/guest/test_win32_guest.py
  fi
  echo "== the i686 program under 32-bit wine"
  i686-w64-mingw32-gcc -shared -o "$planted/planted-i686.dll" tests/windows/planted_dll.c
  started=$(date +%s)
  bash scripts/win32-guest.sh --share "$planted" -- env VELO_PLANTED_DLL_DIR="$planted" bash scripts/test-win32.sh
  echo "== the i686 runs took $(($(date +%s) - started)) s"
}

# Each half in a process of its own, so that each one's traps stay its own; a failing
# command ends its half and the script (set -e holds in a subshell run on its own).
case $only in
  "")
    (x86_64_runs)
    (i686_runs)
    ;;
  x86_64) (x86_64_runs) ;;
  i686) (i686_runs) ;;
  *) echo "test-windows: --only takes x86_64 or i686" >&2; exit 2 ;;
esac
