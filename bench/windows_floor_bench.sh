#!/usr/bin/env bash
# The Windows program's work on many small files against the least the system calls can
# do the same work with, under the same wine. FILES (default 20000) files of SIZE
# (default 240) bytes in one folder of an install tree; three runs alternate for ROUNDS
# rounds (default 5), each round in another order:
#   - the plugin's task up to the upload ("logs/*.log" resolved under the install tree,
#     then the tar.gz), as bench/small_files_bench.sh runs it: the task names a closed
#     local port, so it ends right after the archive with a refused connection;
#   - the plugin's archive writer alone on the same files (archive_bench_main.exe beside
#     the program, given the list the task would resolve; it has no source check, so it
#     does not ask for the final paths);
#   - bench/floor/files_floor.c --deflate: one listing of the folder, then per file one
#     open, two GetFileInformationByHandleEx, one GetFinalPathNameByHandleW, reads to the
#     end and one close, the whole written as a tar.gz through zlib at level 6; built
#     with the program's own mingw-w64 toolchain and static zlib.
# One unmeasured run of each comes first, and the floor's archive must hold the same
# entries (names, sizes, modes, times, bytes) as the writer's. Prints each round, the median wall seconds (and the CPU seconds of the wine process;
# the wineserver's are not in them) of each run and the ratios ours/floor. Then, unless
# RELAY=0, it counts the calls per file under WINEDEBUG=+relay (CreateFileW,
# GetFinalPathNameByHandleW, NtQueryVolumeInformationFile and their kin, by whatever
# module calls them): each run on 1 and on 101 files, the difference divided by 100.
#
# The program is VELO_PLUGIN (default build-win32/velo-dray-plugin.exe, the shipped i686
# program); the loader follows its PE type (scripts/windows/wine-run). Where the 32-bit loader
# cannot start, the x86_64 build-win64/velo-dray-plugin.exe stands in, and the script
# says so; with VELO_BENCH_GUEST=1 the i686 program is measured in the 32-bit guest
# instead (scripts/windows/win32-guest.sh, even where this kernel runs 32-bit code), where both
# runs are emulated: there the ratios
# ours/floor are the figures that count, never the times. Builds nothing but
# archive_bench_main beside the program (build the programs with
# scripts/build-windows.sh). Run it on an otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${VELO_PLUGIN:-build-win32/velo-dray-plugin.exe}
. scripts/windows/wine-env.sh
work=$(mktemp -d /tmp/windows-floor.XXXXXX)
trap 'wine_stop; rm -rf "$work"' EXIT
if [ ! -f "$exe" ]; then
  echo "$exe not found: build it with bash scripts/build-windows.sh" >&2
  exit 1
fi
in_guest=false
if [ "$("$WINE" --machine "$exe")" = i686 ] && [ "${VELO_BENCH_GUEST:-0}" = 1 ]; then
  in_guest=true
elif [ "$("$WINE" --machine "$exe")" = i686 ] && ! $WINE32_RUNS; then
  echo "note: the 32-bit wine loader cannot start on this machine (its kernel refuses i386 code);" \
       "measuring the x86_64 build-win64/velo-dray-plugin.exe under wine64 instead" >&2
  exe=build-win64/velo-dray-plugin.exe
  [ -f "$exe" ] || { echo "$exe not found: build it with bash scripts/build-windows.sh" >&2; exit 1; }
fi
case "$("$WINE" --machine "$exe")" in
  x86_64) cc=x86_64-w64-mingw32-gcc ;;
  *) cc=i686-w64-mingw32-gcc ;;
esac
dir=$(dirname "$exe")
cmake --build "$dir" --target archive_bench_main >/dev/null
"$cc" -O2 -municode -static bench/floor/files_floor.c -lz -o "$work/files_floor.exe"
echo "program: $exe ($("$WINE" --machine "$exe")) under $WINE; floor built with $cc" >&2

measure=(python3 "$work/measure.py" "$work" "$(realpath "$exe")" "$(realpath "$dir")/archive_bench_main.exe")
sizes=("${FILES:-20000}" "${SIZE:-240}" "${ROUNDS:-5}" "${RELAY:-1}")
cat >"$work/measure.py" <<'PY'
import base64, collections, json, os, re, resource, statistics, subprocess, sys, tarfile, time

work, plugin, writer, wine = sys.argv[1:5]
count, size, rounds, relay = (int(a) for a in sys.argv[5:9])
floor = os.path.join(work, "files_floor.exe")


def win(path):
    """A host path as the programs see it under wine."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def make_tree(top, files):
    """An install tree with `files` logs and the plugin's folder; returns its parts."""
    root = os.path.join(top, "Orvandelium")
    logs = os.path.join(root, "logs")
    plugin_dir = os.path.join(root, "plugins", "upload")
    os.makedirs(logs)
    os.makedirs(plugin_dir)
    names = []
    for i in range(files):
        name = os.path.join(logs, f"agent-{i:06d}.log")
        with open(name, "wb") as f:
            f.write((f"{i:06d} 2026/12/17 10:00:00 INFO upload task step " * 8)[:size - 1].encode() + b"\n")
        names.append(name)
    config = os.path.join(plugin_dir, "cfg.json")
    with open(config, "w") as f:
        json.dump({"pluginPath": {"commandUpload": "/ftp/upload"}, "logLevel": "INFO",
                   "maxLogFileSizeInMB": 10, "oldLogFileToKeep": 1}, f)
    listing = os.path.join(top, "files.txt")
    with open(listing, "w") as f:
        f.write("".join(win(n) + "\n" for n in names))
    archive = os.path.join(top, "ours.tar.gz")
    floor_archive = os.path.join(top, "floor.tar.gz")
    return {
        "task": ([wine, plugin, win(config)], plugin_dir),
        "writer": ([wine, writer, win(archive), "@" + win(listing)], top),
        "floor": ([wine, floor, "--deflate", win(floor_archive), win(logs)], top),
        "archives": (archive, floor_archive),
    }


task = {"requestID": "bench", "fileServerURL": "https://127.0.0.1:1/upload", "protocol": "HTTPS",
        "srcPath": ["logs/*.log"], "destPath": "/bench"}
request = ("POST /ftp/upload HTTP/1.1\r\nHost: localhost\r\nX-Request-Id: bench\r\n"
           f"Torvane-Plugin-Task-Input: {base64.b64encode(json.dumps(task).encode()).decode()}\r\n"
           "Content-Length: 0\r\n\r\n").encode()


def run(name, runs, env=None, stderr=subprocess.DEVNULL):
    """One run: (wall seconds, CPU seconds of the process and its children)."""
    cmd, cwd = runs[name]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    proc = subprocess.run(cmd, cwd=cwd, input=request if name == "task" else b"", stdout=subprocess.PIPE,
                          stderr=stderr, env=env)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if name == "task" and b"127.0.0.1:1" not in proc.stdout:
        sys.exit(f"the plugin did not reach the upload: {proc.stdout[:300]!r}")
    if name != "task" and proc.returncode != 0:
        sys.exit(f"{name} failed ({proc.returncode}): {proc.stdout[:300]!r}")
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def entries(path):
    with tarfile.open(path) as t:
        return sorted((m.name, m.size, m.mode, m.mtime, m.type, t.extractfile(m).read()) for m in t)


print(f"generating {count} files of {size} bytes in {work}", file=sys.stderr, flush=True)
runs = make_tree(os.path.join(work, "main"), count)
# Unmeasured first runs: the wine prefix, the page cache, and a check that the floor
# archives the same entries as the plugin's writer.
for name in ("task", "writer", "floor"):
    run(name, runs)
ours_archive, floor_archive = runs["archives"]
if entries(ours_archive) != entries(floor_archive):
    sys.exit("the floor's archive does not hold the same entries as the plugin's")

names = ("task", "writer", "floor")
labels = {"task": "plugin task", "writer": "plugin writer", "floor": "floor"}
wall = {n: [] for n in names}
cpu = {n: [] for n in names}
for r in range(rounds):
    order = names[r % 3:] + names[:r % 3]
    for name in order:
        w, c = run(name, runs)
        wall[name].append(w)
        cpu[name].append(c)
    print(f"round {r + 1}: " + ", ".join(f"{labels[n]} {wall[n][-1]:.2f} s (cpu {cpu[n][-1]:.2f})" for n in names),
          flush=True)
med = {n: statistics.median(wall[n]) for n in names}
med_cpu = {n: statistics.median(cpu[n]) for n in names}
print(f"{count} files of {size} bytes, medians of {rounds} rounds (wall s / cpu s of the wine process):")
for n in names:
    print(f"  {labels[n]:14s} {med[n]:7.2f} / {med_cpu[n]:6.2f}")
print(f"ratio ours/floor (wall): task {med['task'] / med['floor']:.2f}x, writer {med['writer'] / med['floor']:.2f}x; "
      f"(cpu): task {med_cpu['task'] / med_cpu['floor']:.2f}x, writer {med_cpu['writer'] / med_cpu['floor']:.2f}x")

if relay:
    calls = ("CreateFileW", "GetFileType", "GetFileInformationByHandle", "GetFileInformationByHandleEx",
             "GetFinalPathNameByHandleW", "NtCreateFile", "NtOpenFile", "NtQueryVolumeInformationFile",
             "NtQueryInformationFile", "ReadFile")
    line = re.compile(rb"Call [\w-]+\.(\w+)\(")
    env = dict(os.environ, WINEDEBUG="+relay")

    def counted(name, runs):
        """How often the run calls each of `calls`, by any module, as +relay logs it."""
        cmd, cwd = runs[name]
        got = collections.Counter()
        proc = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env)
        proc.stdin.write(request if name == "task" else b"")
        proc.stdin.close()
        for text in proc.stderr:
            m = line.search(text)
            if m:
                got[m.group(1).decode()] += 1
        out = proc.stdout.read()
        proc.wait()
        if name == "task" and b"127.0.0.1:1" not in out:
            sys.exit(f"the plugin did not reach the upload: {out[:300]!r}")
        if name != "task" and proc.returncode != 0:
            sys.exit(f"{name} failed under +relay ({proc.returncode})")
        return got

    one, more = make_tree(os.path.join(work, "relay-1"), 1), make_tree(os.path.join(work, "relay-101"), 101)
    print("calls per file under WINEDEBUG=+relay (runs on 101 and on 1 file, difference / 100):")
    print("  " + " " * 14 + "".join(f"{c:>15s}" for c in ("CreateFileW", "GetFileType", "GetFileInfo", "GetFileInfoEx",
                                                            "GetFinalPath", "NtCreateFile", "NtOpenFile",
                                                            "NtQueryVolInfo", "NtQueryInfo", "ReadFile")))
    for n in names:
        a, b = counted(n, one), counted(n, more)
        print(f"  {labels[n]:14s}" + "".join(f"{(b[c] - a[c]) / 100:15.2f}" for c in calls), flush=True)
PY
if $in_guest; then
  echo "measuring in the 32-bit guest: the ratios ours/floor count there, the times do not" >&2
  VELO_GUEST_FORCE=1 bash scripts/windows/win32-guest.sh --share "$work" -- bash -c \
    '. scripts/windows/wine-env.sh && trap wine_stop EXIT && "${@:1:5}" "$WINE" "${@:6}"' bench "${measure[@]}" "${sizes[@]}"
else
  "${measure[@]}" "$WINE" "${sizes[@]}"
fi
