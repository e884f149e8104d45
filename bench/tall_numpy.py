"""Times numpy.linalg.svd on tall matrices and a wide one, as a user calls it, and csvd.svd beside
it where the installed module takes the shape; prints a JSON object to stdout.

    python3 bench/tall_numpy.py [--repeat N] [--quick] [--shapes 1000x3,...]

numpy.linalg.svd(a, full_matrices=False) and numpy.linalg.svd(a, compute_uv=False), on complex128
("complex", parts uniform in [-1, 1)) and float64 ("real") arrays, C-ordered as NumPy makes them.
A real matrix goes to NumPy as float64 (its real LAPACK driver) and to csvd as complex128 with zero
imaginary parts (the module has no real path). The calls take turns, `repeat` rounds; the median
and the best time of each are reported, in microseconds per call. Which BLAS and LAPACK NumPy
loaded, with its thread count and kernel, comes from threadpoolctl where it is installed, else
from the libraries mapped into this process. Set OPENBLAS_NUM_THREADS=1 (and pin the process) for
one thread.
"""

import argparse
import json
import os
import statistics
import sys
import time

import numpy as np

SHAPES = [(1000, 3), (100_000, 3), (100_000, 8), (1_000_000, 3), (3, 100_000)]


def blas_info():
    """What NumPy computes with: threadpoolctl's view, and the BLAS/LAPACK files mapped here."""
    info = {}
    try:
        from threadpoolctl import threadpool_info

        info["threadpoolctl"] = [
            {k: d.get(k) for k in ("internal_api", "version", "num_threads", "architecture", "filepath")}
            for d in threadpool_info()
        ]
    except ImportError:
        info["threadpoolctl"] = None
    with open("/proc/self/maps") as f:
        maps = {line.split()[-1] for line in f if "blas" in line or "lapack" in line}
    info["mapped"] = sorted(p for p in maps if p.startswith("/"))
    info["OPENBLAS_NUM_THREADS"] = os.environ.get("OPENBLAS_NUM_THREADS")
    info["OPENBLAS_CORETYPE"] = os.environ.get("OPENBLAS_CORETYPE")
    return info


def matrices(m, n, real, count):
    rng = np.random.default_rng(0x7A11 + m * 16 + n)
    out = []
    for _ in range(count):
        re = rng.uniform(-1, 1, (m, n))
        out.append(re if real else re + 1j * rng.uniform(-1, 1, (m, n)))
    return out


def calls_for(m, n, real, csvd):
    """name -> (function of a matrix, the matrices it takes)."""
    pool = matrices(m, n, real, 2)
    as_complex = [a.astype(np.complex128) for a in pool] if real else pool
    calls = {
        "numpy/thin": (lambda a: np.linalg.svd(a, full_matrices=False), pool),
        "numpy/values": (lambda a: np.linalg.svd(a, compute_uv=False), pool),
    }
    if csvd is not None:
        try:
            csvd.svd(as_complex[0], full_matrices=False, threads=1)
        except (ValueError, TypeError) as e:
            calls["csvd.svd/refused"] = (None, str(e))
        else:
            calls["csvd.svd/thin"] = (
                lambda a: csvd.svd(a, full_matrices=False, threads=1), as_complex)
            calls["csvd.svd/values"] = (
                lambda a: csvd.svd(a, compute_uv=False, threads=1), as_complex)
    return calls


def time_calls(calls, repeat, budget):
    """Median and best microseconds per call, the calls taking turns each round; a call shorter
    than `budget` seconds is run several times per round and its time divided."""
    inner = {}
    for name, (fn, pool) in calls.items():
        if fn is None:
            continue
        start = time.perf_counter()
        fn(pool[0])
        took = time.perf_counter() - start
        inner[name] = max(1, int(budget / max(took, 1e-9)))
    times = {name: [] for name in inner}
    for r in range(repeat):
        for name in inner:
            fn, pool = calls[name]
            a = pool[r % len(pool)]
            start = time.perf_counter()
            for _ in range(inner[name]):
                fn(a)
            times[name].append((time.perf_counter() - start) / inner[name] * 1e6)
    return {name: {"median_us": statistics.median(t), "best_us": min(t), "runs": len(t),
                   "calls_per_run": inner[name]} for name, t in times.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--quick", action="store_true", help="3 rounds")
    parser.add_argument("--shapes", help="comma-separated MxN, e.g. 1000x3,3x100000")
    parser.add_argument("--no-csvd", action="store_true", help="time NumPy alone")
    args = parser.parse_args()
    repeat = 3 if args.quick else args.repeat
    shapes = SHAPES
    if args.shapes:
        shapes = [tuple(int(x) for x in s.split("x")) for s in args.shapes.split(",")]
    csvd = None
    if not args.no_csvd:
        try:
            import csvd as module

            csvd = module
        except ImportError:
            pass
    result = {"numpy": np.__version__, "python": sys.version.split()[0],
              "csvd": getattr(csvd, "__file__", None), "load_before": os.getloadavg()[0],
              "times": {}}
    for m, n in shapes:
        for real in (False, True):
            calls = calls_for(m, n, real, csvd)
            key = f"{'real' if real else 'complex'}/{m}x{n}"
            result["times"][key] = time_calls(calls, repeat, budget=0.02)
            if "csvd.svd/refused" in calls:
                result["times"][key]["csvd.svd/refused"] = calls["csvd.svd/refused"][1]
    result["blas"] = blas_info()  # after the calls: NumPy loads its LAPACK on first use
    result["load_after"] = os.getloadavg()[0]
    json.dump(result, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
