#!/usr/bin/env bash
# Configures and builds the default Linux build; the program lands at build/velo-dray-plugin.
# Extra arguments go to CMake's configure step (e.g. -DVELO_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j "$(nproc)"
