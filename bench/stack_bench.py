"""Times csvd.svd on stacks of complex128 matrices, and prints two Markdown tables.

One thread, pinned to one core: csvd.svd(a, threads=1) beside a C++ loop of the library's
batched call with threads = 1 on the same stack (csvd_batch_loop, built by
scripts/bench_python.sh, whose path --loop gives), into arrays allocated once and into new
ones for each call, and beside numpy.linalg.svd, on (20000, m, n) stacks at 2x2, 4x4 and 8x8.
Every core: csvd.svd and the C++ loop (into new arrays) on one thread and on every core of the
process, on (100000, 4, 4) and (30000, 8, 8) stacks. Each time of the module covers the whole call, the allocation and
filling of its results (complex128 u and vh, float64 s) included. With full U and V, and with
the singular values alone.

    python3 bench/stack_bench.py [--loop PATH] [--repeat N] [--quick]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import csvd

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "scripts"))
from bench_table import cpu_model  # noqa: E402  (the C++ benchmark's table names the CPU alike)

ONE_THREAD = [(20_000, 2, 2), (20_000, 4, 4), (20_000, 8, 8)]
EVERY_CORE = [(100_000, 4, 4), (30_000, 8, 8)]


def best_seconds(calls, repeat):
    """The best time of each call over `repeat` rounds, the calls taking turns in each round so
    that a change in the machine's load falls on all of them alike. A call that returns a
    number has timed itself (the C++ loop) and that number counts."""
    times = {name: [] for name in calls}
    for _ in range(repeat):
        for name, call in calls.items():
            start = time.perf_counter()
            own = call()
            took = time.perf_counter() - start
            times[name].append(own if isinstance(own, float) else took)
    return {name: min(t) for name, t in times.items()}


def idlest(cores):
    """The core of `cores` that was idle longest over a fifth of a second: the one other work
    on the machine left most alone."""

    def idle():
        times = {}
        for line in Path("/proc/stat").read_text().splitlines():
            name, *fields = line.split()
            if name.startswith("cpu") and name[3:].isdigit():
                times[int(name[3:])] = int(fields[3])
        return times

    before = idle()
    time.sleep(0.2)
    after = idle()
    return max(cores, key=lambda c: after.get(c, 0) - before.get(c, 0))


def blas():
    """The BLAS and LAPACK libraries NumPy has loaded, and OpenBLAS's kernel where it is one."""
    maps = Path("/proc/self/maps").read_text().splitlines()
    libs = sorted({line.split()[-1] for line in maps if "blas" in line or "lapack" in line})
    names = [Path(lib).name for lib in libs]
    for lib in libs:
        if "openblas" in lib:
            import ctypes
            core = ctypes.CDLL(lib).openblas_get_corename
            core.restype = ctypes.c_char_p
            names.append(f"OpenBLAS kernel {core().decode()}")
    return ", ".join(names) or "none found"


def loop_call(loop, a, uv, fresh, path, threads=1):
    """The call that runs the C++ loop on a's matrices (written to path) and returns the best
    time of two batched calls in it on `threads` threads; with fresh, into result arrays
    allocated for each call."""
    count, m, n = a.shape
    np.ascontiguousarray(a, np.complex128).tofile(path)

    def call():
        run = subprocess.run([loop, str(path), str(count), str(m), str(n), str(int(uv)), "2",
                              str(int(fresh)), str(threads)], capture_output=True, text=True,
                             check=True)
        return float(run.stdout)

    return call


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--loop", help="the csvd_batch_loop program (else no C++ column)")
    parser.add_argument("--repeat", type=int, default=7, help="calls of each kind (best)")
    parser.add_argument("--quick", action="store_true", help="stacks a tenth as large")
    args = parser.parse_args()

    cores = len(os.sched_getaffinity(0))
    scratch = tempfile.TemporaryDirectory()
    rng = np.random.default_rng(2024)
    np.linalg.svd(np.eye(2))  # loads LAPACK
    print(f"{cpu_model()}, {cores} cores available; NumPy {np.__version__} on {blas()};"
          f" the best of {args.repeat} calls; load average {os.getloadavg()[0]:.1f} before the run")
    # One thread: the process and the C++ loop it starts pinned to the idlest core, so that all
    # of them run on the same core at its speed (cores differ in load on a shared machine).
    every_core = os.sched_getaffinity(0)
    pinned = idlest(every_core)
    os.sched_setaffinity(0, {pinned})
    print()
    print(f"One thread (pinned to core {pinned}), time per matrix (us):")
    print()
    print("| stack | results | C++, arrays allocated once | C++, new arrays |"
          " csvd.svd, threads=1 | module / C++ new arrays | numpy.linalg.svd | numpy / module |")
    print("|---|---|---|---|---|---|---|---|")
    for count, m, n in ONE_THREAD:
        count //= 10 if args.quick else 1
        a = rng.standard_normal((count, m, n)) + 1j * rng.standard_normal((count, m, n))
        for uv in (True, False):
            calls = {"module": lambda: csvd.svd(a, compute_uv=uv, threads=1),
                     "numpy": lambda: np.linalg.svd(a, compute_uv=uv)}
            if args.loop:
                path = Path(scratch.name) / "a.bin"
                calls["once"] = loop_call(args.loop, a, uv, False, path)
                calls["new"] = loop_call(args.loop, a, uv, True, path)
            t = best_seconds(calls, args.repeat)
            per = {name: seconds / count * 1e6 for name, seconds in t.items()}
            once, new = (f"{per[k]:.3f}" if k in per else "-" for k in ("once", "new"))
            ratio = f"{per['module'] / per['new']:.3f}" if "new" in per else "-"
            print(f"| {count:,} x {m}x{n} | {'u, s, vh' if uv else 's'} | {once} | {new} |"
                  f" {per['module']:.3f} | {ratio} | {per['numpy']:.3f} |"
                  f" {per['numpy'] / per['module']:.2f} |")
    os.sched_setaffinity(0, every_core)
    print()
    print(f"Every core ({cores}), whole calls (s):")
    print()
    print(f"| stack | results | C++ threads=1 (s) | C++ threads={cores} (s) | C++ speed-up |"
          f" csvd threads=1 (s) | csvd threads={cores} (s) | csvd speed-up |"
          " csvd speed-up / cores |")
    print("|---|---|---|---|---|---|---|---|---|")
    for count, m, n in EVERY_CORE:
        count //= 10 if args.quick else 1
        a = rng.standard_normal((count, m, n)) + 1j * rng.standard_normal((count, m, n))
        for uv in (True, False):
            calls = {"one": lambda: csvd.svd(a, compute_uv=uv, threads=1),
                     "every": lambda: csvd.svd(a, compute_uv=uv)}
            if args.loop:
                path = Path(scratch.name) / "a.bin"
                calls["c1"] = loop_call(args.loop, a, uv, True, path)
                calls["cn"] = loop_call(args.loop, a, uv, True, path, cores)
            t = best_seconds(calls, args.repeat)
            one, every = t["one"], t["every"]
            cpp = (f"{t['c1']:.3f} | {t['cn']:.4f} | {t['c1'] / t['cn']:.1f}" if args.loop
                   else "- | - | -")
            print(f"| {count:,} x {m}x{n} | {'u, s, vh' if uv else 's'} | {cpp} | {one:.3f} |"
                  f" {every:.4f} | {one / every:.1f} | {one / every / cores:.2f} |")
    print()
    print(f"Load average {os.getloadavg()[0]:.1f} after the run.")


if __name__ == "__main__":
    main()
