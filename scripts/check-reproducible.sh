#!/usr/bin/env bash
# Builds the shipped i686 program twice, from two clones of the current commit in two
# different folders, and compares the programs and their debug data byte for byte.
# Prints the result and the SHA-256 of each file; exits 1 when they differ.
# Uncommitted changes are not part of the clones. Extra arguments go to CMake's
# configure step of both builds. The compiler cache is off, so that each build really
# compiles.
set -euo pipefail
cd "$(dirname "$0")/.."

commit=$(git rev-parse HEAD)
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH CCACHE_DISABLE=1
work=$(mktemp -d /tmp/velo-repro.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The second folder is deeper and longer, so a path that leaks also changes lengths.
dirs=("$work/a" "$work/second/clone-b")
for dir in "${dirs[@]}"; do
  git clone -q --no-hardlinks "$PWD" "$dir"
  git -C "$dir" checkout -q --detach "$commit"
  echo "== building $commit in $dir" >&2
  cmake -S "$dir" -B "$dir/build-win32" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DCMAKE_TOOLCHAIN_FILE="$dir/cmake/toolchain-mingw-i686.cmake" -DVELO_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir/build-win32" -j "$(nproc)" --target velo-dray-plugin >/dev/null
done

status=0
for file in velo-dray-plugin.exe velo-dray-plugin.exe.debug; do
  first=${dirs[0]}/build-win32/$file
  second=${dirs[1]}/build-win32/$file
  if cmp -s "$first" "$second"; then
    echo "identical: $file"
  else
    echo "DIFFERENT: $file ($(cmp -l "$first" "$second" | wc -l) bytes differ)"
    status=1
  fi
  (cd "$work" && sha256sum "${first#"$work"/}" "${second#"$work"/}")
done
if [ "$status" -eq 0 ]; then
  echo "reproducible: commit $commit, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
fi
exit "$status"
