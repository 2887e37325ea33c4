#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 from the same source: i686, the
# shipped 32-bit program (build-win32/), and x86_64, the one the tests run under wine64
# (build-win64/). Prints the two programs' paths last, i686 first.
# Extra arguments go to CMake's configure step of both (e.g. -DVELO_WERROR=ON).
# JOBS (default: every CPU) bounds the parallel compiles.
# WINDOWS_ARCHS=x86_64 builds the x86_64 program alone (the Windows demo needs no more).
#
#   bash scripts/build-windows.sh [--tests] [CMAKE_ARGUMENT...]
#
# --tests builds each one's unit-test program too (velo-dray-plugin-tests.exe), as the
# Windows runs need it.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=false
if [ "${1:-}" = --tests ]; then
  tests=true
  shift
fi
# The build time the program reports is the commit's, so that two builds of one commit
# are the same bytes (cmake/reproducible.cmake); a value given from outside stays.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && epoch=$(git log -1 --format=%ct 2>/dev/null); then
  export SOURCE_DATE_EPOCH=$epoch
fi

archs=${WINDOWS_ARCHS:-i686 x86_64}
for arch in $archs; do
  dir=build-win32
  if [ "$arch" = x86_64 ]; then dir=build-win64; fi
  echo "== Windows build ($arch) in $dir" >&2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-$arch.cmake" "$@" >/dev/null
  cmake --build "$dir" -j "${JOBS:-$(nproc)}" >&2
  if $tests; then cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target velo-dray-plugin-tests >&2; fi
done

case " $archs " in *" i686 "*) echo "$PWD/build-win32/velo-dray-plugin.exe" ;; esac
case " $archs " in *" x86_64 "*) echo "$PWD/build-win64/velo-dray-plugin.exe" ;; esac
