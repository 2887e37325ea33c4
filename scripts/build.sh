#!/usr/bin/env bash
# Configures and builds the default Linux build; the program lands at build/velo-dray-plugin.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
