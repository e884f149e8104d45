#!/usr/bin/env python3
"""Turns real_bench's JSON output into the Markdown tables of real matrices: per shape the median
time of the real form of csvd::svd and, beside it, the complex form on the same values, LAPACK's
dgesvd and sgesvd and Eigen's JacobiSVD (fixed size at 2x2 and 3x3, dynamic everywhere), each
with its time divided by the real form's (above 1, the real form is faster).

    bench_real_table.py REAL.json [--before EARLIER.json]

With --before, a column gives the real form's median of an earlier run (a copy of its
build/bench/real.json) and the ratio of that to this run's.
"""
import argparse
import json

UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}  # to nanoseconds
OURS = "csvd-real"
PEERS = [("csvd-complex", "complex form"), ("dgesvd", "dgesvd"), ("sgesvd", "sgesvd"),
         ("JacobiSVD<fixed>", "JacobiSVD fixed"), ("JacobiSVD<MatrixXd>", "JacobiSVD<MatrixXd>")]
FIXED = ("JacobiSVD<Matrix2d>", "JacobiSVD<Matrix3d>")
MODES = [("vectors", "Full U and V^H (csvd::svd Job::Full for both; LAPACK jobu = jobvt = 'A'; "
                     "Eigen ComputeFullU | ComputeFullV)"),
         ("values", "Singular values only (Job::None; LAPACK 'N')")]


def load(path):
    """Median and coefficient of variation per (solver, mode, shape), and the context."""
    with open(path) as f:
        data = json.load(f)
    med, cv = {}, {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "aggregate":
            continue
        solver, mode, shape = b["run_name"].split("/")[:3]
        if solver in FIXED:
            solver = "JacobiSVD<fixed>"
        t = b["real_time"] * UNITS[b["time_unit"]]
        if b["aggregate_name"] == "median":
            med[solver, mode, shape] = t
        elif b["aggregate_name"] == "cv":
            cv[solver, mode, shape] = b["real_time"]
    return data["context"], med, cv


def fmt(ns):
    return f"{ns / 1000:.1f} us" if ns >= 10000 else f"{ns:.0f}"


def shapes(med):
    """Every shape measured, by rows and then columns."""
    found = {key[2] for key in med}
    return sorted(found, key=lambda s: tuple(int(x) for x in s.split("x")))


def table(med, mode, before):
    peers = [(key, title) for key, title in PEERS
             if any(k[0] == key and k[1] == mode for k in med)]
    head = ["shape", "real form (ns)"] + [t for _, t in peers]
    if before:
        head.append("real form before (ns)")
    rows = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for shape in shapes(med):
        ours = med.get((OURS, mode, shape))
        if ours is None:
            continue
        cells = [shape, fmt(ours)]
        for key, _ in peers:
            t = med.get((key, mode, shape))
            cells.append("–" if t is None else f"{fmt(t)} ({t / ours:.2f})")
        if before:
            t = before.get((OURS, mode, shape))
            cells.append("–" if t is None else f"{fmt(t)} ({t / ours:.2f})")
        rows.append("| " + " | ".join(cells) + " |")
    return "\n".join(rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("json")
    ap.add_argument("--before")
    args = ap.parse_args()
    _, med, cv = load(args.json)
    before = load(args.before)[1] if args.before else None
    spread = sorted(cv.values()) or [0.0]
    print(f"Coefficient of variation over the repetitions: median "
          f"{100 * spread[len(spread) // 2]:.1f} %, largest {100 * spread[-1]:.1f} %.")
    for mode, title in MODES:
        print()
        print("#### " + title)
        print()
        print(table(med, mode, before))


if __name__ == "__main__":
    main()
