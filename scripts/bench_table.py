#!/usr/bin/env python3
"""Turns csvd_bench's JSON output into the table of median times per call, the ratios of every
peer to CSVD, and the gnuplot data and script of the chart."""
import argparse
import json
import os
import re
import subprocess

SOLVERS = ["CSVD", "zgesvd", "cgesvd", "zgesdd", "cgesdd", "JacobiSVD<cd>", "JacobiSVD<cf>"]
LAPACK = ["zgesvd", "cgesvd", "zgesdd", "cgesdd"]
MODES = [("vectors", "Full U and V (CSVD nu = m, nv = n; LAPACK jobu = jobvt = 'A' or jobz = 'A')"),
         ("values", "Singular values only (CSVD nu = nv = 0; LAPACK 'N')")]
SHAPES = ["2x2", "3x3", "4x4", "5x5", "5x4", "6x6", "8x8", "8x4", "8x1"]
UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# Everything from this line on in the existing report is kept: other scripts' sections
# (scripts/bench_batch.sh's) and the text beside them.
KEPT = "<!-- The sections below are not written by scripts/bench.sh, which keeps them. -->"


def load(path):
    with open(path) as f:
        data = json.load(f)
    medians, cvs, reps = {}, {}, 0
    for b in data["benchmarks"]:
        if b.get("run_type") != "aggregate":
            continue
        solver, mode, shape = b["run_name"].split("/")
        key = (solver, mode, shape)
        if b["aggregate_name"] == "median":
            medians[key] = b["real_time"] * UNITS[b["time_unit"]]
            reps = b.get("repetitions", reps)
        elif b["aggregate_name"] == "cv":
            cvs[key] = b["real_time"]
    return data["context"], medians, cvs, reps


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def compiler(json_path):
    cache = os.path.join(os.path.dirname(json_path), "CMakeCache.txt")
    try:
        with open(cache) as f:
            cxx = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", f.read(), re.M).group(1)
        return subprocess.run([cxx, "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    except (OSError, AttributeError, IndexError):
        return "unknown compiler"


def versions():
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Version}\\n",
                              "libeigen3-dev", "libbenchmark-dev"],
                             capture_output=True, text=True).stdout
        return ", ".join(line for line in out.splitlines() if line.split()[1:])
    except OSError:
        return ""


def lapack(context):
    """The LAPACK that csvd_bench loaded (the file it names in its context): the Debian package
    that holds the file and its version, with the file, or the file alone."""
    path = context.get("lapack", "")
    if not path or path == "unknown":
        return "LAPACK unknown"
    try:
        owner = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True).stdout
        package = owner.split(":")[0].strip() if owner else ""
        if package:
            version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                                     capture_output=True, text=True).stdout.strip()
            return f"LAPACK {package} {version} ({path})"
    except OSError:
        pass
    return f"LAPACK {path}"


def fmt_time(ns):
    return f"{ns:.0f}" if ns >= 100 else f"{ns:.1f}"


def table(medians, mode):
    solvers = [s for s in SOLVERS if any((s, mode, sh) in medians for sh in SHAPES)]
    shapes = [sh for sh in SHAPES if any((s, mode, sh) in medians for s in solvers)]
    head = ["shape"] + [s + (" (ns)" if s == "CSVD" else "") for s in solvers]
    has_csvd = "CSVD" in solvers
    if has_csvd:
        head += ["fastest LAPACK / CSVD", "fastest peer / CSVD"]
    rows = []
    for sh in shapes:
        base = medians.get(("CSVD", mode, sh))
        row = [sh]
        for s in solvers:
            t = medians.get((s, mode, sh))
            if t is None:
                row.append("")
            elif s == "CSVD" or base is None:
                row.append(fmt_time(t))
            else:
                row.append(f"{fmt_time(t)} ({t / base:.2f})")
        if has_csvd and base is not None:
            for group in (LAPACK, [s for s in solvers if s != "CSVD"]):
                times = [(medians[(s, mode, sh)], s) for s in group if (s, mode, sh) in medians]
                if times:
                    t, s = min(times)
                    row.append(f"{t / base:.2f} ({s})")
                else:
                    row.append("")
        rows.append(row)
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines), solvers, shapes


def write_plot(medians, prefix, chart):
    panels = []
    for mode, title in MODES:
        solvers = [s for s in SOLVERS if any((s, mode, sh) in medians for sh in SHAPES)]
        shapes = [sh for sh in SHAPES if any((s, mode, sh) in medians for s in solvers)]
        if not solvers:
            continue
        dat = f"{prefix}_{mode}.dat"
        with open(dat, "w") as f:
            f.write("shape " + " ".join(f'"{s}"' for s in solvers) + "\n")
            for sh in shapes:
                f.write(sh + " " + " ".join(
                    f"{medians[(s, mode, sh)]:.1f}" if (s, mode, sh) in medians else "NaN"
                    for s in solvers) + "\n")
        panels.append((dat, title.split(" (")[0], len(solvers)))
    with open(prefix + ".gp", "w") as f:
        f.write(f"""set terminal pngcairo size 1200,{420 * len(panels)} font ",10" noenhanced
set output "{chart}"
set multiplot layout {len(panels)},1
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
set grid ytics mytics
set ylabel "median time per call (ns, log scale)"
set key outside right top vertical
set yrange [100:*]
""")
        for dat, title, count in panels:
            f.write(f'set title "{title}: time per call, lower is better"\n')
            f.write(f'plot for [c=2:{count + 1}] "{dat}" using c:xtic(1) title columnheader(c)\n')
        f.write("unset multiplot\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("json")
    ap.add_argument("--pinned", default="")
    ap.add_argument("--markdown")
    ap.add_argument("--plot", help="prefix of the gnuplot data and script")
    ap.add_argument("--chart", default="docs/bench.png")
    args = ap.parse_args()
    context, medians, cvs, reps = load(args.json)
    cv = sorted(cvs.values()) or [0.0]
    parts = [
        "Median time per call in nanoseconds over "
        f"{reps} repetitions run in random interleaved order"
        + (f", pinned with `{args.pinned}`" if args.pinned else ", not pinned")
        + "; the copy of the input is inside the timing for every solver. Each peer's cell gives "
        "its time and, in parentheses, its time divided by CSVD's: above 1, CSVD is faster. "
        f"Inputs: 16 seeded dense matrices per shape, the same for all. Coefficient of variation "
        f"over the repetitions: median {100 * cv[len(cv) // 2]:.1f} %, largest {100 * cv[-1]:.1f} %.",
        "",
        f"Machine: {cpu_model()}, {context.get('num_cpus', '?')} CPUs; {compiler(args.json)}; "
        f"{lapack(context)}; {versions()}; {context.get('date', '')[:10]}. Made by"
        " `scripts/bench.sh`.",
    ]
    out = ["# Speed of CSVD beside LAPACK and Eigen", "", *parts]
    for mode, title in MODES:
        text, solvers, _ = table(medians, mode)
        if solvers:
            out += ["", "## " + title, "", text]
    out += ["", "![median time per call](bench.png)", ""] if args.plot else [""]
    text = "\n".join(out)
    if args.markdown:
        try:
            with open(args.markdown) as f:
                old = f.read()
            if KEPT in old:
                text += "\n" + old[old.index(KEPT):]
        except OSError:
            pass
        with open(args.markdown, "w") as f:
            f.write(text)
    else:
        print(text)
    if args.plot:
        write_plot(medians, args.plot, args.chart)


if __name__ == "__main__":
    main()
