#!/usr/bin/env python3
"""Turns tall_bench's JSON output (reference LAPACK, and OpenBLAS where it was run) and
bench/tall_numpy.py's into the Markdown tables of the tall and wide shapes: the medians, the
ratios of every peer to csvd::svd, and the floor that the dependent sums set.

    bench_tall_table.py REF.json [--openblas OB.json] [--numpy NP.json] [--numpy-ref NPREF.json]
                        [--before EARLIER.json]
"""
import argparse
import json

UNITS = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}  # to microseconds
SHAPES = ["1000x3", "100000x3", "100000x8", "1000000x3", "3x100000"]
MODES = [("thin", "Thin factors: the first min(m, n) columns of U and rows of V^H "
                  "(csvd::svd Job::Thin for both; LAPACK jobu = jobvt = 'S'; "
                  "numpy.linalg.svd(a, full_matrices=False))"),
         ("values", "Singular values only (csvd::svd Job::None; LAPACK 'N'; "
                    "numpy.linalg.svd(a, compute_uv=False))")]


def load(path):
    """median and cv per run name, and the context."""
    with open(path) as f:
        data = json.load(f)
    med, cv = {}, {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "aggregate":
            continue
        name = b["run_name"].removesuffix("/real_time")
        if b["aggregate_name"] == "median":
            if "items_per_second" in b:
                med[name] = 1e9 / b["items_per_second"]  # ns per item
            else:
                med[name] = b["real_time"] * UNITS[b["time_unit"]]
        elif b["aggregate_name"] == "cv":
            cv[name] = b["real_time"]
    return data["context"], med, cv


def fmt(us):
    if us >= 10000:
        return f"{us / 1000:.0f} ms"
    if us >= 1000:
        return f"{us / 1000:.1f} ms"
    return f"{us:.0f} us"


def cell(t, ours):
    if t is None:
        return "–"
    return f"{fmt(t)} ({t / ours:.3f})" if ours else fmt(t)


def speed_table(ref, ob, np_ob, np_ref, mode):
    head = ["shape", "data", "csvd::svd", "CSVD on its arrays", "cgesvd ref", "zgesvd ref"]
    if ob:
        head += ["cgesvd OpenBLAS", "zgesvd OpenBLAS"]
    if np_ob:
        head += ["numpy OpenBLAS"]
    if np_ref:
        head += ["numpy ref"]
    module = np_ob and any(f"csvd.svd/{mode}" in t for t in np_ob["times"].values())
    if module:
        head += ["csvd.svd (Python)"]
    rows = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for shape in SHAPES:
        for data in ("complex", "real"):
            key = f"{mode}/{data}/{shape}"
            ours = ref.get(f"csvd::svd/{key}")
            if ours is None:
                continue
            r = [shape.replace("x", " x "), data, fmt(ours),
                 cell(ref.get(f"CSVD/{key}"), ours),
                 cell(ref.get(f"cgesvd/{key}"), ours), cell(ref.get(f"zgesvd/{key}"), ours)]
            if ob:
                r += [cell(ob.get(f"cgesvd/{key}"), ours), cell(ob.get(f"zgesvd/{key}"), ours)]
            for npd in (np_ob, np_ref):
                if npd:
                    t = npd["times"].get(f"{data}/{shape}", {}).get(f"numpy/{mode}")
                    r.append(cell(t["median_us"] if t else None, ours))
            if module:
                t = np_ob["times"].get(f"{data}/{shape}", {}).get(f"csvd.svd/{mode}")
                r.append(cell(t["median_us"] if t else None, ours))
            rows.append("| " + " | ".join(r) + " |")
    return "\n".join(rows)


def real_table(ref, ob, np_ob):
    head = ["shape", "mode", "csvd::svd", "sgesvd ref", "dgesvd ref"]
    if ob:
        head += ["sgesvd OpenBLAS", "dgesvd OpenBLAS"]
    if np_ob:
        head += ["numpy float64 OpenBLAS"]
    rows = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for shape in SHAPES:
        for mode, _ in MODES:
            key = f"{mode}/real/{shape}"
            ours = ref.get(f"csvd::svd/{key}")
            if ours is None:
                continue
            r = [shape.replace("x", " x "), mode, fmt(ours),
                 cell(ref.get(f"sgesvd/{key}"), ours), cell(ref.get(f"dgesvd/{key}"), ours)]
            if ob:
                r += [cell(ob.get(f"sgesvd/{key}"), ours), cell(ob.get(f"dgesvd/{key}"), ours)]
            if np_ob:
                t = np_ob["times"].get(f"real/{shape}", {}).get(f"numpy/{mode}")
                r.append(cell(t["median_us"] if t else None, ours))
            rows.append("| " + " | ".join(r) + " |")
    return "\n".join(rows)


def links(m, n, thin, per_pass):
    """The dependent links of the long chains: (float additions of the column norms, extended
    additions of the inner products) when a pass over the rows forms the sums of per_pass
    columns side by side (None: all the columns of one reflection). A wide matrix is decomposed
    as its n-by-m conjugate transpose."""
    if m < n:
        m, n = n, m

    def passes(columns):
        if columns <= 0:
            return 0
        return 1 if per_pass is None else -(-columns // per_pass)

    norm = sum(m - k for k in range(n))
    # Column step k reflects columns k+1..n-1, each an inner product over rows k..m-1.
    inner = sum(passes(n - 1 - k) * (m - k) for k in range(n - 1))
    if thin:
        # U's n columns: the first reflection met (k = n-1) sums row k alone (the rest is
        # known zero); every later one, k = n-2..0, rows k..m-1 for each of the n columns.
        inner += passes(n) + sum(passes(n) * (m - k) for k in range(n - 1))
    return norm, inner


def floor_table(ref, cv):
    lf, le = ref["link/float_sum"], ref["link/ext_sum"]  # ns per link
    head = ["shape", "mode", "float links", "extended links, a column a pass", "floor",
            "two columns a pass", "all columns in one pass", "CSVD on its arrays",
            "CSVD / floor (two a pass)", "csvd::svd", "cgesvd ref"]
    rows = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for shape in SHAPES:
        m, n = (int(x) for x in shape.split("x"))
        for mode, _ in MODES:
            key = f"{mode}/complex/{shape}"
            if f"csvd::svd/{key}" not in ref:
                continue
            thin = mode == "thin"
            nf, n1 = links(m, n, thin, 1)
            _, n2 = links(m, n, thin, 2)
            _, na = links(m, n, thin, None)
            floor1, floor2, floora = ((nf * lf + x * le) / 1000 for x in (n1, n2, na))  # us
            routine = ref.get(f"CSVD/{key}")
            r = [shape.replace("x", " x "), mode, f"{nf:,}", f"{n1:,}", fmt(floor1),
                 f"{fmt(floor2)} ({n2:,})", f"{fmt(floora)} ({na:,})",
                 fmt(routine) if routine else "–",
                 f"{routine / floor2:.0f}" if routine else "–",
                 fmt(ref[f"csvd::svd/{key}"]), fmt(ref[f"cgesvd/{key}"])]
            rows.append("| " + " | ".join(r) + " |")
    return "\n".join(rows), lf, le


def rows_table(ref):
    head = ["loop, per row and column", "4,096 rows (1 MiB)", "131,072 rows (32 MiB)",
            "1,048,576 rows (256 MiB)"]
    names = [("row/norm", "column norm: two parts rounded to float, squared, summed"),
             ("row/inner", "inner product: conj(y_i) a_ij added to q"),
             ("row/update", "update: a_ij -= q y_i"),
             ("row/inner_prefetch", "inner product, the row 32 rows on prefetched"),
             ("row/update_prefetch", "update, the row 32 rows on prefetched"),
             ("row/inner_pair", "inner products of two columns in one pass, per column"),
             ("row/reflect_row", "a row step on rows of two elements (division, phase)")]
    rows = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for name, what in names:
        r = [what] + [f"{ref[f'{name}/{rows}']:.1f} ns" if f"{name}/{rows}" in ref else "–"
                      for rows in (4096, 131072, 1048576)]
        rows.append("| " + " | ".join(r) + " |")
    return "\n".join(rows)


def before_table(ref, before):
    head = ["shape", "mode", "data", "CSVD on its arrays, before", "now", "before / now",
            "csvd::svd, before", "now", "before / now"]
    rows = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for shape in SHAPES:
        for mode, _ in MODES:
            for data in ("complex", "real"):
                key = f"{mode}/{data}/{shape}"
                r = [shape.replace("x", " x "), mode, data]
                for solver in ("CSVD", "csvd::svd"):
                    b, a = before.get(f"{solver}/{key}"), ref.get(f"{solver}/{key}")
                    r += [fmt(b), fmt(a), f"{b / a:.2f}"] if a and b else ["–"] * 3
                if f"csvd::svd/{key}" in ref:
                    rows.append("| " + " | ".join(r) + " |")
    return "\n".join(rows)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("ref")
    p.add_argument("--openblas")
    p.add_argument("--numpy")
    p.add_argument("--numpy-ref")
    p.add_argument("--before", help="a run of an earlier build, compared with this one")
    a = p.parse_args()
    ctx, ref, cv = load(a.ref)
    ob_ctx, ob = (None, None)
    if a.openblas:
        ob_ctx, ob, _ = load(a.openblas)
    np_ob = json.load(open(a.numpy)) if a.numpy else None
    np_ref = json.load(open(a.numpy_ref)) if a.numpy_ref else None
    out = []
    for mode, title in MODES:
        out += [f"#### {title}", "", speed_table(ref, ob, np_ob, np_ref, mode), ""]
    out += ["#### Real data beside the real drivers", "", real_table(ref, ob, np_ob), ""]
    if a.before:
        _, before, _ = load(a.before)
        out += ["#### The routine before and after a change (medians of the two runs)", "",
                before_table(ref, before), ""]
    ft, lf, le = floor_table(ref, cv)
    out += ["#### The floor of the dependent sums (complex data)", "",
            f"One link: {lf:.2f} ns for the float sum, {le:.2f} ns for the extended one "
            "(`link/float_sum`, `link/ext_sum`).", "", ft, ""]
    out += ["#### The long-column loops, per row and column, by the size of the column", "",
            rows_table(ref), ""]
    spread = [v for k, v in cv.items() if "/" in k and not k.startswith(("link", "row"))]
    if spread:
        spread.sort()
        out.append(f"Coefficient of variation over the repetitions: median "
                   f"{100 * spread[len(spread) // 2]:.1f} %, largest {100 * spread[-1]:.1f} %.")
    out.append(f"First write of a working copy's rows (256 bytes each): "
               f"{ref.get('row/touch', 0):.0f} ns per row in fresh 4 KiB pages (`row/touch`), "
               f"{ref.get('row/touch_huge', 0):.0f} ns with huge pages asked for "
               f"(`row/touch_huge`).")
    out.append(f"LAPACK of the \"ref\" columns: `{ctx.get('lapack', '?')}`.")
    if ob_ctx:
        out.append(f"LAPACK of the \"OpenBLAS\" columns: `{ob_ctx.get('lapack', '?')}`.")
    for label, npd in (("numpy OpenBLAS", np_ob), ("numpy ref", np_ref)):
        if npd:
            tp = npd["blas"].get("threadpoolctl") or []
            desc = "; ".join(f"{d['internal_api']} {d['version']}, {d['num_threads']} thread(s), "
                             f"kernel {d['architecture']}" for d in tp) or "reference BLAS"
            out.append(f"\"{label}\": NumPy {npd['numpy']} on Python {npd['python']}, "
                       f"{desc}; mapped: {', '.join('`' + m + '`' for m in npd['blas']['mapped'])}.")
            refused = {v for t in npd["times"].values() for k, v in t.items()
                       if k == "csvd.svd/refused"}
            if refused:
                out.append(f"The Python module refused these shapes: \"{refused.pop()}\".")
    print("\n".join(out))


if __name__ == "__main__":
    main()
