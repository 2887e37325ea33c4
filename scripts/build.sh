#!/usr/bin/env bash
# Configures and builds the default Linux build; the program lands at build/velo-dray-plugin.
# Extra arguments go to CMake's configure step (e.g. -DVELO_WERROR=ON).
# JOBS (default: every CPU) bounds the parallel compiles.
set -euo pipefail
cd "$(dirname "$0")/.."
# The build time the program reports is the commit's, so that two builds of one commit
# are the same bytes (cmake/reproducible.cmake); a value given from outside stays.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && epoch=$(git log -1 --format=%ct 2>/dev/null); then
  export SOURCE_DATE_EPOCH=$epoch
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}"
