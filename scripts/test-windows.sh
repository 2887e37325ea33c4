#!/usr/bin/env bash
# Builds both Windows programs (i686, the shipped one, and x86_64) with their unit-test
# programs, and judges each under wine (scripts/windows/README.md says what runs where):
# first the x86_64 program on the host under wine64, with the checks of tests/windows on
# the built images, then the i686 program under 32-bit wine, in the 32-bit guest where
# this kernel refuses 32-bit code (the first such run builds the guest image: root, 5 to
# 15 minutes). The checks of the Linux program's hardening run where it is built
# (scripts/build.sh) and are skipped, saying so, where it is not.
#
#   bash scripts/test-windows.sh [--no-build] [--only x86_64|i686] [CMAKE_ARGUMENT...]
#
# --no-build takes the programs as built; --only runs one program's half. Other
# arguments go to CMake's configure step (e.g. -DVELO_WERROR=ON). Stops at the first
# failure, and leaves nothing running.
set -euo pipefail
cd "$(dirname "$0")/.."

build=true
archs="x86_64 i686"
while [ $# -gt 0 ]; do
  case $1 in
    --no-build) build=false; shift ;;
    --only)
      case ${2:-} in
        x86_64 | i686) archs=$2 ;;
        *) echo "test-windows: --only takes x86_64 or i686" >&2; exit 2 ;;
      esac
      shift 2 ;;
    *) break ;;
  esac
done

. scripts/lib/stages.sh
if $build; then stage "Windows builds" bash scripts/build-windows.sh --tests "$@"; fi
for arch in $archs; do
  stage "Windows: the $arch program" bash scripts/windows/suite.sh "$arch"
done
