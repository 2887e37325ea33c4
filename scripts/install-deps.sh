#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests, the demo and the
# benchmarks need. Idempotent: when every package is present it does nothing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  zlib1g-dev libcurl4-openssl-dev nlohmann-json3-dev libgtest-dev libdw-dev
  python3 openssl ca-certificates git curl tar gzip time
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64
  clang-19 libclang-rt-19-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
