#!/usr/bin/env python3
"""Start-up cost of the plugin: the wall time of `velo-dray-plugin Version` (start the
process, print the version report, exit), against /bin/true in the same run.

Runs the two commands interleaved, many times each, and prints for each the median,
10th and 90th percentile of the wall time and the median CPU time (user + system, from
the child's resource usage), and the differences of the medians: what the plugin's own
start-up adds to a bare process start. On a busy machine the wall time mostly measures
waiting for a processor; the CPU time stays meaningful.

  python3 bench/startup_bench.py [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
BINARY = REPO / "build" / "velo-dray-plugin"


def once(argv):
    """Wall time and CPU time of one run, in milliseconds."""
    start = time.perf_counter_ns()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = (time.perf_counter_ns() - start) / 1e6
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise SystemExit(f"{argv} exited with {proc.returncode}")
    return wall, (usage.ru_utime + usage.ru_stime) * 1e3


def summary(samples):
    q = statistics.quantiles(samples, n=10)
    return statistics.median(samples), q[0], q[-1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=500)
    args = parser.parse_args()
    commands = {"velo-dray-plugin Version": [str(BINARY), "Version"], "/bin/true": ["/bin/true"]}
    wall = {name: [] for name in commands}
    cpu = {name: [] for name in commands}
    for argv in commands.values():  # warm the page cache
        once(argv)
    for _ in range(args.runs):
        for name, argv in commands.items():
            w, c = once(argv)
            wall[name].append(w)
            cpu[name].append(c)
    for name in commands:
        median, p10, p90 = summary(wall[name])
        print(f"{name:26s} wall median {median:7.3f} ms  p10 {p10:7.3f}  p90 {p90:7.3f}"
              f"   cpu median {statistics.median(cpu[name]):6.3f} ms")
    plugin, true = "velo-dray-plugin Version", "/bin/true"
    print(f"added by the plugin over {args.runs} runs each: wall "
          f"{statistics.median(wall[plugin]) - statistics.median(wall[true]):.3f} ms (medians), "
          f"p10 {summary(wall[plugin])[1] - summary(wall[true])[1]:.3f} ms, cpu "
          f"{statistics.median(cpu[plugin]) - statistics.median(cpu[true]):.3f} ms (medians)")


if __name__ == "__main__":
    main()
