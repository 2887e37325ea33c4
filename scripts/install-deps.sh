#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests, the demo and the
# benchmarks need. Idempotent: when every package is present it does nothing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  zlib1g-dev libcurl4-openssl-dev nlohmann-json3-dev libgtest-dev libdw-dev
  python3 openssl ca-certificates git curl tar gzip time
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest
  wine64 wine32:i386 osslsigncode ccache
  qemu-system-x86 debootstrap e2fsprogs
  clang-19 libclang-rt-19-dev
)

# wine32 is an i386 package: the i386 architecture must be known to dpkg before apt's
# lists are read.
add_i386=false
if ! dpkg --print-foreign-architectures | grep -qx i386; then add_i386=true; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ] && [ "$add_i386" = false ]; then
  exit 0
fi

echo "installing: ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [ "$add_i386" = true ]; then $SUDO dpkg --add-architecture i386; fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
