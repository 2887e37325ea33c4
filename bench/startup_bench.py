#!/usr/bin/env python3
"""Start-up cost of the plugin: the wall time of `velo-dray-plugin Version` (start the
process, print the version report, exit), against /bin/true in the same run.

Runs the two commands interleaved, many times each, and prints the median, the 10th
and 90th percentiles, and the difference of the medians, which is what the plugin's
own start-up adds to a bare process start.

  python3 bench/startup_bench.py [--runs N]
"""

import argparse
import statistics
import subprocess
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
BINARY = REPO / "build" / "velo-dray-plugin"


def once(argv):
    start = time.perf_counter_ns()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter_ns() - start) / 1e6


def summary(samples):
    q = statistics.quantiles(samples, n=10)
    return statistics.median(samples), q[0], q[-1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=500)
    args = parser.parse_args()
    commands = {"velo-dray-plugin Version": [str(BINARY), "Version"], "/bin/true": ["/bin/true"]}
    samples = {name: [] for name in commands}
    for argv in commands.values():  # warm the page cache
        once(argv)
    for _ in range(args.runs):
        for name, argv in commands.items():
            samples[name].append(once(argv))
    for name, values in samples.items():
        median, p10, p90 = summary(values)
        print(f"{name:28s} median {median:7.3f} ms   p10 {p10:7.3f} ms   p90 {p90:7.3f} ms")
    plugin = statistics.median(samples["velo-dray-plugin Version"])
    true = statistics.median(samples["/bin/true"])
    print(f"start-up added by the plugin (difference of medians): {plugin - true:.3f} ms "
          f"over {args.runs} runs each")


if __name__ == "__main__":
    main()
