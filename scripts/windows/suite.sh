#!/usr/bin/env bash
# One Windows program's runs under wine, for either processor:
#
#   bash scripts/windows/suite.sh x86_64   on the host, under wine64: the unit tests of the
#                                          x86_64 build, the checks of tests/windows (both
#                                          programs' images, the Linux program's, the
#                                          x86_64 program beside planted DLLs) and the
#                                          whole end-to-end suite against it
#   bash scripts/windows/suite.sh i686     under 32-bit wine, through win32-guest.sh (in
#                                          the 32-bit guest where this kernel refuses
#                                          32-bit code): the unit tests of the i686 build,
#                                          the shipped program beside planted DLLs and its
#                                          error mode under the relay trace, and the
#                                          whole end-to-end suite against it; where the
#                                          door leads into the guest, its own tests
#                                          (tests/guest) come first
#
# Expects both Windows builds with their unit-test programs (scripts/build-windows.sh
# --tests); the Linux program's checks run where build/velo-dray-plugin is built. The
# test commands (scripts/test-windows.sh, scripts/test.sh) start it as one of their
# stages. Exits non-zero on the first failure.
set -euo pipefail
harness=$(cd "$(dirname "$0")" && pwd)
cd "$harness/../.."
. "$harness/probe.sh"

# --inside: the i686 runs themselves, where 32-bit wine runs (the door starts them).
inside=false
if [ "${1:-}" = --inside ]; then
  inside=true
  shift
fi
arch=${1:-}
win32="$PWD/build-win32/velo-dray-plugin.exe"
win64="$PWD/build-win64/velo-dray-plugin.exe"
case $arch in
  x86_64) program=$win64 tests=build-win64/velo-dray-plugin-tests.exe
    checks=(discover -v -s tests/windows -p 'test_*.py') ;;
  i686) program=$win32 tests=build-win32/velo-dray-plugin-tests.exe
    checks=(-v tests/windows/test_dll_search.py tests/windows/test_error_mode.py tests/windows/test_start_dlls.py
    -k test_shipped_i686_program) ;;
  *) echo "usage: suite.sh x86_64|i686" >&2; exit 2 ;;
esac

if [ "$arch" = i686 ] && ! $inside; then
  planted=$(mktemp -d /tmp/velo-planted.XXXXXX)
  trap 'rm -rf "$planted"' EXIT
  if [ "${VELO_GUEST_FORCE:-0}" = 1 ] || ! wine32_runs; then
    echo "== the door to the 32-bit guest (scripts/windows/win32-guest.sh)"
    python3 -m unittest -v tests/guest/test_win32_guest.py
  fi
  # The guest has no mingw compiler: the planted DLL is built here.
  i686-w64-mingw32-gcc -shared -o "$planted/planted-i686.dll" tests/windows/planted_dll.c
  started=$(date +%s)
  bash "$harness/win32-guest.sh" --share "$planted" -- \
    env VELO_PLANTED_DLL_DIR="$planted" bash "$harness/suite.sh" --inside i686
  echo "== the i686 runs took $(($(date +%s) - started)) s"
  exit 0
fi

. "$harness/wine-env.sh"
trap wine_stop EXIT
if [ "$arch" = i686 ] && [ "$WINE32_RUNS" != true ]; then
  echo "suite: 32-bit wine cannot run here; run the i686 suite without --inside" >&2
  exit 1
fi

echo "== unit tests of the $arch build under wine"
bash scripts/with-tls-server.sh "$WINE" "$tests" --gtest_brief=1 </dev/null

echo "== tests/windows: python3 -m unittest ${checks[*]}"
linux_program="$PWD/build/velo-dray-plugin"
[ -x "$linux_program" ] || linux_program=""
WINE="$WINE" VELO_WIN32_PROGRAM="$win32" VELO_WIN64_PROGRAM="$win64" VELO_WIN32_RUNS="$WINE32_RUNS" \
  VELO_LINUX_PROGRAM="$linux_program" python3 -m unittest "${checks[@]}"

echo "== end-to-end against $program"
WINE="$WINE" VELO_PLUGIN="$program" python3 -m unittest discover -s tests/e2e -p 'test_*.py' -v
