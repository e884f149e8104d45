"""The Python module csvd: bits against the C++ library, call forms, dtypes, accuracy against
NumPy, errors, threads and least squares."""

import os
import signal
import subprocess
import sys
import threading
import time
import tomllib
from pathlib import Path

import numpy as np
import pytest
from numpy.linalg import LinAlgError

import csvd
from rawbits import THRESH, ULP, negated, rawcall, rawcall_svd, same_bits, words

SHAPES = [(m, n) for m in range(1, 9) for n in range(1, m + 1)]


def ext_parts(rng, shape):
    """long doubles in [-1, 1) with 63 significant bits: none of them is a double."""
    k = rng.integers(-(2**63), 2**63, size=shape, dtype=np.int64)
    return np.ldexp(k.astype(np.longdouble), -63)


def ext_complex(rng, shape):
    z = np.empty(shape, np.clongdouble)
    z.real = ext_parts(rng, shape)
    z.imag = ext_parts(rng, shape)
    return z


def gaussian(rng, shape):
    return rng.standard_normal(shape) + 1j * rng.standard_normal(shape)


def path_stack(rng, m, n, p):
    """A stack that takes the routine along its paths: full-mantissa entries, the same scaled
    far below and above the range that is left unscaled, a real matrix, a zero A and a rank-one
    A; E random beside each."""
    base = ext_complex(rng, (m, n))
    real = ext_parts(rng, (m, n)).astype(np.clongdouble)
    rank_one = ext_complex(rng, (m, 1)) * ext_complex(rng, (1, n))
    zero = np.zeros((m, n), np.clongdouble)
    a = np.stack([base, base * np.longdouble(2.0**-70), base * np.longdouble(2.0**70), real,
                  zero, rank_one])
    return a, ext_complex(rng, (len(a), m, p))


@pytest.mark.parametrize("m,n", SHAPES, ids=[f"{m}x{n}" for m, n in SHAPES])
def test_bits_equal_the_library_on_every_shape_and_option(m, n):
    rng = np.random.default_rng(1000 * m + n)
    for p in sorted({0, 8 - n}):
        a, e = path_stack(rng, m, n, p)
        calls, expected = [], []
        for full, uv, nu, nv in [(True, True, m, n), (False, True, n, n), (True, False, 0, 0)]:
            out = csvd.svd(a, full, uv, extra=e if p else None, threads=3)
            out = out if isinstance(out, tuple) else (out,)
            calls.append((nu, nv, out))
            expected += [(a[k], e[k], nu, nv) for k in range(len(a))]
        lib = iter(rawcall(expected))
        for nu, nv, out in calls:
            u, s, vh = out[:3] if nv else (None, out[0], None)
            for k in range(len(a)):
                ok, ls, lu, lv, luhe = next(lib)
                where = f"m={m} n={n} p={p} nu={nu} nv={nv} matrix {k}"
                assert ok, where
                # s in longdouble, holding the routine's float32 values exactly.
                assert words(s[k].astype(np.float32)) == ls, where
                assert np.array_equal(s[k].astype(np.float32), s[k]), where
                if nu:
                    assert words(u[k]) == lu, where
                if nv:  # vh[j, i] = conj(v[i, j]): the real part, the imaginary part negated
                    v = np.array(lv).reshape(n, n, 2)
                    want = [w for j in range(n) for i in range(n)
                            for w in (v[i, j, 0], negated(v[i, j, 1]))]
                    assert words(vh[k]) == want, where
                if p:
                    assert words(out[-1][k]) == luhe, where


def test_results_have_numpys_shapes_and_each_matrix_of_a_stack_its_own():
    rng = np.random.default_rng(7)
    a = gaussian(rng, (2, 3, 5, 3))
    e = gaussian(rng, (2, 3, 5, 2))
    forms = [  # a and its extra columns, the options, the shapes of u, s and vh
        (a, e, {}, [(2, 3, 5, 5), (2, 3, 3), (2, 3, 3, 3)]),
        (a, e, {"full_matrices": False}, [(2, 3, 5, 3), (2, 3, 3), (2, 3, 3, 3)]),
        (a, e, {"compute_uv": False}, [(2, 3, 3)]),
        (a[0, 0], e[0, 0], {}, [(5, 5), (3,), (3, 3)]),
        (a[0, 0], e[0, 0], {"compute_uv": False}, [(3,)]),
        (a[:, :0], e[:, :0], {}, [(2, 0, 5, 5), (2, 0, 3), (2, 0, 3, 3)]),
    ]
    for x, ex, options, shapes in forms:
        plain = csvd.svd(x, **options)
        plain = [plain] if len(shapes) == 1 else list(plain)
        with_e = list(csvd.svd(x, extra=ex, **options))
        want_types = [np.float64] if len(shapes) == 1 else [np.complex128, np.float64,
                                                             np.complex128]
        for out, extra_shape in ((plain, []), (with_e, [ex.shape])):
            assert [r.shape for r in out] == shapes + extra_shape, (x.shape, options)
            assert [r.dtype for r in out] == want_types + [np.complex128] * len(extra_shape)

    whole = csvd.svd(a, extra=e)
    for i, j in np.ndindex(2, 3):
        alone = csvd.svd(a[i, j], extra=e[i, j])
        assert all(same_bits(w[i, j], x) for w, x in zip(whole, alone)), (i, j)


def test_extra_broadcasts_with_the_stack():
    rng = np.random.default_rng(8)
    a, e = gaussian(rng, (4, 6, 3)), gaussian(rng, (6, 2))
    _, s, _, uhe = csvd.svd(a, extra=e)
    assert uhe.shape == (4, 6, 2)
    for k in range(4):
        assert same_bits(csvd.svd(a[k], extra=e)[3], uhe[k])
    s1, uhe1 = csvd.svd(a[0], compute_uv=False, extra=np.broadcast_to(e, (3, 6, 2)))
    assert s1.shape == (3, 3) and all(same_bits(uhe1[k], uhe[0]) for k in range(3))


def ratio_report(a, u, s, vh, e=None, uhe=None):
    """The worst of the ratios that every correct result keeps below THRESH, in units of ulp
    scaled by the size: reconstruction, unitarity of U and V, and U^H E when given."""
    m, n = a.shape[-2:]

    def norm1(x):  # largest column sum of moduli, per matrix
        return np.abs(x).sum(axis=-2).max(axis=-1)

    def eye(k):
        return np.eye(k, dtype=np.clongdouble)

    uh = np.conj(np.swapaxes(u, -1, -2))
    recon = np.matmul(u[..., :, :n] * s[..., None, :].astype(np.longdouble), vh)
    ratios = {
        "residual": norm1(a - recon) / (norm1(a) * n * ULP),
        "U^H U": norm1(eye(u.shape[-1]) - uh @ u) / (m * ULP),
        "V V^H": norm1(eye(n) - vh @ np.conj(np.swapaxes(vh, -1, -2))) / (n * ULP),
    }
    if e is not None and e.shape[-1] > 0:
        ratios["U^H E"] = norm1(uhe - uh @ e) / (norm1(e) * m * ULP)
    return {name: r.max() for name, r in ratios.items()}


@pytest.mark.parametrize("scale", [1.0, 2.0**-90, 2.0**90], ids=["1", "2^-90", "2^90"])
def test_every_shape_decomposes_and_agrees_with_numpy(scale):
    rng = np.random.default_rng(9)
    for m, n in SHAPES:
        a = gaussian(rng, (20, m, n)) * scale
        e = gaussian(rng, (20, m, 8 - n)) * scale
        u, s, vh, uhe = csvd.svd(a, extra=e)
        ur, sr, vhr = csvd.svd(a, full_matrices=False)
        ratios = ratio_report(a, u, s, vh, e, uhe)
        ratios.update({f"reduced {k}": r for k, r in ratio_report(a, ur, sr, vhr).items()})
        for name, r in ratios.items():
            assert r < THRESH, (m, n, scale, name, r)
        assert np.all(s >= 0) and np.all(np.diff(s, axis=-1) <= 0), (m, n)
        ref = np.linalg.svd(a, compute_uv=False)
        err = np.abs(s - ref) / (n * ref[..., :1] * ULP)
        assert err.max() < THRESH, (m, n, scale, err.max())
        assert same_bits(s, csvd.svd(a, compute_uv=False)) and same_bits(s, sr)


def exact_samples(dtype, rng):
    """A 5x3 matrix of the dtype whose entries need all of the dtype's digits, with signed
    zeros where the dtype has them."""
    dt = np.dtype(dtype)
    if dt.kind == "b":
        x = rng.integers(0, 2, (5, 3)).astype(bool)
        x[np.arange(3), np.arange(3)] = True  # full rank
        return x
    if dt.kind in "iu":
        info = np.iinfo(dt)
        return rng.integers(info.max // 2, info.max, (5, 3), dtype=dt, endpoint=True) | 1
    if dt == np.longdouble:
        x = ext_parts(rng, (5, 3))
    elif dt == np.clongdouble:
        x = ext_complex(rng, (5, 3))
    else:
        x = (rng.standard_normal((5, 3)) + (1j * rng.standard_normal((5, 3)) if dt.kind == "c"
                                            else 0)).astype(dt)
    x[0, 0] = -0.0 if dt.kind == "f" else complex(-0.0, -0.0)
    return x


DTYPES = [bool, np.int8, np.uint8, np.int16, np.int32, np.int64, np.uint64, np.float16,
          np.float32, np.float64, np.longdouble, np.complex64, np.complex128, np.clongdouble]


@pytest.mark.parametrize("dtype", DTYPES, ids=[np.dtype(d).name for d in DTYPES])
def test_every_real_and_complex_dtype_is_taken_exactly(dtype):
    rng = np.random.default_rng(11)
    x = exact_samples(dtype, rng)
    wide = x.astype(np.clongdouble)
    # The conversion loses nothing: judged by Python's exact numbers, not by NumPy's casts.
    if x.dtype.kind in "biu":
        assert [int(v) for v in wide.real.ravel()] == [int(v) for v in x.ravel()]
    else:
        assert np.array_equal(wide.real.astype(x.real.dtype), x.real)
        assert np.array_equal(wide.imag.astype(x.real.dtype), np.imag(x))
        assert np.signbit(wide.real[0, 0])
    want = csvd.svd(wide, extra=wide[:, :1])
    # As given, in the other byte order, strided, unaligned (from a buffer at an odd offset),
    # read-only, and as nested lists (complex128 and float64).
    buf = np.zeros(x.nbytes + 1, np.uint8)
    unaligned = np.frombuffer(buf.data, x.dtype, count=x.size, offset=1).reshape(x.shape)
    unaligned[...] = x
    assert unaligned.flags.aligned == (x.dtype.alignment == 1)
    read_only = x.copy()
    read_only.flags.writeable = False
    forms = [x, x.astype(x.dtype.newbyteorder()), np.asfortranarray(x),
             np.repeat(x, 2, axis=1)[:, ::2], unaligned, read_only]
    if x.dtype in (np.float64, np.complex128):
        forms.append(x.tolist())
    for form in forms:
        got = csvd.svd(form, extra=wide[:, :1])
        assert all(same_bits(g, w) for g, w in zip(got, want)), type(form)


SMALL = [bool, np.int8, np.uint8, np.int16, np.uint16]


@pytest.mark.parametrize("extended", [True, False], ids=["extended", "narrow"])
@pytest.mark.parametrize("dtype", SMALL, ids=[np.dtype(d).name for d in SMALL])
def test_booleans_and_small_integers_take_the_float32_path(monkeypatch, dtype, extended):
    """float32 holds them exactly, so a float32 result is that of the float32 input, also where
    long double is narrow (the module's _EXTENDED false), which refuses a result rounded from
    an input of more precision: int32, which float32 does not hold, is refused there."""
    monkeypatch.setattr(csvd, "_EXTENDED", extended)
    x = exact_samples(dtype, np.random.default_rng(26))
    e = x[:, :1]
    want = csvd.svd(x.astype(np.float32), extra=e.astype(np.float32))
    got = csvd.svd(x, extra=e, dtype=np.float32)
    assert all(same_bits(g, w) for g, w in zip(got, want))
    assert all(same_bits(g, w) for g, w in zip(csvd.svd(x, extra=e), csvd.svd(
        x.astype(np.float64), extra=e.astype(np.float64))))  # float64 by default, as NumPy's
    if not extended:
        with pytest.raises(TypeError, match="rounded once from long double"):
            csvd.svd(x.astype(np.int32), dtype=np.float32)


@pytest.mark.parametrize("bad", [np.array([["a", "b"]]), np.array([[1, 2]], dtype=object),
                                 np.zeros((2, 2), "datetime64[s]")], ids=["str", "object", "datetime"])
def test_a_non_numeric_dtype_is_a_type_error(bad):
    with pytest.raises(TypeError, match="real or complex numeric dtype"):
        csvd.svd(bad)
    with pytest.raises(TypeError, match="real or complex numeric dtype"):
        csvd.svd(np.eye(2), extra=bad.reshape(2, -1))


SMALLER_SIDE = r"shape \(%d, %d\); CSVD needs the smaller side at most 8 and the larger at most 268435455"
SHAPE_ERRORS = [  # a's shape, extra's shape, what the message names
    ((9, 9), None, SMALLER_SIDE % (9, 9)),
    ((3, 9, 10), None, SMALLER_SIDE % (9, 10)),
    ((10, 9), None, SMALLER_SIDE % (10, 9)),
    ((2**28, 0), None, SMALLER_SIDE % (2**28, 0)),  # empty, longer than the library takes
    ((0, 2**28), None, SMALLER_SIDE % (0, 2**28)),
    # A full factor past the library's int offsets; full_matrices=False takes them.
    ((46341, 2), None, r"full U \(46341, 46341\) has more than 2147483648 elements"),
    ((1, 46341), None, r"full Vh \(46341, 46341\) has more than 2147483648 elements"),
    ((5, 3), (5, 6), r"n \+ p <= 8"),
    ((3, 5), (3, 1), r"with extra CSVD needs m >= n"),
    ((3, 0), (3, 1), r"at least one row and one column"),
    # Empty stacks whose matrix sizes narrowed to a 32-bit int would read 3, 2 and 2.
    ((0, 2**32 + 3, 2), None, SMALLER_SIDE % (2**32 + 3, 2)),
    ((0, 5, 2**32 + 2), None, SMALLER_SIDE % (5, 2**32 + 2)),
    ((0, 5, 3), (0, 5, 2**32 + 2), r"n \+ p <= 8"),
    ((5, 3), (4, 2), r"extra has 4 rows, a has 5"),
    ((2, 5, 3), (3, 5, 2), r"do not broadcast"),
]


@pytest.mark.parametrize("a_shape,e_shape,message", SHAPE_ERRORS)
def test_a_shape_outside_the_limits_is_a_value_error_naming_them(a_shape, e_shape, message):
    extra = None if e_shape is None else np.ones(e_shape)
    with pytest.raises(ValueError, match=message) as err:
        csvd.svd(np.ones(a_shape), extra=extra)
    assert not isinstance(err.value, LinAlgError)


def test_fewer_than_two_dimensions_and_bad_thread_counts():
    for bad in (np.ones(3), np.float64(2.0)):
        with pytest.raises(LinAlgError, match="at least two-dimensional"):
            csvd.svd(bad)
    with pytest.raises(LinAlgError, match="at least two-dimensional"):
        csvd.svd(np.eye(3), extra=np.ones(3))
    for threads, error in [(0, ValueError), (-2, ValueError), (1.5, TypeError), ("2", TypeError)]:
        with pytest.raises(error):
            csvd.svd(np.eye(3), threads=threads)


def with_entry(shape, index, value, dtype=np.complex128, rng_seed=12):
    a = gaussian(np.random.default_rng(rng_seed), shape).astype(dtype)
    a[index] = value
    return a


CAUSES = {  # each cause the routine reports, and the words of the message that name it
    "not finite": "NaN or infinite entry in ",
    "values": "result out of range: its largest singular value lies outside the normal range",
    "U^H E": "result out of range: U^H E lies outside the range of",
}
# U^H E of this E leaves float32's range (its first entry is -sqrt(2) 3e38) but not float64's.
BIG_E = np.full((2, 1), 3e38, np.float32)

FAILURES = [  # a, extra, the result dtype, the index named (None: unstacked), the cause
    (with_entry((2, 3, 4, 4), (1, 2, 3, 0), np.nan), None, None, (1, 2), "not finite"),
    (with_entry((4, 4), (0, 1), complex(0, np.inf)), None, None, None, "not finite"),
    (with_entry((5, 4, 2), (0, 0, 0), 1), with_entry((5, 4, 1), (3, 2, 0), np.inf), None, (3,),
     "not finite"),
    # Single-precision results cannot hold singular values beyond float's range.
    (gaussian(np.random.default_rng(12), (3, 4, 4)) * [[[1]], [[1e39]], [[1]]], None,
     np.complex64, (1,), "values"),
    (np.stack([np.eye(3), 1e-41 * np.eye(3)]), None, np.complex64, (1,), "values"),
    (np.stack([np.eye(3), 1e-41 * np.eye(3)]), np.ones((2, 3, 1)), np.complex64, (1,), "values"),
    # Nor double-precision ones beyond double's.
    (np.stack([np.eye(2), 1e308 * np.ones((2, 2))]), None, None, (1,), "values"),
    (np.ones((3, 2, 1), np.float32), np.stack([BIG_E / 4, BIG_E, BIG_E]), None, (1,), "U^H E"),
    (np.ones((2, 1)), BIG_E.astype(np.float64), np.complex64, None, "U^H E"),
]


@pytest.mark.parametrize("a,extra,dtype,index,cause", FAILURES)
def test_a_false_result_is_a_linalg_error_naming_the_stack_index_and_the_cause(
        a, extra, dtype, index, cause):
    with pytest.raises(LinAlgError) as err:
        csvd.svd(a, extra=extra, dtype=dtype)
    text = str(err.value)
    assert (f"at index {index} of the stack" in text) if index else ("index" not in text)
    assert [c for c, words in CAUSES.items() if words in text] == [cause], text
    if cause == "not finite":  # named once, with the array that holds the entry
        assert text.count("NaN or infinite") == 1, text
        in_extra = extra is not None and not np.all(np.isfinite(extra))
        assert text.endswith("in extra" if in_extra else "in a"), text
    if cause == "U^H E":  # the wider type holds it
        csvd.svd(a, extra=extra, dtype=np.complex128)


@pytest.mark.parametrize("a,want", [
    (np.diag([1e300, 3e299]), [1e300, 3e299]),
    (np.eye(4) * 1e-39, [1e-39] * 4),
    (np.array([[1e-305, 0], [0, 1e-300]]), [1e-300, 1e-305]),
])
def test_double_results_hold_singular_values_beyond_floats_range(a, want):
    s = csvd.svd(a, compute_uv=False)
    assert s.dtype == np.float64
    # Each value carries single precision, scaled by a power of two in double: a relative error
    # of a few units of 2^-24.
    np.testing.assert_allclose(s, want, rtol=4 * 2.0**-24, atol=0)


def test_the_first_failing_matrix_is_named_whatever_the_threads():
    a = gaussian(np.random.default_rng(13), (1000, 3, 3))
    a[700, 0, 0] = a[5, 2, 1] = a[999, 1, 1] = np.nan
    for threads in (1, 2, 4, 16):
        with pytest.raises(LinAlgError, match=r"at index \(5,\) of the stack"):
            csvd.svd(a, threads=threads)


def test_every_thread_count_gives_the_same_bytes():
    rng = np.random.default_rng(14)
    a = gaussian(rng, (3001, 6, 4))
    a[::3] *= 2.0**-80  # scaled and unscaled matrices interleaved
    a[1::7, :, 1] = 0
    e = gaussian(rng, (3001, 6, 3))
    want = csvd.svd(a, extra=e, threads=1)
    for threads in (2, 3, 7, None, 10**4, 2**70):  # more threads than matrices, than an int
        got = csvd.svd(a, extra=e, threads=threads)
        assert all(same_bits(g, w) for g, w in zip(got, want)), threads


@pytest.mark.parametrize("dtype, result", [
    ("float64", None),  # the real form writes the results itself
    ("float64", "float32"),  # through the real form's buffers, rounded once into float32
    ("float32", "float64"),  # the input widened in a buffer
    ("complex128", "complex64"),  # through the complex form's buffers
])
def test_each_matrix_of_a_long_stack_gets_its_own_bits_whatever_chunk_it_falls_in(dtype, result):
    # The stack goes to the batched call in chunks whose sizes follow the time they take (the
    # first 16 matrices, then chunks of up to 16 times as many), reusing one set of buffers
    # from chunk to chunk; each slice of the stack, and each matrix alone, goes in other chunks.
    rng = np.random.default_rng(16)
    a = rng.standard_normal((6000, 3, 3))
    if dtype.startswith("complex"):
        a = a + 1j * rng.standard_normal(a.shape)
    a = a.astype(dtype)
    a[::5] *= 2.0**-70  # scaled and unscaled matrices interleaved
    a[2::9, :, 1] = 0
    whole = csvd.svd(a, dtype=result, threads=1)
    cuts = [0, 1, 17, 300, 301, 4500, 6000]
    for lo, hi in zip(cuts, cuts[1:]):
        part = csvd.svd(a[lo:hi], dtype=result, threads=1)
        assert all(same_bits(w[lo:hi], x) for w, x in zip(whole, part)), (lo, hi)
    for k in list(range(0, 6000, 97)) + [5999]:
        alone = csvd.svd(a[k], dtype=result)
        assert all(same_bits(w[k], x) for w, x in zip(whole, alone)), k


def test_the_gil_is_released_while_the_stack_is_decomposed():
    a = gaussian(np.random.default_rng(15), (40000, 5, 5))
    span = {}

    def work():
        span["start"] = time.perf_counter()
        csvd.svd(a, compute_uv=False, threads=1)
        span["end"] = time.perf_counter()

    worker = threading.Thread(target=work)
    stamps = []
    worker.start()
    while worker.is_alive():
        stamps.append(time.perf_counter())
    worker.join()
    middle = span["start"] + 0.25 * (span["end"] - span["start"])
    end = span["end"] - 0.25 * (span["end"] - span["start"])
    # With the GIL held, this thread could not run at all in the middle of the call.
    assert sum(middle < t < end for t in stamps) > 0


def test_lstsq_agrees_with_numpy_on_full_rank_problems():
    rng = np.random.default_rng(16)
    a = gaussian(rng, (30, 8, 5))
    b = gaussian(rng, (30, 8, 3))
    x, res, rank, s = csvd.lstsq(a, b)
    assert x.shape == (30, 5, 3) and res.shape == (30, 3) and np.all(rank == 5)
    for k in range(30):
        xr, rr, _, sr = np.linalg.lstsq(a[k], b[k], rcond=None)
        cond = sr[0] / sr[-1]
        # The least-squares error bound: cond for the solution, cond^2 for the residual's part.
        scale = np.linalg.norm(xr) + cond * np.linalg.norm(b[k] - a[k] @ xr) / sr[0]
        assert np.abs(x[k] - xr).max() < THRESH * 8 * ULP * cond * scale, k
        assert np.abs(res[k] - rr).max() < THRESH * 8 * ULP * np.linalg.norm(b[k]) ** 2, k
        assert np.array_equal(s[k], csvd.svd(a[k], compute_uv=False))
    xv, rv, _, _ = csvd.lstsq(a, b[0, :, 0])
    assert xv.shape == (30, 5) and rv.shape == (30, 1)  # NumPy's (1,) for each matrix
    assert same_bits(xv[0], csvd.lstsq(a[0], b[0, :, :1])[0][:, 0])


def test_lstsq_on_rank_deficient_problems_gives_the_minimum_norm_solution():
    rng = np.random.default_rng(17)
    a = gaussian(rng, (10, 6, 2)) @ gaussian(rng, (10, 2, 4))  # rank 2
    b = gaussian(rng, (10, 6, 2))
    x, res, rank, _ = csvd.lstsq(a, b)
    assert np.all(rank == 2)
    for k in range(10):
        xr = np.linalg.pinv(a[k], rcond=1e-5) @ b[k]
        tol = THRESH * 6 * ULP * np.linalg.cond(a[k][:, :2]) ** 2 * np.linalg.norm(xr)
        assert np.abs(x[k] - xr).max() < tol, k
        direct = (np.abs(b[k] - a[k] @ x[k].astype(np.complex128)) ** 2).sum(axis=0)
        assert np.allclose(res[k], direct, rtol=THRESH * 6 * ULP), k
    with pytest.raises(ValueError, match=r"n \+ k <= 8 \(a has 4 columns and b 5\)"):
        csvd.lstsq(a, gaussian(rng, (10, 6, 5)))
    with pytest.raises(ValueError, match=r"csvd.lstsq: b has 4 rows, a has 3"):
        csvd.lstsq(np.eye(3), np.ones(4))


def test_the_engine_refuses_shapes_that_would_take_it_out_of_bounds():
    from csvd import _core

    d, z = np.dtype(np.complex128), np.complex128
    calls = [  # a, extra, jobu, threads: each past a limit that the public functions check first
        (np.zeros((1, 9, 9)), None, 2, 1),
        (np.zeros((1, 9, 10)), None, 2, 1),
        (np.zeros((1, 46341, 1)), None, 2, 1),  # a full U of more than 2**31 elements
        (np.zeros((1, 1, 46341)), None, 2, 1),  # a full V^H likewise
        (np.zeros((1, 4, 3)), np.zeros((1, 4, 6), z), 2, 1),
        (np.zeros((1, 2, 3)), np.zeros((1, 2, 1), z), 2, 1),  # wide, with E
        (np.zeros((1, 4, 3)), np.zeros((1, 5, 1), z), 2, 1),
        (np.zeros((2, 4, 3)), np.zeros((1, 4, 1), z), 2, 1),
        (np.zeros((1, 4, 3)), None, 3, 1),
        (np.zeros((1, 4, 3)), None, 2, -1),
        (np.zeros((0, 2**32 + 4, 3)), None, 2, 1),  # 4 rows when narrowed to int
        (np.zeros((0, 4, 3)), np.zeros((0, 4, 2**32 + 1), z), 2, 1),
    ]
    for a, e, jobu, threads in calls:
        with pytest.raises(ValueError):
            _core.decompose(a, e, jobu, True, True, d, threads)
    unaligned = np.frombuffer(np.zeros(12 * 8 + 1, np.uint8).data, np.float64, 12, 1)
    wrong = [  # a, extra, result type
        (np.zeros((1, 3, 4)).transpose(0, 2, 1), None, d),  # not C-contiguous
        (unaligned.reshape(1, 4, 3), None, d),
        (np.zeros((1, 4, 3)), np.zeros((1, 4, 1), np.clongdouble), d),  # E not of the call's type
        (np.zeros((1, 4, 3), z), None, np.dtype(np.float64)),  # a real result of a complex input
        (np.zeros((1, 4, 3)), None, np.dtype(np.int64)),
        (np.zeros((1, 4, 3), np.int32), None, d),
    ]
    for a, e, result in wrong:
        with pytest.raises(TypeError):
            _core.decompose(a, e, 2, True, True, result, 1)


# Input dtypes and shapes against numpy.linalg.svd's result types and shapes. The dtypes NumPy's
# linear algebra refuses get the types of their own precision.
OWN_TYPES = {np.float16: (np.float32, np.float32), np.longdouble: (np.longdouble, np.longdouble),
             np.clongdouble: (np.clongdouble, np.longdouble)}
TYPE_SHAPES = [(4, 3), (3, 5), (1, 8), (8, 1), (3, 0), (0, 3), (0, 0), (2, 0, 3), (2, 3, 5, 2),
               (0, 4, 2), (9, 3), (3, 11), (2, 20, 1), (12, 0), (0, 12)]


@pytest.mark.parametrize("dtype", DTYPES, ids=[np.dtype(d).name for d in DTYPES])
def test_result_types_and_shapes_are_numpys(dtype):
    rng = np.random.default_rng(20)
    for shape in TYPE_SHAPES:
        a = (rng.standard_normal(shape) * 3 + (1j * rng.standard_normal(shape)
                                              if np.dtype(dtype).kind == "c" else 0))
        a = a.astype(dtype) if np.dtype(dtype).kind != "b" else a > 0
        for options in ({}, {"full_matrices": False}, {"compute_uv": False}):
            got = csvd.svd(a, **options)
            got = got if isinstance(got, tuple) else (got,)
            if dtype in OWN_TYPES:
                ref = np.linalg.svd(a.astype(np.complex128), **options)
                ref = ref if isinstance(ref, tuple) else (ref,)
                u_type, s_type = OWN_TYPES[dtype]
                want_types = [u_type, s_type, u_type] if len(ref) == 3 else [s_type]
            else:
                ref = np.linalg.svd(a, **options)
                ref = ref if isinstance(ref, tuple) else (ref,)
                want_types = [r.dtype for r in ref]
            where = (np.dtype(dtype).name, shape, options)
            assert [g.shape for g in got] == [r.shape for r in ref], where
            assert [g.dtype for g in got] == [np.dtype(t) for t in want_types], where
            if 0 in shape[-2:]:  # no values; identities for the full factors, as NumPy's
                assert all(np.array_equal(g, r) for g, r in zip(got, ref)), where


ROUNDED = [  # the input's dtype, the result's (None: the default for the input)
    (np.complex128, None), (np.complex128, np.complex64), (np.complex64, None),
    (np.complex64, np.complex128), (np.clongdouble, np.complex128), (np.clongdouble, np.complex64),
    (np.float64, None), (np.float32, None), (np.float64, np.complex128), (np.float64, np.float32),
    (np.longdouble, np.float64), (np.int64, None), (np.float32, np.longdouble),
]


@pytest.mark.parametrize("in_type,out_type", ROUNDED,
                         ids=[f"{np.dtype(i).name}-{o and np.dtype(o).name}" for i, o in ROUNDED])
def test_each_result_is_the_extended_value_rounded_once(in_type, out_type):
    """Against the extended results (themselves checked against the library's bits above),
    each rounded once, to nearest, by NumPy's cast. The inputs need every bit of their type,
    so a decomposition of the input rounded into the result's precision (complex128 into
    complex64, say) gives other results, and so does a rounding other than to nearest."""
    rng = np.random.default_rng(21)
    kind = np.dtype(in_type).kind
    base = ext_complex(rng, (300, 6, 4)) if kind == "c" else ext_parts(rng, (300, 6, 4))
    if kind in "iu":
        base = np.ldexp(base, 62)
    a = base.astype(in_type)
    e = np.flip(base[:, :, :3], axis=0).astype(in_type)
    cases = [(a, e, {}), (a, e, {"full_matrices": False}), (a, None, {"compute_uv": False}),
             (np.swapaxes(a, -1, -2)[:, :3], None, {"full_matrices": False})]  # wide, thin
    for x, ex, options in cases:
        got = csvd.svd(x, extra=ex, dtype=out_type, **options)
        got = got if isinstance(got, tuple) else (got,)
        wide = x.astype(np.clongdouble)
        ext = csvd.svd(wide, extra=None if ex is None else ex.astype(np.clongdouble), **options)
        ext = ext if isinstance(ext, tuple) else (ext,)
        for g, w in zip(got, ext):
            want = (w if g.dtype.kind == "c" else w.real).astype(g.dtype)
            assert same_bits(g, want), (options, g.dtype)
        if out_type is None:
            ref = np.linalg.svd(x.astype(np.complex128 if kind == "c" else np.float64), **options)
            kinds = [r.dtype.kind for r in (ref if isinstance(ref, tuple) else (ref,))]
            assert [g.dtype.kind for g in got[: len(kinds)]] == kinds, options


def real_samples(rng, m, n):
    """Real m-by-n matrices that take the routine along its paths: zero pivots, a zero column,
    negative entries, small integers, rank one and rank two, scales far from 1."""
    a = rng.standard_normal((40, m, n))
    a[0::5, 0, 0] = 0
    a[1::5, :, 0] = 0
    a[2::5] = np.round(a[2::5] * 2)
    a[3::5] = rng.standard_normal((8, m, 1)) * rng.standard_normal((8, 1, n))
    if min(m, n) > 2:
        a[4::5] = rng.standard_normal((8, m, 2)) @ rng.standard_normal((8, 2, n))
    a[::7] *= 2.0**-70
    a[1::9] *= 2.0**70
    return -np.abs(a) * (a[..., :1, :1] > 0) + a * (a[..., :1, :1] <= 0)


def test_the_factors_of_a_real_matrix_are_real():
    rng = np.random.default_rng(22)
    for m in range(1, 9):
        for n in range(1, 9):
            a = real_samples(rng, m, n)
            e = real_samples(rng, m, 8 - n) if m >= n and n < 8 else None
            for options in ({}, {"full_matrices": False}):
                ext = csvd.svd(a, extra=e, dtype=np.clongdouble, **options)
                for name, r in zip(("u", "s", "vh", "uhe"), ext):
                    if r.dtype.kind == "c":
                        assert not np.any(r.imag), (m, n, options, name)
                real = csvd.svd(a, extra=e, dtype=np.longdouble, **options)
                assert all(same_bits(x, y.real) for x, y in zip(real, ext)), (m, n, options)


def test_a_wide_matrix_is_decomposed_through_its_conjugate_transpose():
    rng = np.random.default_rng(23)
    for m, n in [(1, 2), (3, 5), (1, 8), (4, 6), (7, 8)]:
        a = ext_complex(rng, (20, m, n))
        ah = np.conj(np.swapaxes(a, -1, -2))

        def adjoint(x):
            return np.conj(np.swapaxes(x, -1, -2))

        for full in (True, False):
            u, s, vh = csvd.svd(a, full)
            ut, st, vht = csvd.svd(ah, full)
            assert same_bits(u, adjoint(vht)) and same_bits(s, st), (m, n, full)
            assert same_bits(vh, adjoint(ut)), (m, n, full)
        z = a.astype(np.complex128)
        u, s, vh = csvd.svd(z, full_matrices=False)
        err = np.abs(z - (u * s[..., None, :]) @ vh).sum(axis=-2).max(axis=-1)
        assert (err / (np.abs(z).sum(axis=-2).max(axis=-1) * n * ULP)).max() < THRESH, (m, n)


def test_numpys_call_forms_version_and_named_result():
    rng = np.random.default_rng(24)
    x = gaussian(rng, (3, 4, 4))
    herm = x + np.conj(np.swapaxes(x, -1, -2))
    for a in (x, herm):  # hermitian changes nothing, whether or not a is Hermitian
        want = csvd.svd(a)
        for got in (csvd.svd(a, True, True, True), csvd.svd(a, hermitian=True)):
            assert all(same_bits(g, w) for g, w in zip(got, want))
    assert same_bits(csvd.svd(herm, compute_uv=False, hermitian=True),
                     csvd.svd(herm, compute_uv=False))
    result = csvd.svd(x)
    assert isinstance(result, tuple) and result._fields == ("U", "S", "Vh")
    assert same_bits(result.U, result[0]) and same_bits(result.S, result[1])
    u, s, vh = result
    assert same_bits(vh, result.Vh)
    project = tomllib.loads((Path(__file__).parents[2] / "pyproject.toml").read_text())
    assert csvd.__version__ == project["project"]["version"]


LSTSQ_RCOND = [  # a, b, rcond, the solution, its rank
    (np.array([[1.0, 0, 0], [2, 0, 0], [3, 0, 0], [4, 0, 0]]), np.array([1.0, 2, 3, 4]), -1,
     [1, 0, 0], 1),
    (np.array([[1.0, 0, 0], [2, 0, 0], [3, 0, 0], [4, 0, 0]]), np.array([1.0, 2, 3, 4]), 0,
     [1, 0, 0], 1),
    (np.zeros((3, 2)), np.ones(3), None, [0, 0], 0),
    (np.zeros((3, 2)), np.ones(3), -1, [0, 0], 0),
    # s = 1 and 2e-7: the default cut-off, 3 eps, drops the second; machine precision keeps it.
    (np.array([[1.0, 0], [0, 2e-7], [0, 0]]), np.array([1.0, 2e-7, 1]), None, [1, 0], 1),
    (np.array([[1.0, 0], [0, 2e-7], [0, 0]]), np.array([1.0, 2e-7, 1]), -1, [1, 1], 2),
]


@pytest.mark.parametrize("a,b,rcond,want,rank", LSTSQ_RCOND)
def test_lstsq_cut_off(a, b, rcond, want, rank):
    x, residuals, r, s = csvd.lstsq(a, b, rcond=rcond)
    assert np.all(np.isfinite(x)) and np.isfinite(residuals), (x, residuals)
    assert r == rank
    assert np.abs(x - want).max() < THRESH * a.shape[0] * ULP * max(1, np.abs(want).max())
    assert x.dtype == np.float64 and s.dtype == np.float64 and residuals.dtype == np.float64


def run_python(code):
    """Starts code in a fresh interpreter (this one, with csvd), returning its process."""
    return subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


@pytest.mark.parametrize("delay", [0.02, 0.5])
def test_ctrl_c_interrupts_a_long_stack_within_half_a_second(delay):
    # A few seconds of work on one thread, in one call (much more with SoftExt); the signal
    # comes in the first slices of the stack or later.
    proc = run_python(
        "import signal, time, numpy as np, csvd\n"
        # Python's own handler, also where the test runs with SIGINT ignored (in the background)
        "signal.signal(signal.SIGINT, signal.default_int_handler)\n"
        "g = np.random.default_rng(1)\n"
        "a = (g.standard_normal((300_000, 8, 8), np.float32)\n"
        "     + 1j * g.standard_normal((300_000, 8, 8), np.float32)).astype(np.complex64)\n"
        "print('start', flush=True)\n"
        "t = time.perf_counter()\n"
        "try:\n"
        "    csvd.svd(a, compute_uv=False, threads=1)\n"
        "    print('finished', time.perf_counter() - t)\n"
        "except KeyboardInterrupt:\n"
        "    print('interrupted', time.perf_counter() - t)\n")
    try:
        assert proc.stdout.readline() == "start\n", proc.stderr.read()
        time.sleep(delay)
        sent = time.perf_counter()
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=30)
        ended = time.perf_counter() - sent
    finally:
        proc.kill()
    assert out.startswith("interrupted"), out + err
    assert ended < 0.5, ended


@pytest.mark.parametrize("count,threads,cores,extra", [
    (10000, 10**4, 2, 1),  # capped at the cores
    (3, 10**4, 4, 2),      # at the matrices
    (1, 10**4, 2, 0),
    (10000, 3, 4, 2),      # as asked
    (10000, None, 2, 1),   # the library's choice: one per core for a large stack
    (2, None, 4, 0),       # and one thread for two small matrices
])
def test_threads_are_capped_at_the_cores_and_the_matrices(count, threads, cores, extra):
    counter = os.environ.get("CSVD_THREAD_COUNT")
    if not counter:
        pytest.skip("CSVD_THREAD_COUNT names no thread counter to preload (ctest sets it)")
    if len(os.sched_getaffinity(0)) < cores:
        pytest.skip(f"needs {cores} cores")
    # The most threads running at once during the call beyond those before it (NumPy's own,
    # say), as the preloaded pthread_create counts them: the batched call's workers, the
    # calling thread being one of the threads that share the stack.
    code = (
        "import ctypes, os, sys, numpy as np, csvd\n"
        "count, threads, cores = (int(x) for x in sys.argv[1:])\n"
        "os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:cores])\n"
        "a = np.random.default_rng(1).standard_normal((count, 8, 8))\n"
        "counter = ctypes.CDLL(os.environ['CSVD_THREAD_COUNT'])\n"
        "counter.thread_count_reset()\n"
        "before = counter.thread_count_running()\n"
        "csvd.svd(a, threads=None if threads == 0 else threads)\n"
        "print(counter.thread_count_most() - before)\n")
    run = subprocess.run(
        [sys.executable, "-c", code, str(count), str(threads or 0), str(cores)],
        capture_output=True, text=True, timeout=120, check=True,
        env=dict(os.environ, LD_PRELOAD=counter))
    assert int(run.stdout) == extra, run.stderr


def test_a_result_narrower_than_the_input_is_rounded_once_not_twice():
    """U^H E of A = [3, 4]^T and E = [0, e]^T has the second entry e - 4 q, q = e / 10 rounded
    once into extended precision: 0.6 e within a few extended last places. With e the double
    nearest 5 M / 3, M in [1, 1.2) midway between two float32 values, that lies off M but within
    half a double's last place of it: rounded through double it lands on M and goes to even,
    rounded once it goes to the side of M it lies on, the other way for about half of them."""
    rng = np.random.default_rng(25)
    f = rng.uniform(1, 1.2, 4000).astype(np.float32)
    mid = f.astype(np.longdouble) + np.spacing(f).astype(np.longdouble) / 2
    a = np.broadcast_to(np.array([[3.0], [4.0]]), (len(f), 2, 1))
    extra = np.zeros((len(f), 2, 1))
    extra[:, 1, 0] = (mid * 5 / 3).astype(np.float64)
    for in_type, out_type, ext_type in [(np.float64, np.float32, np.longdouble),
                                        (np.complex128, np.complex64, np.clongdouble)]:
        args = (a.astype(in_type),)
        kw = {"compute_uv": False, "extra": extra.astype(in_type)}
        ext = csvd.svd(*args, dtype=ext_type, **kw)[1]
        once = ext.astype(out_type)
        twice = ext.astype(in_type).astype(out_type)
        assert np.count_nonzero(once != twice) > 100, in_type  # the case this test is for
        assert same_bits(csvd.svd(*args, **kw, dtype=out_type)[1], once), in_type


# Tall and wide matrices: the smaller side at most 8, the other of any length.
LONG_SHAPES = [(9, 1), (9, 8), (17, 5), (64, 8), (4096, 3), (1, 9), (3, 4096), (8, 64)]
LONG_IDS = [f"{m}x{n}" for m, n in LONG_SHAPES]
# Full factors go through csvd_rawcall's text up to this longer side (their words grow with its
# square); beyond it their first columns are compared with the thin call's below.
FULL_BITS_MOST = 64
# The full factors below are formed of at most this many rows (columns, wide) of the matrix: each
# of their columns costs a back-transformation along the whole side, 15 s at 4096 on SoftExt.
FULL_MOST = 1024


@pytest.mark.parametrize("m,n", LONG_SHAPES, ids=LONG_IDS)
def test_long_bits_equal_the_cpp_interface(m, n):
    rng = np.random.default_rng(100 * m + n)
    p = 8 - n if m >= n else 0
    a, e = path_stack(rng, m, n, p)
    forms = [("thin", "thin", {"full_matrices": False}), ("none", "none", {"compute_uv": False})]
    if max(m, n) <= FULL_BITS_MOST:
        forms.append(("full", "full", {}))
    for jobu, jobvt, options in forms:
        out = csvd.svd(a, extra=e if p else None, threads=3, **options)
        out = out if isinstance(out, tuple) else (out,)
        u, s, vh = out[:3] if jobu != "none" else (None, out[0], None)
        lib = rawcall_svd([(a[k], e[k], jobu, jobvt) for k in range(len(a))])
        for k, (status, ls, lu, lvh, luhe) in enumerate(lib):
            where = f"{m}x{n} p={p} {jobu} matrix {k}"
            assert status == 0, where
            assert words(s[k]) == ls, where
            if jobu != "none":
                assert words(u[k]) == lu and words(vh[k]) == lvh, where
            if p:
                assert words(out[-1][k]) == luhe, where


def unitary_ratio(q, rng):
    """|q^H q - I| (its largest column sum) in units of ulp scaled by q's rows, the largest over
    the stack q; through four random probes x, |q^H (q x) - x|, where q has more than 64
    columns (the product itself would cost the cube of its side)."""
    qh = np.conj(np.swapaxes(q, -1, -2))
    rows, cols = q.shape[-2:]
    if cols <= 64:
        err = np.abs(qh @ q - np.eye(cols)).sum(axis=-2).max(axis=-1)
        return err.max() / (rows * ULP)
    x = gaussian(rng, (cols, 4))
    err = np.abs(qh @ (q @ x) - x).sum(axis=-2) / np.abs(x).sum(axis=-2)
    return err.max() / (rows * ULP)


def design_columns(rng, count, m, n):
    """Tall data matrices as fits have them: a constant column of 0.1s (the intercept, whose
    squares a float sum along the column rounds at every step) beside random columns graded by
    2^-8 each; wide ones (m < n) their conjugate transposes."""
    rows, cols = max(m, n), min(m, n)
    x = gaussian(rng, (count, rows, cols)) * 2.0 ** (-8 * np.arange(cols))
    x[..., 0] = 0.1
    return x if m >= n else np.conj(np.swapaxes(x, -1, -2))


@pytest.mark.parametrize("kind", ["gaussian", "design"])
@pytest.mark.parametrize("m,n", LONG_SHAPES, ids=LONG_IDS)
def test_long_matrices_decompose_and_agree_with_numpy(m, n, kind):
    """Residual and orthonormality ratios in units of ulp scaled by the longer side (the
    routine's norms are float sums along it), the values against NumPy's, the full factors'
    first columns against the thin ones (of the first FULL_MOST rows, or columns, of a longer
    matrix), and the other result types against the extended values rounded once."""
    rng = np.random.default_rng(200 * m + n)
    size, k = max(m, n), min(m, n)
    count = 3 if size > 64 else 20
    a = gaussian(rng, (count, m, n)) if kind == "gaussian" else design_columns(rng, count, m, n)
    u, s, vh = csvd.svd(a, full_matrices=False)
    assert u.shape == a.shape[:1] + (m, k) and vh.shape == a.shape[:1] + (k, n)
    recon = (u * s[..., None, :]) @ vh
    norm1 = np.abs(a).sum(axis=-2).max(axis=-1)
    ratios = {
        "residual": (np.abs(a - recon).sum(axis=-2).max(axis=-1) / (norm1 * size * ULP)).max(),
        "thin U": unitary_ratio(u, rng),
        "thin V": unitary_ratio(np.conj(np.swapaxes(vh, -1, -2)), rng),
    }
    part = np.ascontiguousarray(a[:1, :FULL_MOST, :FULL_MOST])
    uf, sf, vhf = csvd.svd(part)
    pm, pn = part.shape[-2:]
    assert uf.shape == (1, pm, pm) and vhf.shape == (1, pn, pn)
    ratios["full U"] = unitary_ratio(uf, rng)
    ratios["full V"] = unitary_ratio(np.conj(np.swapaxes(vhf, -1, -2)), rng)
    for name, r in ratios.items():
        assert r < THRESH, (m, n, kind, name, r)
    # A full factor's first k columns (rows of V^H) have the bits of the thin call's.
    ut, st, vht = csvd.svd(part, full_matrices=False)
    assert same_bits(uf[..., :k], ut) and same_bits(vhf[..., :k, :], vht) and same_bits(sf, st)
    assert same_bits(csvd.svd(a, compute_uv=False), s)
    assert np.all(s >= 0) and np.all(np.diff(s, axis=-1) <= 0)
    ref = np.linalg.svd(a, compute_uv=False)
    assert (np.abs(s - ref) / (size * ref[..., :1] * ULP)).max() < THRESH, (m, n, kind)
    # complex128 straight into the results, and through the extended values; a real matrix
    # through the widened copy of a and the real parts of the factors.
    ext = csvd.svd(a, full_matrices=False, dtype=np.clongdouble)
    assert all(same_bits(x, y.astype(x.dtype)) for x, y in zip((u, s, vh), ext))
    real = a.real.copy()
    got = csvd.svd(real, full_matrices=False)
    want = csvd.svd(real.astype(np.complex128), full_matrices=False)
    assert all(same_bits(x, y.real) for x, y in zip(got, want))


LSTSQ_TALL = [  # m, n, k (None: a one-dimensional b), the kind of a
    (4096, 3, None, "gaussian"), (4096, 4, None, "polynomial"), (4096, 7, 1, "polynomial"),
    (1000, 4, 4, "gaussian"), (9, 1, 7, "gaussian"), (500, 2, 6, "complex"),
]


@pytest.mark.parametrize("m,n,k,kind", LSTSQ_TALL)
def test_lstsq_on_tall_systems_agrees_with_numpy(m, n, k, kind):
    rng = np.random.default_rng(300 * m + 10 * n + (k or 0))
    if kind == "polynomial":  # a fit through m points in [-1, 1]
        a = np.vander(np.linspace(-1, 1, m), n, increasing=True)
    elif kind == "complex":
        a = gaussian(rng, (m, n))
    else:
        a = rng.standard_normal((m, n))
    b = rng.standard_normal((m,) if k is None else (m, k)) + a @ rng.standard_normal(
        (n,) if k is None else (n, k))
    x, res, rank, s = csvd.lstsq(a, b)
    xr, rr, rankr, sr = np.linalg.lstsq(a, b, rcond=None)
    assert (x.shape, res.shape, s.shape) == (xr.shape, rr.shape, sr.shape)
    assert x.dtype == xr.dtype and res.dtype == rr.dtype and s.dtype == sr.dtype
    assert rank == rankr == n
    cond = sr[0] / sr[-1]
    tol = THRESH * m * ULP
    scale = np.linalg.norm(xr) + cond * np.linalg.norm(b - a @ xr) / sr[0]
    assert np.abs(x - xr).max() < tol * cond * scale
    assert np.abs(res - rr).max() < tol * np.linalg.norm(b) ** 2
    assert np.abs(s - sr).max() < tol * sr[0]
    if k is None:  # as one right-hand side in a column
        x1, res1, _, _ = csvd.lstsq(a, b[:, None])
        assert same_bits(x, x1[:, 0]) and same_bits(res, res1)


LSTSQ_LIMITS = [  # a's shape, b's shape, what the message names
    ((100, 5), (100, 4), r"csvd.lstsq: with b CSVD needs n \+ k <= 8 \(a has 5 columns and b 4\)"),
    ((100, 8), (100,), r"n \+ k <= 8 \(a has 8 columns and b 1\)"),
    ((3, 100), (3,), r"csvd.lstsq: with b CSVD needs m >= n \(a has 3 rows and 100 columns\)"),
]


@pytest.mark.parametrize("a_shape,b_shape,message", LSTSQ_LIMITS)
def test_lstsq_limits(a_shape, b_shape, message):
    with pytest.raises(ValueError, match=message):
        csvd.lstsq(np.ones(a_shape), np.ones(b_shape))


def test_long_matrices_allocate_what_they_need_and_a_failed_allocation_is_a_memory_error():
    """In a process whose address space is limited to 192 MiB beyond what it holds: thin factors
    of a (3, 100000) and a (100000, 3) matrix, and of real stacks of such matrices, need some
    60 MB (their full factors 160 GB, a chunk's buffers for thousands of such matrices likewise);
    the working copy of a (2000000, 1) matrix, 512 MB, cannot be had, nor a full U of 20000
    rows, 6.4 GB."""
    if not hasattr(os, "sched_getaffinity") or not Path("/proc/self/status").exists():
        pytest.skip("needs Linux")
    code = (
        "import resource, numpy as np, csvd\n"
        "def used():\n"
        "    for line in open('/proc/self/status'):\n"
        "        if line.startswith('VmSize:'):\n"
        "            return int(line.split()[1]) * 1024\n"
        "rng = np.random.default_rng(1)\n"
        "wide = rng.standard_normal((3, 100000)) + 1j * rng.standard_normal((3, 100000))\n"
        "tall = np.ascontiguousarray(wide.T)\n"
        "real = rng.standard_normal((4, 3, 100000))\n"
        "real_tall = np.ascontiguousarray(real.transpose(0, 2, 1))\n"
        "long = np.ones((2_000_000, 1), np.complex128)\n"
        "csvd.svd(np.ones((9, 2)), threads=1)\n"
        "limit = used() + 192 * 2**20\n"
        "resource.setrlimit(resource.RLIMIT_AS, (limit, limit))\n"
        "for x in (wide, tall, real, real_tall):\n"
        "    u, s, vh = csvd.svd(x, full_matrices=False, threads=1)\n"
        "    print(u.shape, s.shape, vh.shape)\n"
        "for x, options in ((long, {'compute_uv': False}), (long[None], {'compute_uv': False}),\n"
        "                   (tall[:20000], {})):\n"
        "    try:\n"
        "        csvd.svd(x, threads=1, **options)\n"
        "        print('no error')\n"
        "    except MemoryError as error:\n"
        "        print('MemoryError:', error)\n"
        "print(csvd.svd(np.eye(3), compute_uv=False, threads=1))\n")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         timeout=120)
    lines = run.stdout.splitlines()
    assert run.returncode == 0, run.stdout + run.stderr
    assert lines[:4] == ["(3, 3) (3,) (3, 100000)", "(100000, 3) (3,) (3, 3)",
                         "(4, 3, 3) (4, 3) (4, 3, 100000)", "(4, 100000, 3) (4, 3) (4, 3, 3)"], lines
    working = ("CSVD could not allocate the working copy of the matrix{}, of shape (2000000, 1):"
               " it takes at least 512000000 bytes (256 per row of the longer side) on each"
               " thread")
    assert lines[4] == "MemoryError: csvd.svd: " + working.format(""), lines
    assert lines[5] == "MemoryError: csvd.svd: " + working.format(" at index (0,) of the stack")
    assert lines[6].startswith("MemoryError: Unable to allocate") and "20000, 20000)" in lines[6]
    assert lines[7] == "[1. 1. 1.]"


@pytest.mark.parametrize("example", ["polyfit.py", "principal_axes.py"])
def test_the_tall_examples_agree_with_numpy(example):
    path = Path(__file__).resolve().parents[2] / "examples" / "tall" / example
    run = subprocess.run([sys.executable, str(path)], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0 and "agrees with numpy: True" in run.stdout, run.stdout + run.stderr
