"""Raw bits of the module's results and of the library's, through csvd_rawcall."""

import os
import subprocess

import numpy as np
import pytest

ULP = 2.0**-24  # single precision's unit roundoff: the routine's reals are float32
THRESH = 50  # a ratio at or above this fails, as in the C++ tests


def words(x):
    """Hex words of the values of x, in C order: 20 digits per long double part (sign and
    exponent, then the mantissa), real part first for a complex entry; 8 per float32."""
    x = np.ascontiguousarray(x)
    if x.dtype == np.float32:
        return [f"{w:08x}" for w in x.view(np.uint32).ravel()]
    parts = x.view(np.longdouble) if x.dtype == np.clongdouble else x
    raw = np.ascontiguousarray(parts).view(np.uint8).reshape(-1, parts.itemsize)
    return [bytes(r[9::-1]).hex() for r in raw]  # the 10 value bytes, most significant first


def value_bytes(x):
    """The bytes that hold the values of x: all of a float or complex of up to 64-bit parts,
    the first 10 of each long double part (the other 6 are padding, whatever NumPy left
    there)."""
    x = np.ascontiguousarray(x)
    if x.dtype not in (np.longdouble, np.clongdouble):
        return x.view(np.uint8)
    parts = x.view(np.longdouble) if x.dtype == np.clongdouble else x
    return parts.view(np.uint8).reshape(parts.shape + (-1,))[..., :10]


def same_bits(x, y):
    """Same shape, dtype and bits of every value (signs of zeros and NaN payloads included)."""
    return (x.shape == y.shape and x.dtype == y.dtype
            and np.array_equal(value_bytes(x), value_bytes(y)))


def negated(word):
    """The word of the negated value: the sign bit flipped."""
    return f"{int(word[0], 16) ^ 8:x}{word[1:]}"


def rawcall_path():
    path = os.environ.get("CSVD_RAWCALL")
    if not path:
        pytest.skip("CSVD_RAWCALL names no csvd_rawcall executable (ctest sets it)")
    return path


def rawcall(cases):
    """Runs the library's CSVD on each case (a, e, nu, nv) with a (m, n) and e (m, p) of
    clongdouble; returns per case (ok, s, u, v, uhe), each a list of hex words in C order."""
    lines = []
    for a, e, nu, nv in cases:
        m, n = a.shape
        lines.append(f"{m} {n} {e.shape[1]} {nu} {nv}")
        lines.append(" ".join(words(np.concatenate([a, e], axis=1))))
    run = subprocess.run(
        [rawcall_path()], input="\n".join(lines) + "\n", capture_output=True, text=True,
        check=True, timeout=120,
    )
    results = []
    out = run.stdout.splitlines()
    assert len(out) == len(cases), run.stderr
    for (a, e, nu, nv), line in zip(cases, out):
        m, n = a.shape
        p = e.shape[1]
        w = line.split()
        sizes = [n, 2 * m * nu, 2 * n * nv, 2 * m * p]
        fields, at = [], 1
        for size in sizes:
            fields.append(w[at : at + size])
            at += size
        assert at == len(w)
        results.append((w[0] == "1", *fields))
    return results


JOBS = {"none": 0, "thin": 1, "full": 2}  # csvd::Job's values


def rawcall_svd(cases):
    """Runs the library's csvd::svd<long double> (row-major) on each case (a, e, jobu, jobvt)
    with a (m, n) and e (m, p) of clongdouble and the jobs named as in JOBS; returns per case
    (status, s, u, vh, uhe), the status a number (0: Ok) and the rest lists of hex words in C
    order, u with the columns and vh with the rows that the jobs ask for."""
    lines = []
    for a, e, jobu, jobvt in cases:
        m, n = a.shape
        lines.append(f"{m} {n} {e.shape[1]} {JOBS[jobu]} {JOBS[jobvt]}")
        lines.append(" ".join(words(np.concatenate([a, e], axis=1))))
    run = subprocess.run(
        [rawcall_path(), "svd"], input="\n".join(lines) + "\n", capture_output=True, text=True,
        check=True, timeout=120,
    )
    results = []
    out = run.stdout.splitlines()
    assert len(out) == len(cases), run.stderr
    for (a, e, jobu, jobvt), line in zip(cases, out):
        m, n = a.shape
        k, p = min(m, n), e.shape[1]
        lines_of = {"none": 0, "thin": k}
        cu, rv = lines_of.get(jobu, m), lines_of.get(jobvt, n)
        w = line.split()
        fields, at = [], 1
        for size in (k, 2 * m * cu, 2 * rv * n, 2 * m * p):
            fields.append(w[at : at + size])
            at += size
        assert at == len(w)
        results.append((int(w[0]), *fields))
    return results
