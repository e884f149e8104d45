"""Times csvd.svd on stacks of complex128 matrices beside numpy.linalg.svd, on one thread and
on every core, and prints a Markdown table. The conversion in and out is part of every time:
each call takes the complex128 stack and returns its results, u, s and vh (full U and V) or s
alone.

    python3 bench/stack_bench.py [--repeat N] [--quick]
"""

import argparse
import os
import sys
import time
from pathlib import Path

import numpy as np

import csvd

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "scripts"))
from bench_table import cpu_model  # noqa: E402  (the C++ benchmark's table names the CPU alike)

STACKS = [(100_000, 4, 4), (30_000, 8, 8)]


def best_seconds(calls, repeat):
    """The best time of each call over `repeat` rounds, the calls taking turns in each round so
    that a change in the machine's load falls on all of them alike."""
    times = {name: [] for name in calls}
    for _ in range(repeat):
        for name, call in calls.items():
            start = time.perf_counter()
            call()
            times[name].append(time.perf_counter() - start)
    return {name: min(t) for name, t in times.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=9, help="calls of each kind (best)")
    parser.add_argument("--quick", action="store_true", help="stacks a tenth as large")
    args = parser.parse_args()

    cores = len(os.sched_getaffinity(0))
    rng = np.random.default_rng(2024)
    load = os.getloadavg()[0]
    print(f"{cpu_model()}, {cores} cores available; NumPy {np.__version__}; the best of"
          f" {args.repeat} calls; load average {load:.1f} before the run")
    print()
    print("| stack | results | numpy.linalg.svd (s) | csvd threads=1 (s) | numpy / csvd 1 |"
          f" csvd threads={cores} (s) | speed-up over threads=1 | speed-up / cores |")
    print("|---|---|---|---|---|---|---|---|")
    for count, m, n in STACKS:
        count //= 10 if args.quick else 1
        a = rng.standard_normal((count, m, n)) + 1j * rng.standard_normal((count, m, n))
        for uv in (True, False):
            t = best_seconds({"numpy": lambda: np.linalg.svd(a, compute_uv=uv),
                              "one": lambda: csvd.svd(a, compute_uv=uv, threads=1),
                              "every": lambda: csvd.svd(a, compute_uv=uv, threads=cores)},
                             args.repeat)
            ref, one, every = t["numpy"], t["one"], t["every"]
            print(f"| {count:,} x {m}x{n} | {'u, s, vh' if uv else 's'} | {ref:.3f} | {one:.3f} |"
                  f" {ref / one:.2f} | {every:.4f} | {one / every:.1f} |"
                  f" {one / every / cores:.2f} |")
    print()
    print(f"Load average {os.getloadavg()[0]:.1f} after the run.")

if __name__ == "__main__":
    main()
