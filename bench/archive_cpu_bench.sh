#!/usr/bin/env bash
# The archive writer's CPU against the bare compression loops, on each program: the user
# + system CPU seconds of each run on the same ~97 MiB of generated logs (FILES files,
# default 100), all runs alternating for ROUNDS rounds (default 5), each round in
# another order. For each program:
#   - ours: the plugin's writer (archive_bench_main, built in the program's build tree);
#   - zlib loop: bench/deflate_floor.c, the bare read-and-deflate loop at zlib's level 6
#     (the size the archive is held to), built against that side's zlib (the system's,
#     or the mingw-w64 toolchain's static one);
#   - libdeflate loop: bench/libdeflate_floor.c, the bare read-and-compress loop on
#     libdeflate at the writer's level and block size (read from gzip_writer.h), built
#     against the libdeflate the program links (Debian's static library on Linux, the
#     build tree's own on Windows).
# The programs: Linux (build/, made by scripts/build.sh), then under wine each Windows
# build tree that PROGRAMS names (default "build-win64 build-win32"; build them with
# scripts/build-windows.sh). The i686 one runs under this machine's 32-bit wine where its
# kernel runs the loader; elsewhere, or with VELO_BENCH_GUEST=1, its three runs alternate
# in the 32-bit guest (scripts/windows/win32-guest.sh), where everything is emulated:
# there the ratios count, never the times. Under wine the CPU is the wine process's; the
# wineserver's is not in it.
# A Windows program is given the files by their Windows paths (wine's drive Z: is the
# root), as the agent gives them: a path of the form /tmp/... is relative to the working
# directory's drive there, and each one would cost the program a look at that directory.
# Each round also runs every program once on one empty file: what the program takes to
# start and end (the loader's work, and under wine the DLLs it loads), none of it the
# compression's. The "writer" figures take that run's CPU from each full run of the same
# program in the same round.
# Each run of ours writes a new archive, as each task of the plugin does (it deletes its
# archive after the upload): the last round's is deleted before it, outside the measure.
# Writing over it would add the file system's work of replacing a file to ours: freeing
# the old file's blocks, and on ext4 (auto_da_alloc) allocating the new file's blocks at
# its close.
# Prints each round, then per program the medians and ours/zlib-loop and
# ours/libdeflate-loop side by side, for the whole runs and for the writer alone (the
# ratios of the medians; in round brackets the median of each round's own ratio, which
# the machine's drift between rounds moves less; in square ones the ratio of the least
# CPU each took, which the machine's noise only ever adds to), with the archive's size
# against zlib -6's.
# Run it on an otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
level=$(sed -n 's/.*kDefaultLevel = \([0-9]*\);.*/\1/p' src/compress/gzip/gzip_writer.h)
block=$(sed -n 's/.*kBlockSize = \(.*\);.*/\1/p' src/compress/gzip/gzip_writer.h)
block=$((block))
[ -n "$level" ] && [ "$block" -gt 0 ] || { echo "no level or block size in gzip_writer.h" >&2; exit 1; }
work=$(mktemp -d /tmp/archive-cpu.XXXXXX)
. scripts/windows/wine-env.sh
trap 'wine_stop; rm -rf "$work"' EXIT

cached() {  # the value of a CMake cache entry of a build tree
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

bash scripts/build.sh >/dev/null
cmake --build build --target archive_bench_main >/dev/null
mkdir "$work/linux"
cp build/archive_bench_main "$work/linux/archive_bench"
gcc -O2 bench/deflate_floor.c -lz -o "$work/linux/deflate_floor"
gcc -O2 -I"$(cached build VELO_LIBDEFLATE_INCLUDE)" bench/libdeflate_floor.c "$(cached build VELO_LIBDEFLATE_LIBRARY)" \
  -o "$work/linux/libdeflate_floor"
programs=(linux)
guest_programs=()
for dir in ${PROGRAMS:-build-win64 build-win32}; do
  if [ ! -f "$dir/build.ninja" ]; then
    echo "note: $dir is not configured (scripts/build-windows.sh): left out" >&2
    continue
  fi
  case "$(cached "$dir" CMAKE_TOOLCHAIN_FILE)" in
    *x86_64*) cc=x86_64-w64-mingw32-gcc ;;
    *i686*) cc=i686-w64-mingw32-gcc ;;
    *) echo "note: $dir is no Windows build: left out" >&2; continue ;;
  esac
  cmake --build "$dir" --target archive_bench_main velo_libdeflate >/dev/null
  name=$(basename "$dir")
  mkdir "$work/$name"
  cp "$dir/archive_bench_main.exe" "$work/$name/archive_bench.exe"
  "$cc" -O2 bench/deflate_floor.c -static -lz -o "$work/$name/deflate_floor.exe"
  "$cc" -O2 -I"$(cached "$dir" VELO_LIBDEFLATE_INCLUDE)" bench/libdeflate_floor.c -static \
    "$(cached "$dir" VELO_LIBDEFLATE_LIBRARY)" -o "$work/$name/libdeflate_floor.exe"
  if [ "$cc" = i686-w64-mingw32-gcc ] && { ! $WINE32_RUNS || [ "${VELO_BENCH_GUEST:-0}" = 1 ]; }; then
    guest_programs+=("$name")
  else
    programs+=("$name")
  fi
done
echo "writer: libdeflate level $level, blocks of $block bytes; programs: ${programs[*]}" \
  "${guest_programs[*]:+(in the 32-bit guest: ${guest_programs[*]})}" >&2

cat >"$work/measure.py" <<'PY'
import os, random, resource, statistics, subprocess, sys
work, count, rounds, wine, level, block = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6]
programs = sys.argv[7:]
data = os.path.join(work, "logs")
# "--make-logs" in place of the programs writes the logs once, on the host, for every
# measuring run that follows (the guest's too).
if programs == ["--make-logs"]:
    os.makedirs(data)
elif not programs:
    sys.exit("no programs")
rnd = random.Random(1)
words = ("upload request task file server archive chunk retry connected closed timeout agent plugin "
         "config status ok failed path entry setup folder").split()
per = (97 << 20) // count
for i in range(count if programs == ["--make-logs"] else 0):
    with open(os.path.join(data, f"agent-{i:03d}.log"), "w") as f:
        n = 0
        while n < per:
            line = "2026/12/%02d %02d:%02d:%02d.%06d host VELO-DRAY-PLUGIN tx-%d file.go:%d: %s %s\n" % (
                rnd.randint(1, 28), rnd.randint(0, 23), rnd.randint(0, 59), rnd.randint(0, 59),
                rnd.randint(0, 999999), rnd.randint(0, 999), rnd.randint(1, 400),
                rnd.choice(["INFO ", "WARN ", "ERROR", "DEBUG"]),
                " ".join(rnd.choice(words) for _ in range(rnd.randint(3, 12))))
            f.write(line)
            n += len(line)
if programs == ["--make-logs"]:
    sys.exit(0)
files = sorted(os.path.join(data, f) for f in os.listdir(data) if f != "empty")
empty = os.path.join(data, "empty")
open(empty, "w").close()
kinds = ("ours", "zlib loop", "libdeflate loop")
runs = {}
archives = {}  # the archive each run of ours writes, by its host path


def windows(path):
    """The path as a Windows program under wine names it: drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


for p in programs:
    d = os.path.join(work, p)
    pre, exe, name = ([], "", str) if p == "linux" else ([wine], ".exe", windows)
    for kind, sources in (("", files), (" start", [empty])):
        sources = [name(f) for f in sources]
        archive = os.path.join(d, "out" + kind.strip() + ".tar.gz")
        archives[(p, "ours" + kind)] = archive
        runs[(p, "ours" + kind)] = [*pre, os.path.join(d, "archive_bench" + exe), name(archive), *sources]
        runs[(p, "zlib loop" + kind)] = [*pre, os.path.join(d, "deflate_floor" + exe), *sources]
        runs[(p, "libdeflate loop" + kind)] = [*pre, os.path.join(d, "libdeflate_floor" + exe), level, block, *sources]


def cpu(cmd):
    """User + system CPU seconds of the command and everything it started, and its output."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), out


got = {key: [] for key in runs}
sizes = {}
keys = list(runs)
for r in range(rounds):
    # Each round starts one run further on, so that no run always follows the same one.
    order = keys[r % len(keys):] + keys[:r % len(keys)]
    for key in order:
        # A new archive for each run of ours, as for each task of the plugin.
        if key in archives and os.path.exists(archives[key]):
            os.remove(archives[key])
        took, out = cpu(runs[key])
        got[key].append(took)
        if key[1] in ("zlib loop", "libdeflate loop"):
            sizes[key] = int(out.split()[0])
    print(f"round {r + 1}: " + ", ".join(f"{p} {k} {got[(p, k)][-1]:.3f} s" for p, k in keys), flush=True)


def table(title, seconds, size=True):
    """Per program: the medians of seconds(program, kind) and the ratios of ours to each loop."""
    print(f"\n{title}")
    print(f"{'program':<12} {'ours':>7} {'zlib loop':>10} {'libdeflate loop':>16} {'ours/zlib':>26} "
          f"{'ours/libdeflate':>29} {'archive/zlib -6 size':>21}")
    for p in programs:
        each = {k: seconds(p, k) for k in kinds}
        med = {k: statistics.median(v) for k, v in each.items()}

        def ratios(floor, digits):
            per_round = statistics.median(o / f for o, f in zip(each["ours"], each[floor]))
            least = min(each["ours"]) / min(each[floor])
            return f"{med['ours'] / med[floor]:.{digits}f}x ({per_round:.{digits}f}x) [{least:.{digits}f}x]"

        archive = os.path.getsize(os.path.join(work, p, "out.tar.gz")) / sizes[(p, "zlib loop")]
        print(f"{p:<12} {med['ours']:>7.3f} {med['zlib loop']:>10.3f} {med['libdeflate loop']:>16.3f} "
              f"{ratios('zlib loop', 2):>26} {ratios('libdeflate loop', 3):>29} "
              + (f"{archive:>20.4f}x" if size else f"{'':>21}"))


print(f"\nmedians of {rounds} rounds, CPU seconds; the writer: libdeflate level {level}, blocks of {block} bytes")
table("whole runs", lambda p, k: got[(p, k)])
table("each program's start and end: a run on one empty file", lambda p, k: got[(p, k + " start")], size=False)
table("the writer alone: each whole run less the same program's start in the same round",
      lambda p, k: [a - b for a, b in zip(got[(p, k)], got[(p, k + " start")])])
PY
measure=(python3 "$work/measure.py" "$work" "${FILES:-100}" "${ROUNDS:-5}")
"${measure[@]}" "$WINE" "$level" "$block" --make-logs
"${measure[@]}" "$WINE" "$level" "$block" "${programs[@]}"
if [ ${#guest_programs[@]} -gt 0 ]; then
  echo "measuring ${guest_programs[*]} in the 32-bit guest: the ratios count there, the times do not" >&2
  VELO_GUEST_FORCE=1 bash scripts/windows/win32-guest.sh --share "$work" -- bash -c \
    '. scripts/windows/wine-env.sh && trap wine_stop EXIT && "${@:1:5}" "$WINE" "${@:6}"' bench \
    "${measure[@]}" "$level" "$block" "${guest_programs[@]}"
fi
