#!/usr/bin/env python3
"""Upload benchmark: peak memory and wall time of the uploader sending a 1 GiB archive
to the local HTTPS file server, against curl posting the same file as multipart form
data to the same server in the same run.

Run as root (the test CA is trusted for the run and removed afterwards):
    python3 bench/upload_bench.py [--size-mib 1024] [--rounds 3]

With VELO_PLUGIN naming a Windows program (as for the end-to-end suite), the uploader is
the upload_bench.exe built beside it, run through the wine loader of its PE type
(scripts/windows/wine-run, the default of WINE), e.g. for the shipped i686 program
    bash -c '. scripts/windows/wine-env.sh; trap wine_stop EXIT; export WINE
             VELO_PLUGIN=build-win32/velo-dray-plugin.exe python3 bench/upload_bench.py'
Its peak memory is then the wine process's (loader, system DLLs and program together).

With --floor and a Windows program, bench/floor/winhttp_post.c (the least WinHTTP
multipart POST of one file, same form field and 512 KiB writes as the plugin's client)
is built with the program's mingw-w64 toolchain and posts the same archive to the same
server under the same wine, alternating with the uploader; it prints the medians, the
ratio plugin/floor and both peaks. An i686 program gives way, with a note, to the x86_64
build-win64/velo-dray-plugin.exe where the 32-bit wine loader cannot start.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
from harness import BINARY, FILE_SERVER_HOST, WINDOWS, WINE, command, program_path, sibling_program  # noqa: E402
from testca import TestCA, remove_stale  # noqa: E402

BENCH = sibling_program("upload_bench")


GNU_TIME = "/usr/bin/time"


def pe_machine(program):
    """i686 or x86_64, as scripts/windows/wine-run reads the program's PE header."""
    return subprocess.run([WINE, "--machine", str(program)], check=True, capture_output=True,
                          text=True).stdout.strip()


def wine32_runs():
    """Whether this machine can start the 32-bit wine loader, as the harness asks it."""
    probe = os.path.join(REPO, "scripts", "windows", "probe.sh")
    return subprocess.run(["bash", "-c", '. "$1" && wine32_runs', "probe", probe],
                          stdin=subprocess.DEVNULL, capture_output=True).returncode == 0


def run(cmd):
    """Runs one child; returns (wall seconds, peak RSS in KiB, stdout). A forked child
    starts with its parent's pages counted, so the peak is taken by GNU time, whose own
    child starts small; without it, by wait4 (which then includes this driver's size)."""
    timed = os.path.exists(GNU_TIME)
    start = time.perf_counter()
    proc = subprocess.Popen([GNU_TIME, "-f", "peak-kib %M", *cmd] if timed else cmd,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    out = proc.stdout.read().decode()
    err = proc.stderr.read().decode()
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise SystemExit(f"{cmd[0]} failed ({proc.returncode}): {err[-2000:]}")
    peak = usage.ru_maxrss
    if timed:
        peak = int(re.findall(r"^peak-kib (\d+)$", err, re.M)[-1])
    return wall, peak, out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size-mib", type=int, default=1024)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--floor", action="store_true",
                    help="with a Windows program: also time bench/floor/winhttp_post.c on the same archive")
    args = ap.parse_args()
    if args.floor and not WINDOWS:
        ap.error("--floor needs VELO_PLUGIN naming a Windows program (.exe)")

    program, bench, machine = BINARY, BENCH, None
    if args.floor:
        machine = pe_machine(program)
        if machine == "i686" and not wine32_runs():
            program = Path(REPO) / "build-win64" / "velo-dray-plugin.exe"
            bench = program.parent / "upload_bench.exe"
            machine = "x86_64"
            print(f"note: the 32-bit wine loader cannot start on this machine (its kernel refuses i386 code); "
                  f"measuring the x86_64 uploader {bench} under wine64 instead", file=sys.stderr)
    subprocess.run(["cmake", "--build", str(program.parent), "--target", "upload_bench"],
                   check=True, stdout=subprocess.DEVNULL)
    work = tempfile.mkdtemp(prefix="velo-dray-bench-")
    # The work folder goes whatever happens: a failed round leaves no archive behind.
    try:
        floor = None
        if args.floor:
            floor = os.path.join(work, "winhttp_post.exe")
            subprocess.run([f"{machine}-w64-mingw32-gcc", "-O2", "-municode", "-static",
                            os.path.join(REPO, "bench", "floor", "winhttp_post.c"), "-lwinhttp", "-lbcrypt",
                            "-o", floor], check=True)
            # The wine prefix is made on its first use; that first start is not timed.
            subprocess.run(command(floor), stdin=subprocess.DEVNULL, capture_output=True)
        source = os.path.join(work, "AgentFile.tar.gz")
        with open(source, "wb") as f:
            for _ in range(args.size_mib):
                f.write(os.urandom(1 << 20))
        size = os.path.getsize(source)

        remove_stale()
        store = os.path.join(work, "store")
        os.makedirs(store)
        port_file = os.path.join(work, "port")
        with TestCA() as ca:
            ca.trust()
            server = subprocess.Popen([sys.executable, os.path.join(REPO, "tests", "e2e", "fileserver.py"),
                                       "--cert", ca.cert, "--key", ca.key, "--store", store,
                                       "--port-file", port_file], stdout=subprocess.PIPE, text=True)
            try:
                print(server.stdout.readline().strip())
                with open(port_file) as f:
                    url = f"https://{FILE_SERVER_HOST}:{f.read()}/upload"
                results = {"plugin": [], "curl": []}
                link = os.path.join(work, "temp-AgentFile.tar.gz")
                commands = {
                    "plugin": command(bench, program_path(link), url),
                    "curl": ["curl", "-sS", "--fail", "--http1.1", "--noproxy", "*",
                             "-H", "Expect:", "-F", f"uploadfile=@{source}", url],
                }
                if floor:
                    results["floor"] = []
                    commands["floor"] = command(floor, url, program_path(source))
                for round_no in range(args.rounds):
                    os.link(source, link)  # the uploader deletes what it sends
                    # Alternate who goes first so that neither always meets a warmer server.
                    order = list(commands)[round_no % len(commands):] + list(commands)[:round_no % len(commands)]
                    for name in order:
                        results[name].append(run(commands[name]))
                    for _ in range(len(commands)):
                        line = server.stdout.readline().strip()
                        stored = re.fullmatch(r"stored \d+ bytes as (.+)", line)
                        if not stored or os.path.getsize(stored.group(1)) != size:
                            raise SystemExit(f"file server: {line}")
                        shutil.rmtree(os.path.dirname(stored.group(1)))
            finally:
                server.terminate()
                server.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"archive: {size} bytes ({args.size_mib} MiB), {args.rounds} rounds, server on 127.0.0.1 (TLS)"
          + (f", uploader {bench} under {command(bench)[0]}" if WINDOWS else "")
          + (f", floor {os.path.basename(floor)} ({machine})" if floor else ""))
    for name, runs in results.items():
        walls = sorted(r[0] for r in runs)
        print(f"{name:7s} wall s: " + " ".join(f"{w:.2f}" for w in walls)
              + f"  median {walls[len(walls) // 2]:.2f}  peak RSS {max(r[1] for r in runs) / 1024:.1f} MiB")
    if WINDOWS:
        # wine opens files in its server, so the program's own /proc/self is the wineserver's.
        print("uploader's peak: the wine process's peak RSS above (loader and system DLLs included)")
    else:
        marks = [r[2].split()[-2] for r in results["plugin"] if "VmHWM:" in r[2]]
        print("uploader's own high-water mark (VmHWM, kB): " + (" ".join(marks) or "not reported"))
    median = lambda runs: sorted(r[0] for r in runs)[len(runs) // 2]
    print(f"wall time ratio plugin/curl (medians): {median(results['plugin']) / median(results['curl']):.3f}")
    if floor:
        peak = lambda runs: max(r[1] for r in runs) / 1024
        print(f"wall time ratio plugin/floor (medians): {median(results['plugin']) / median(results['floor']):.3f}; "
              f"peak RSS of the wine process: plugin {peak(results['plugin']):.1f} MiB, "
              f"floor {peak(results['floor']):.1f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
