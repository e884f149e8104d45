"""Digests of the module's results over many seeded calls, to tell whether a change to the module
moved any bit: run it with one build, then with the other, and compare the two files.

    python3 tests/python/result_dump.py OUT.json            digests of this build's results
    python3 tests/python/result_dump.py OUT.json --against BEFORE.json
                                                           the same, then every case compared

Each case is one call of csvd.svd or csvd.lstsq: seeded matrices of every dtype the module takes
(booleans, integers, float16 to longdouble, complex64 to clongdouble, and byte-swapped,
non-contiguous and broadcast inputs), square, tall and wide shapes up to 8 columns and long
sides past 8, stacks from one matrix to past the first chunk, every job, result types given and
not, extra columns, and random, integer, zero, signed-zero, rank-deficient, scaled and
non-finite entries. A case's digest covers the dtype, shape and value bytes of every result (the
10 value bytes of each long double part), or the type and text of the exception it raised.
"""

import argparse
import hashlib
import json
import sys

import numpy as np

import csvd

LONG = (np.dtype(np.longdouble), np.dtype(np.clongdouble))


def value_bytes(x):
    """The bytes that hold x's values, in C order: each long double part's 10 value bytes."""
    x = np.ascontiguousarray(x)
    if x.dtype not in LONG or np.finfo(np.longdouble).nmant != 63:
        return x.tobytes()
    parts = x.view(np.longdouble) if x.dtype.kind == "c" else x
    raw = np.ascontiguousarray(parts).view(np.uint8).reshape(-1, parts.itemsize)
    return raw[:, :10].tobytes()


def digest(result):
    """The digest of a call's results (arrays, tuples of them) or of its exception."""
    h = hashlib.sha256()

    def add(x):
        if isinstance(x, (tuple, list)):
            h.update(f"tuple {len(x)};".encode())
            for y in x:
                add(y)
        elif x is None:
            h.update(b"none;")
        else:
            x = np.asarray(x)
            h.update(f"{x.dtype.str} {x.shape};".encode())
            h.update(value_bytes(x))

    add(result)
    return h.hexdigest()


def matrices(rng, kind, shape):
    """Seeded real parts of the given kind and stack shape."""
    if kind == "random":
        return rng.standard_normal(shape)
    if kind == "integer":
        return rng.integers(-9, 10, shape).astype(np.float64)
    if kind == "zero":
        return np.zeros(shape)
    if kind == "signed zero":
        return np.where(rng.integers(0, 2, shape) == 1, -0.0, 0.0)
    if kind == "rank one":
        col = rng.standard_normal(shape[:-1] + (1,))
        row = rng.standard_normal(shape[:-2] + (1, shape[-1]))
        return col * row
    if kind == "tiny":
        return rng.standard_normal(shape) * 2.0**-140
    if kind == "huge":
        return rng.standard_normal(shape) * 2.0**120
    if kind == "sparse":
        return rng.standard_normal(shape) * (rng.integers(0, 3, shape) == 0)
    raise ValueError(kind)


KINDS = ("random", "integer", "zero", "signed zero", "rank one", "tiny", "huge", "sparse")
DTYPES = ("bool", "int8", "uint8", "int16", "int32", "int64", "float16", "float32", "float64",
          "longdouble", "complex64", "complex128", "clongdouble")
SHAPES = [(1, 1), (2, 2), (3, 3), (4, 4), (5, 5), (8, 8), (3, 2), (5, 3), (8, 5), (2, 3), (3, 8),
          (20, 3), (9, 8), (100, 3), (3, 40)]
# (count, jobs): every job on small stacks, and stacks past the first chunk with the default
# job and the values alone.
JOBS = ((True, True), (True, False), (False, True))


def cast(x, dtype, rng):
    """x in dtype: integers and booleans from the rounded values, complex with an imaginary part
    of the same kind."""
    d = np.dtype(dtype)
    if d.kind == "b":
        return x > 0
    if d.kind in "iu":
        info = np.iinfo(d)
        with np.errstate(invalid="ignore"):  # past int64 the cast saturates or wraps: any
            return np.clip(np.rint(x * 4), info.min, info.max).astype(d)
    if d.kind == "c":
        return (x + 1j * rng.permutation(x.ravel()).reshape(x.shape)).astype(d)
    with np.errstate(over="ignore"):
        return x.astype(d)


def cases():
    """(name, call) for every case, in a fixed order."""
    rng = np.random.default_rng(20261226)
    for dtype in DTYPES:
        for m, n in SHAPES:
            for kind in KINDS:
                if kind != "random" and (m, n) not in ((2, 2), (3, 3), (8, 8), (100, 3), (3, 8)):
                    continue
                count = 40 if max(m, n) <= 8 else 6
                a = cast(matrices(rng, kind, (count, m, n)), dtype, rng)
                for uv, full in JOBS:
                    name = f"svd {dtype} {m}x{n} {kind} count={count} uv={uv} full={full}"
                    yield name, lambda a=a, uv=uv, full=full: csvd.svd(
                        a, full_matrices=full, compute_uv=uv, threads=1)
        # Result types other than the default.
        a = cast(matrices(rng, "random", (7, 4, 3)), dtype, rng)
        for result in ("float32", "float64", "longdouble", "complex64", "complex128",
                       "clongdouble"):
            yield (f"svd {dtype} 4x3 dtype={result}",
                   lambda a=a, result=result: csvd.svd(a, dtype=result))
    # Long stacks: past the probe and through several chunks, on one thread and on several.
    for dtype in ("float32", "float64", "complex64", "complex128", "longdouble"):
        for m, n, count in ((2, 2, 30001), (4, 4, 5001), (8, 8, 3001), (100, 3, 301)):
            a = cast(matrices(rng, "random", (count, m, n)), dtype, rng)
            for uv in (True, False):
                for threads in (1, 4):
                    yield (f"svd {dtype} {m}x{n} count={count} uv={uv} threads={threads}",
                           lambda a=a, uv=uv, threads=threads: csvd.svd(
                               a, compute_uv=uv, threads=threads))
            if dtype in ("float64", "longdouble", "complex128"):  # rounded into a narrower type
                narrow = "complex64" if dtype == "complex128" else "float32"
                yield (f"svd {dtype} {m}x{n} count={count} dtype={narrow}",
                       lambda a=a, narrow=narrow: csvd.svd(a, dtype=narrow, threads=1))
    # Layouts: byte-swapped, non-contiguous, broadcast, stacks of several dimensions.
    for dtype in ("float32", "float64", "complex128"):
        a = cast(matrices(rng, "random", (3, 5, 6, 4)), dtype, rng)
        yield f"svd {dtype} stack (3, 5, 6, 4)", lambda a=a: csvd.svd(a)
        yield f"svd {dtype} swapped", lambda a=a: csvd.svd(a.astype(a.dtype.newbyteorder()))
        yield f"svd {dtype} transposed", lambda a=a: csvd.svd(np.swapaxes(a, -1, -2))
        yield f"svd {dtype} strided", lambda a=a: csvd.svd(a[:, ::2, ::2, :3])
        yield f"svd {dtype} broadcast", lambda a=a: csvd.svd(np.broadcast_to(a[0, 0], (7, 6, 4)))
        yield f"svd {dtype} one matrix", lambda a=a: csvd.svd(a[0, 0])
        yield f"svd {dtype} empty stack", lambda a=a: csvd.svd(a[:0])
        yield f"svd {dtype} no rows", lambda a=a: csvd.svd(a[..., :0, :])
        yield f"svd {dtype} list", lambda a=a: csvd.svd(a[0, 0].tolist())
    # Extra columns and least squares.
    for dtype in ("int32", "float32", "float64", "complex64", "complex128", "longdouble"):
        for m, n, p in ((4, 3, 2), (8, 5, 3), (30, 4, 4), (3, 3, 5)):
            a = cast(matrices(rng, "random", (9, m, n)), dtype, rng)
            e = cast(matrices(rng, "random", (9, m, p)), dtype, rng)
            for uv in (True, False):
                yield (f"svd {dtype} {m}x{n} extra {p} uv={uv}",
                       lambda a=a, e=e, uv=uv: csvd.svd(a, compute_uv=uv, extra=e))
            yield f"lstsq {dtype} {m}x{n} b {p}", lambda a=a, e=e: csvd.lstsq(a, e)
            yield f"lstsq {dtype} {m}x{n} vector", lambda a=a, e=e: csvd.lstsq(a[0], e[0, :, 0])
    # Failures: the error and its text.
    for dtype in ("float32", "float64", "complex128"):
        a = cast(matrices(rng, "random", (50, 3, 3)), dtype, rng)
        bad = a.copy()
        bad[31, 1, 2] = np.nan
        yield f"svd {dtype} NaN", lambda bad=bad: csvd.svd(bad)
        bad = a.copy()
        bad[44, 0, 0] = np.inf
        yield f"svd {dtype} inf threads=1", lambda bad=bad: csvd.svd(bad, threads=1)
    yield "svd float64 result float32 out of range", lambda: csvd.svd(
        np.full((3, 2, 2), 1e300), dtype=np.float32)
    yield "svd 9x9", lambda: csvd.svd(np.ones((9, 9)))
    yield "svd object", lambda: csvd.svd(np.array([["a"]], dtype=object))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="the JSON file of digests to write")
    parser.add_argument("--against", help="a file of digests to compare with, case by case")
    args = parser.parse_args()
    digests = {}
    for name, call in cases():
        assert name not in digests, name
        try:
            with np.errstate(all="ignore"):
                result = call()
        except Exception as exc:  # the exception is the result
            result = f"{type(exc).__name__}: {exc}"
            digests[name] = "raised " + hashlib.sha256(result.encode()).hexdigest()
            continue
        digests[name] = digest(result)
    with open(args.out, "w") as f:
        json.dump(digests, f, indent=0, sort_keys=True)
    print(f"result_dump: {len(digests)} cases, digests in {args.out}")
    if args.against:
        with open(args.against) as f:
            before = json.load(f)
        differ = [k for k in sorted(set(before) | set(digests)) if before.get(k) != digests.get(k)]
        for k in differ:
            print(f"differs: {k}")
        print(f"result_dump: {len(differ)} of {len(digests)} cases differ from {args.against}")
        sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
