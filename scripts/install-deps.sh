#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests, the demo and the
# benchmarks need. Idempotent: when every package is present it does nothing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  zlib1g-dev libdeflate-dev libcurl4-openssl-dev nlohmann-json3-dev libgtest-dev libdw-dev
  python3 openssl ca-certificates git curl tar gzip time
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest dpkg-dev
  wine64 wine32:i386 osslsigncode ccache
  qemu-system-x86 debootstrap e2fsprogs
  clang-19 libclang-rt-19-dev
)

# The Windows builds compile libdeflate from Debian's own source package (apt-get source
# libdeflate, cmake/libdeflate.cmake), which needs deb-src entries: the ones of the
# machine's own mirror and suites, taken from its deb entries.
src_list=/etc/apt/sources.list.d/velo-dray-plugin-src.sources
add_src=false
if ! grep -rqsE '^[[:space:]]*deb-src[[:space:]]|^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  add_src=true
fi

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

if [ ${#missing[@]} -eq 0 ] && [ "$add_i386" = false ] && [ "$add_src" = false ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [ "$add_i386" = true ]; then $SUDO dpkg --add-architecture i386; fi
if [ "$add_src" = true ]; then
  # deb822 stanzas (debian.sources) become the same stanzas of type deb-src; one-line
  # entries (sources.list) the same lines with deb-src.
  entries=$(
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /(^|\n)Types:[^\n]*deb([ \t\n]|$)/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f" |
        awk '{ print "Types: deb-src"; print "URIs: " ($2 ~ /^\[/ ? $3 : $2); s = ($2 ~ /^\[/ ? 4 : 3);
               print "Suites: " $s; c = ""; for (i = s + 1; i <= NF; i++) c = c (c ? " " : "") $i;
               print "Components: " c; print "" }'
    done
  )
  if [ -z "$entries" ]; then
    echo "install-deps: no deb entries to take deb-src entries from" >&2
    exit 1
  fi
  echo "adding deb-src entries: $src_list" >&2
  printf '%s\n' "$entries" | $SUDO tee "$src_list" >/dev/null
fi
[ ${#missing[@]} -eq 0 ] || echo "installing: ${missing[*]}" >&2
$SUDO apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
