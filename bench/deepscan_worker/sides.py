#!/usr/bin/env python3
"""The Disk Deep Scan of one image by this tree's bench build and by an older
build, and `cat` of the same image, in one run: each run times the three as
whole processes, pinned to the same processors, in an order that turns
round from run to run (after one warm-up run of each, which also brings the
image into the page cache); the warm-up prints the tree each build carves.

  bench/deepscan_worker/sides.py --before DIR [--build DIR] [--runs N] [--cpus 6,7] [IMAGE]

IMAGE is build/bench-data/deepscan-corpus.img unless given (bench/table.py
makes it); DIR is a bench build tree (bench/before-tree.sh REVISION
bench_deepscan_worker prints one). Prints each side's median wall and
processor time and the medians of the run-by-run ratios: cat's time over
each build's (above 1 the scan is faster than cat), and the older build's
over this one's (above 1 this one is faster).
"""
import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent


def timed(cmd, cpus):
    """Wall and processor (user + system) seconds of one whole process, and its output."""
    start = time.monotonic()
    proc = subprocess.Popen(["taskset", "-c", cpus, *map(str, cmd)], stdout=subprocess.PIPE)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    if status != 0:
        sys.exit(f"failed: {cmd}")
    return wall, usage.ru_utime + usage.ru_stime, out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--before", type=Path, required=True)
    parser.add_argument("--build", type=Path, default=ROOT / "build" / "bench")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--cpus", default="6,7")
    parser.add_argument("image", nargs="?", type=Path, default=ROOT / "build" / "bench-data" / "deepscan-corpus.img")
    args = parser.parse_args()
    worker = "bench/deepscan_worker/bench_deepscan_worker"
    sides = {"this": [args.build.resolve() / worker, args.image], "before": [args.before.resolve() / worker, args.image],
             "cat": ["sh", "-c", f"cat '{args.image}' > /dev/null"]}
    with open("/proc/loadavg") as f:
        print(f"{args.image.name}, {args.runs} runs on processors {args.cpus}, load {f.read().split()[0]} at the start")
    trees = {name: timed(cmd, args.cpus)[2].strip().splitlines()[-1] for name, cmd in sides.items() if name != "cat"}
    for name, tree in trees.items():
        print(f"{name}: {tree.decode()}")
    names = list(sides)
    times = {name: [] for name in names}
    for run in range(args.runs):
        order = names[run % 3:] + names[:run % 3]
        if run % 2:
            order.reverse()
        for name in order:
            wall, cpu, _ = timed(sides[name], args.cpus)
            times[name].append((wall, cpu))
    for name in names:
        walls = [w for w, _ in times[name]]
        print(f"{name}: median {statistics.median(walls):.3f} s wall ({min(walls):.3f}-{max(walls):.3f}),"
              f" {statistics.median(c for _, c in times[name]):.3f} s processor")

    def ratio(top, bottom, index):
        values = [t[index] / b[index] for t, b in zip(times[top], times[bottom])]
        return f"{statistics.median(values):.2f}x ({min(values):.2f}-{max(values):.2f})"

    for top, bottom in (("cat", "this"), ("cat", "before"), ("before", "this")):
        print(f"{top} / {bottom}: {ratio(top, bottom, 0)} by wall time, {ratio(top, bottom, 1)} by processor time")
    with open("/proc/loadavg") as f:
        print(f"load {f.read().split()[0]} at the end")


if __name__ == "__main__":
    main()
