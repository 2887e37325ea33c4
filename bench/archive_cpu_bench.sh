#!/usr/bin/env bash
# Where the Windows program's archive CPU goes: the user + system CPU seconds of four
# runs on the same ~97 MiB of generated logs (FILES files, default 100), alternating for
# ROUNDS rounds (default 5):
#   - the plugin's writer, Linux build (archive_bench);
#   - the plugin's writer, Windows build under wine (archive_bench_main.exe beside
#     VELO_PLUGIN, default build-win64/velo-dray-plugin.exe);
#   - bench/deflate_floor.c built for Linux against the system's zlib;
#   - the same C program built with the Windows program's mingw-w64 toolchain against
#     its static zlib, under the same wine.
# Prints the medians and two ratios: Windows/Linux for the plugin and for the bare
# program. Where the two ratios match, the difference is the zlib build and wine, not
# the plugin's own code. Run it on an otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${VELO_PLUGIN:-build-win64/velo-dray-plugin.exe}
dir=$(dirname "$exe")
case "$(file -b "$exe")" in
  *x86-64*) cc=x86_64-w64-mingw32-gcc ;;
  *) cc=i686-w64-mingw32-gcc ;;
esac
work=$(mktemp -d /tmp/archive-cpu.XXXXXX)
bash scripts/build.sh >/dev/null
cmake --build "$dir" --target archive_bench_main >/dev/null
. scripts/windows/wine-env.sh
trap 'wine_stop; rm -rf "$work"' EXIT
cmake --build build --target archive_bench_main >/dev/null
cp build/archive_bench_main "$work/archive_bench"
gcc -O2 bench/deflate_floor.c -lz -o "$work/deflate_floor"
"$cc" -O2 bench/deflate_floor.c -static -lz -o "$work/deflate_floor.exe"

python3 - "$work" "$exe" "$dir" "${FILES:-100}" "${ROUNDS:-5}" "$WINE" <<'PY'
import os, random, resource, statistics, subprocess, sys
work, exe, build, count, rounds, wine = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
data = os.path.join(work, "logs")
os.makedirs(data)
rnd = random.Random(1)
words = ("upload request task file server archive chunk retry connected closed timeout agent plugin "
         "config status ok failed path entry setup folder").split()
per = (97 << 20) // count
for i in range(count):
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
files = sorted(os.path.join(data, f) for f in os.listdir(data))
archive = os.path.join(work, "out.tar.gz")
runs = {
    "plugin, Linux": [os.path.join(work, "archive_bench"), archive, *files],
    "plugin, Windows": [wine, os.path.abspath(os.path.join(build, "archive_bench_main.exe")), archive, *files],
    "bare deflate, Linux": [os.path.join(work, "deflate_floor"), *files],
    "bare deflate, Windows": [wine, os.path.join(work, "deflate_floor.exe"), *files],
}


def cpu(cmd):
    """User + system CPU seconds of the command and everything it started."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


got = {name: [] for name in runs}
for r in range(rounds):
    for name, cmd in runs.items():
        got[name].append(cpu(cmd))
    print(f"round {r + 1}: " + ", ".join(f"{name} {got[name][-1]:.2f} s" for name in runs), flush=True)
med = {name: statistics.median(v) for name, v in got.items()}
for name in runs:
    print(f"{name}: {med[name]:.2f} s CPU (median of {rounds})")
print(f"plugin: Windows/Linux {med['plugin, Windows'] / med['plugin, Linux']:.2f}x; "
      f"bare deflate: Windows/Linux {med['bare deflate, Windows'] / med['bare deflate, Linux']:.2f}x")
PY
