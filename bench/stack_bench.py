"""Times csvd.svd on stacks of real and complex matrices beside numpy.linalg.svd, and prints
Markdown tables.

One thread, on one core: csvd.svd(a, threads=1) beside a C++ loop of the library's batched
call with threads = 1 on the same stack (csvd_batch_loop, built by scripts/bench_python.sh, whose
path --loop gives), into arrays allocated once and into new ones for each call, and beside
numpy.linalg.svd with the LAPACK this process loaded (the table names it), on float64, float32
and complex128 stacks of (20000, m, m) matrices, m = 2, 3, 4 and 8, and of (2000, 100, 3).
Every core (unless --one-thread): csvd.svd and the C++ loop (into new arrays) on one thread and
on every core of the process, on (100000, 4, 4) and (30000, 8, 8) complex128 and float64 stacks.
Each time of the module covers the whole call, the allocation and filling of its results
included. With full U and V, and with the singular values alone.

The calls take turns, round after round, so that a change in the machine's speed falls on all
of them alike; each figure is the median over the rounds, and each ratio the median of the
rounds' ratios.

    python3 bench/stack_bench.py [--loop PATH] [--rounds N] [--core C] [--one-thread] [--quick]
        [--dtypes float64,...] [--shapes 2x2,...]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import csvd

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "scripts"))
from bench_table import cpu_model  # noqa: E402  (the C++ benchmark's table names the CPU alike)

ONE_THREAD = [(20_000, 2, 2), (20_000, 3, 3), (20_000, 4, 4), (20_000, 8, 8), (2_000, 100, 3)]
ONE_THREAD_TYPES = ["float64", "float32", "complex128"]
EVERY_CORE = [(100_000, 4, 4), (30_000, 8, 8)]
EVERY_CORE_TYPES = ["float64", "complex128"]


def median_rounds(calls, rounds):
    """Each call's times over `rounds` rounds, the calls taking turns in each round. A call that
    returns a number has timed itself (the C++ loop) and that number counts."""
    times = {name: [] for name in calls}
    for _ in range(rounds):
        for name, call in calls.items():
            start = time.perf_counter()
            own = call()
            took = time.perf_counter() - start
            times[name].append(own if isinstance(own, float) else took)
    return times


def median(times):
    return statistics.median(times)


def ratio(times, over, under):
    """The median of the rounds' ratios times[over] / times[under]."""
    return statistics.median(a / b for a, b in zip(times[over], times[under]))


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
    names = [str(lib) for lib in libs]
    for lib in libs:
        if "openblas" in Path(lib).name:
            import ctypes

            openblas = ctypes.CDLL(lib)
            core = openblas.openblas_get_corename
            core.restype = ctypes.c_char_p
            names.append(f"OpenBLAS kernel {core().decode()},"
                         f" {openblas.openblas_get_num_threads()} thread(s)")
    return ", ".join(names) or "none found"


def loop_call(loop, a, uv, fresh, path, threads=1):
    """The call that runs the C++ loop on a's matrices (written to path) and returns the time of
    the second of two batched calls in it (the first warms the caches and, without fresh, the
    result arrays' pages) on `threads` threads; with fresh, into result arrays allocated for each
    call."""
    count, m, n = a.shape
    a.tofile(path)

    def call():
        run = subprocess.run([loop, str(path), a.dtype.name, str(count), str(m), str(n),
                              str(int(uv)), "2", str(int(fresh)), str(threads)],
                             capture_output=True, text=True, check=True)
        return float(run.stdout)

    return call


def stack(rng, dtype, count, m, n):
    """A seeded stack of standard normal entries (real and imaginary parts alike)."""
    a = rng.standard_normal((count, m, n))
    if np.dtype(dtype).kind == "c":
        a = a + 1j * rng.standard_normal((count, m, n))
    return a.astype(dtype)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--loop", help="the csvd_batch_loop program (else no C++ columns)")
    parser.add_argument("--rounds", type=int, default=7, help="rounds of calls (median)")
    parser.add_argument("--core", type=int, help="the core of the one-thread table (else the"
                        " idlest one of the process's)")
    parser.add_argument("--one-thread", action="store_true", help="no every-core table")
    parser.add_argument("--quick", action="store_true", help="stacks a tenth as large")
    parser.add_argument("--dtypes", help="the one-thread table's dtypes, comma-separated"
                        f" (default {','.join(ONE_THREAD_TYPES)})")
    parser.add_argument("--shapes", help="its shapes, comma-separated, as 8x8 (default "
                        + ",".join(f"{m}x{n}" for _, m, n in ONE_THREAD) + ")")
    args = parser.parse_args()
    types = args.dtypes.split(",") if args.dtypes else ONE_THREAD_TYPES
    shapes = ONE_THREAD
    if args.shapes:
        asked = [tuple(int(x) for x in shape.split("x")) for shape in args.shapes.split(",")]
        shapes = [(20_000 if max(m, n) <= 8 else 2_000, m, n) for m, n in asked]

    cores = len(os.sched_getaffinity(0))
    scratch = tempfile.TemporaryDirectory()
    path = Path(scratch.name) / "a.bin"
    rng = np.random.default_rng(2024)
    np.linalg.svd(np.eye(2))  # loads LAPACK
    print(f"{cpu_model()}, {cores} cores available; NumPy {np.__version__} on {blas()};"
          f" medians of {args.rounds} rounds; load average {os.getloadavg()[0]:.1f} before the"
          " run")
    # One thread: the process and the C++ loop it starts pinned to one core, so that all of them
    # run at its speed (cores differ in load on a shared machine).
    every_core = os.sched_getaffinity(0)
    pinned = args.core if args.core is not None else idlest(every_core)
    os.sched_setaffinity(0, {pinned})
    print()
    print(f"One thread (pinned to core {pinned}), time per matrix (us):")
    print()
    print("| stack | dtype | results | C++, arrays allocated once | C++, new arrays |"
          " csvd.svd, threads=1 | module / C++ new arrays | numpy.linalg.svd | numpy / module |")
    print("|---|---|---|---|---|---|---|---|---|")
    # numpy / module, numpy / the C++ loop into arrays allocated once (the library alone), and
    # module / the C++ loop into new arrays (the module's share).
    speed, library, own = {}, {}, {}
    for dtype in types:
        for count, m, n in shapes:
            count //= 10 if args.quick else 1
            a = stack(rng, dtype, count, m, n)
            for uv in (True, False):
                calls = {"module": lambda: csvd.svd(a, compute_uv=uv, threads=1),
                         "numpy": lambda: np.linalg.svd(a, compute_uv=uv)}
                if args.loop:
                    calls["once"] = loop_call(args.loop, a, uv, False, path)
                    calls["new"] = loop_call(args.loop, a, uv, True, path)
                t = median_rounds(calls, args.rounds)
                speed[dtype, m, n, uv] = ratio(t, "numpy", "module")
                if args.loop:
                    library[dtype, m, n, uv] = ratio(t, "numpy", "once")
                    own[dtype, m, n, uv] = ratio(t, "module", "new")
                per = {name: median(seconds) / count * 1e6 for name, seconds in t.items()}
                once, new = (f"{per[k]:.3f}" if k in per else "-" for k in ("once", "new"))
                share = f"{ratio(t, 'module', 'new'):.3f}" if "new" in t else "-"
                print(f"| {count:,} x {m}x{n} | {dtype} | {'u, s, vh' if uv else 's'} | {once} |"
                      f" {new} | {per['module']:.3f} | {share} | {per['numpy']:.3f} |"
                      f" {ratio(t, 'numpy', 'module'):.2f} |")
    aim = [m for m in (2, 4, 8) if ("float64", m, m, True) in speed]
    if aim:
        print()
        print("float64 stacks at numpy's speed or faster (numpy / module at least 1), with"
              " NumPy's speed in units of the library's batched call alone (numpy / C++ into"
              " arrays allocated once) and the module's share (module / C++ into new arrays):")
        print()
        for uv in (True, False):
            for m in aim:
                key = "float64", m, m, uv
                r = speed[key]
                why = ""
                if key in library:
                    why = (f"; numpy / library {library[key]:.2f}, module / library into new"
                           f" arrays {own[key]:.3f}")
                print(f"- {m}x{m}, {'u, s, vh' if uv else 's alone'}: {'yes' if r >= 1 else 'no'}"
                      f" (numpy / module {r:.2f}{why}).")
    os.sched_setaffinity(0, every_core)
    if not args.one_thread:
        print()
        print(f"Every core ({cores}), whole calls (s):")
        print()
        print(f"| stack | dtype | results | C++ threads=1 (s) | C++ threads={cores} (s) |"
              f" C++ speed-up | csvd threads=1 (s) | csvd threads={cores} (s) | csvd speed-up |"
              " csvd speed-up / cores |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for dtype in EVERY_CORE_TYPES:
            for count, m, n in EVERY_CORE:
                count //= 10 if args.quick else 1
                a = stack(rng, dtype, count, m, n)
                for uv in (True, False):
                    calls = {"one": lambda: csvd.svd(a, compute_uv=uv, threads=1),
                             "every": lambda: csvd.svd(a, compute_uv=uv)}
                    if args.loop:
                        calls["c1"] = loop_call(args.loop, a, uv, True, path)
                        calls["cn"] = loop_call(args.loop, a, uv, True, path, cores)
                    t = median_rounds(calls, args.rounds)
                    one, every = median(t["one"]), median(t["every"])
                    cpp = "- | - | -"
                    if args.loop:
                        cpp = (f"{median(t['c1']):.3f} | {median(t['cn']):.4f} |"
                               f" {ratio(t, 'c1', 'cn'):.1f}")
                    up = ratio(t, "one", "every")
                    print(f"| {count:,} x {m}x{n} | {dtype} | {'u, s, vh' if uv else 's'} | {cpp} |"
                          f" {one:.3f} | {every:.4f} | {up:.1f} | {up / cores:.2f} |")
    print()
    print(f"Load average {os.getloadavg()[0]:.1f} after the run.")


if __name__ == "__main__":
    main()
