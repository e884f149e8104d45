"""Where the Python module's time goes on its two benchmark stacks, (100,000, 4, 4) and
(30,000, 8, 8) complex128: csvd.svd on all cores beside one thread on each core in turn (the
cores of a virtual machine run at different speeds, so one unpinned thread is no reference), and
the cost of the result arrays' pages: numpy.zeros and numpy.empty of the result's shape and
dtype, first written on one thread. Prints Markdown.

    venv/bin/python bench/stack_scaling.py [--rounds N]
"""

import argparse
import os
import time

import numpy as np

import csvd

STACKS = [(100_000, 4, 4), (30_000, 8, 8)]


def seconds(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3, help="rounds (the best of each is kept)")
    args = parser.parse_args()
    cores = sorted(os.sched_getaffinity(0))
    rng = np.random.default_rng(2024)
    print(f"{len(cores)} cores; NumPy {np.__version__}; the best of {args.rounds} rounds;"
          f" load average {os.getloadavg()[0]:.1f} before the run")
    print()
    print(f"| stack | results | threads={len(cores)} (ms) | one core, mean (ms) |"
          " speed-up | per core | fastest core / mean | slowest core / mean |")
    print("|---|---|---|---|---|---|---|---|")
    for count, m, n in STACKS:
        a = rng.standard_normal((count, m, n)) + 1j * rng.standard_normal((count, m, n))
        share = a[: count // len(cores)]
        for uv in (True, False):
            every, per_core = float("inf"), [float("inf")] * len(cores)
            for _ in range(args.rounds):
                every = min(every, seconds(lambda: csvd.svd(a, compute_uv=uv, threads=len(cores))))
                for i, c in enumerate(cores):
                    os.sched_setaffinity(0, {c})
                    t = seconds(lambda: csvd.svd(share, compute_uv=uv, threads=1))
                    per_core[i] = min(per_core[i], t * count / len(share))
                os.sched_setaffinity(0, cores)
            mean = len(cores) / sum(1 / t for t in per_core)
            print(f"| {count:,} x {m}x{n} | {'u, s, vh' if uv else 's'} | {every * 1e3:.1f} |"
                  f" {mean * 1e3:.0f} | {mean / every:.1f} | {mean / every / len(cores):.2f} |"
                  f" {min(per_core) / mean:.2f} | {max(per_core) / mean:.2f} |")
    print()
    print("The result arrays' pages: allocation and a first write of every element, one thread.")
    print()
    print("| shape | dtype | MB | numpy.zeros (ms) | numpy.empty (ms) |")
    print("|---|---|---|---|---|")
    for count, m, n in STACKS:
        for dtype in (np.clongdouble, np.complex128):
            def fill(make):
                x = make((count, m, m), dtype)
                x.real[...] = 1
            zeros = min(seconds(lambda: fill(np.zeros)) for _ in range(5))
            empty = min(seconds(lambda: fill(np.empty)) for _ in range(5))
            mb = count * m * m * np.dtype(dtype).itemsize / 1e6
            print(f"| ({count:,}, {m}, {m}) | {np.dtype(dtype).name} | {mb:.0f} |"
                  f" {zeros * 1e3:.1f} | {empty * 1e3:.1f} |")
    print()
    print(f"Load average {os.getloadavg()[0]:.1f} after the run.")


if __name__ == "__main__":
    main()
