#!/usr/bin/env bash
# Archive benchmark: the plugin's tar.gz writer against `tar -cf - FILES | gzip -6` on the
# same generated log-like files in the same run. Two inputs: 256 MiB in 300 files, and the
# same plus one 1 GiB file. The two commands alternate for ROUNDS rounds (default 3); it
# prints the median wall time of each, their ratio, and the highest peak RSS (GNU time).
# Run it on an otherwise idle machine: tar|gzip spreads over two processes, so a busy
# machine slows the single-threaded writer more and the ratio says more about the load.
# Needs about 3 GiB under /tmp; everything generated is deleted at the end.
# With VELO_PLUGIN naming a Windows program (as for the end-to-end suite), the writer is
# the archive_bench_main.exe built beside it, run under wine in a throwaway prefix (the
# loader of its PE type: VELO_PLUGIN=build-win32/velo-dray-plugin.exe for the shipped i686
# program); its peak RSS is then the wine process's (loader and system DLLs included).
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d /tmp/archive-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
case "${VELO_PLUGIN:-}" in
  *.exe)
    dir=$(dirname "$VELO_PLUGIN")
    cmake --build "$dir" --target archive_bench_main >/dev/null
    . scripts/windows/wine-env.sh
    trap 'wine_stop; rm -rf "$work"' EXIT
    printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$WINE" "$(cd "$dir" && pwd)/archive_bench_main.exe" > "$work/archive_bench"
    chmod +x "$work/archive_bench"
    echo "writer: $dir/archive_bench_main.exe under $WINE" >&2
    ;;
  *)
    bash scripts/build.sh >/dev/null
    cmake --build build --target archive_bench_main >/dev/null
    cp build/archive_bench_main "$work/archive_bench"
    ;;
esac

echo "generating data in $work" >&2
python3 - "$work/data" <<'PY'
import os, random, sys
out = sys.argv[1]
os.makedirs(out)
rnd = random.Random(1)
levels = ["INFO", "DEBUG", "WARN", "ERROR", "TRACE"]
words = ("upload request task file server archive chunk retry connected closed timeout "
         "agent plugin config status ok failed path entry setup folder").split()
# 8 MiB of distinct log lines, cut into files of varied size, then reused with a per-file
# prefix so no two files share long runs.
lines = []
size = 0
while size < 8 << 20:
    line = "2024-%02d-%02d %02d:%02d:%02d.%06d %s host-%03d [%s] %s id=%08x n=%d\n" % (
        rnd.randint(1, 12), rnd.randint(1, 28), rnd.randint(0, 23), rnd.randint(0, 59),
        rnd.randint(0, 59), rnd.randint(0, 999999), rnd.choice(levels), rnd.randint(0, 999),
        rnd.choice(words), " ".join(rnd.choice(words) for _ in range(rnd.randint(3, 12))),
        rnd.getrandbits(32), rnd.randint(0, 100000))
    lines.append(line)
    size += len(line)
block = "".join(lines).encode()
total = 256 << 20
count = 300
per = total // count
for i in range(count):
    start = (i * 7919 * 97) % (len(block) - per) if len(block) > per else 0
    with open(os.path.join(out, "app-%03d.log" % i), "wb") as f:
        f.write(("file %d\n" % i).encode())
        written = 0
        while written < per:
            piece = block[start:start + per - written] or block
            f.write(piece)
            written += len(piece)
            start = 0
PY
( for i in 1 2 3 4; do cat "$work"/data/app-*.log; done ) | head -c $((1 << 30)) > "$work/data/big.log"

small=$(cd "$work/data" && ls app-*.log)
rounds=${ROUNDS:-3}
measure() {  # command... ; prints "seconds KiB"
  /usr/bin/time -f "%e %M" -o "$work/time" "$@"
  cat "$work/time"
}
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
run_set() {  # name, files...
  local name=$1; shift
  : > "$work/ours"; : > "$work/theirs"
  for _ in $(seq "$rounds"); do
    measure "$work/archive_bench" "$work/ours.tar.gz" "$@" >> "$work/ours"
    measure sh -c 'tar -cf - "$@" | gzip -6 > "$0"' "$work/theirs.tar.gz" "$@" >> "$work/theirs"
  done
  local ours_s theirs_s ours_k theirs_k in_mib
  ours_s=$(cut -d' ' -f1 "$work/ours" | median)
  theirs_s=$(cut -d' ' -f1 "$work/theirs" | median)
  ours_k=$(cut -d' ' -f2 "$work/ours" | sort -n | tail -1)
  theirs_k=$(cut -d' ' -f2 "$work/theirs" | sort -n | tail -1)
  in_mib=$(du -cm "$@" | tail -1 | cut -f1)
  printf '%-8s input %5d MiB, %d rounds | ours %7.2f s, peak RSS %6d KiB, %4d MiB out | tar|gzip -6 %7.2f s, %4d MiB out | wall ratio %.3f\n' \
    "$name" "$in_mib" "$rounds" "$ours_s" "$ours_k" $(( $(stat -c %s "$work/ours.tar.gz") >> 20 )) \
    "$theirs_s" $(( $(stat -c %s "$work/theirs.tar.gz") >> 20 )) \
    "$(awk -v a="$ours_s" -v b="$theirs_s" 'BEGIN {print a / b}')"
  echo "  ours (s KiB): $(tr '\n' ' ' < "$work/ours")| tar|gzip: $(tr '\n' ' ' < "$work/theirs")"
  rm -f "$work/ours.tar.gz" "$work/theirs.tar.gz"
}
cd "$work/data"
# shellcheck disable=SC2086
run_set "256MiB" $small
# shellcheck disable=SC2086
run_set "1.25GiB" $small big.log
