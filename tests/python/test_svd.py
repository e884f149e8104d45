"""The Python module csvd: bits against the C++ library, call forms, dtypes, accuracy against
NumPy, errors, threads and least squares."""

import threading
import time

import numpy as np
import pytest
from numpy.linalg import LinAlgError

import csvd
from rawbits import THRESH, ULP, negated, rawcall, same_bits, words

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
                assert words(s[k]) == ls, where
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
        want_types = [np.float32] if len(shapes) == 1 else [np.clongdouble, np.float32,
                                                             np.clongdouble]
        for out, extra_shape in ((plain, []), (with_e, [ex.shape])):
            assert [r.shape for r in out] == shapes + extra_shape, (x.shape, options)
            assert [r.dtype for r in out] == want_types + [np.clongdouble] * len(extra_shape)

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
    # As given, in the other byte order, strided, and as nested lists (complex128 and float64).
    forms = [x, x.astype(x.dtype.newbyteorder()), np.asfortranarray(x),
             np.repeat(x, 2, axis=1)[:, ::2]]
    if x.dtype in (np.float64, np.complex128):
        forms.append(x.tolist())
    for form in forms:
        got = csvd.svd(form, extra=wide[:, :1])
        assert all(same_bits(g, w) for g, w in zip(got, want)), type(form)


@pytest.mark.parametrize("bad", [np.array([["a", "b"]]), np.array([[1, 2]], dtype=object),
                                 np.zeros((2, 2), "datetime64[s]")], ids=["str", "object", "datetime"])
def test_a_non_numeric_dtype_is_a_type_error(bad):
    with pytest.raises(TypeError, match="real or complex numeric dtype"):
        csvd.svd(bad)
    with pytest.raises(TypeError, match="real or complex numeric dtype"):
        csvd.svd(np.eye(2), extra=bad.reshape(2, -1))


SHAPE_ERRORS = [  # a's shape, extra's shape, what the message names
    ((9, 2), None, r"1 <= n <= m <= 8"),
    ((3, 9, 9), None, r"1 <= n <= m <= 8"),
    ((2, 3), None, r"1 <= n <= m <= 8"),  # wide: m < n
    ((4, 0), None, r"1 <= n <= m <= 8"),
    ((0, 0), None, r"1 <= n <= m <= 8"),
    ((5, 3), (5, 6), r"n \+ p <= 8"),
    # Empty stacks whose matrix sizes narrowed to a 32-bit int would read 3, 2 and 2.
    ((0, 2**32 + 3, 2), None, r"1 <= n <= m <= 8"),
    ((0, 5, 2**32 + 2), None, r"1 <= n <= m <= 8"),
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


FAILURES = [  # a, extra, the index named (None: unstacked), the reason's words
    (with_entry((2, 3, 4, 4), (1, 2, 3, 0), np.nan), None, (1, 2), "NaN or infinite"),
    (with_entry((4, 4), (0, 1), complex(0, np.inf)), None, None, "NaN or infinite"),
    (with_entry((5, 4, 2), (0, 0, 0), 1), with_entry((5, 4, 1), (3, 2, 0), np.inf), (3,),
     "NaN or infinite"),
    (gaussian(np.random.default_rng(12), (3, 4, 4)) * [[[1]], [[1e39]], [[1]]], None, (1,),
     "normal range"),
    (np.stack([np.eye(3), 1e-41 * np.eye(3)]), None, (1,), "normal range"),
]


@pytest.mark.parametrize("a,extra,index,reason", FAILURES)
def test_a_false_result_is_a_linalg_error_naming_the_stack_index(a, extra, index, reason):
    with pytest.raises(LinAlgError, match=reason) as err:
        csvd.svd(a, extra=extra)
    text = str(err.value)
    assert (f"at index {index} of the stack" in text) if index else ("index" not in text)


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
    assert xv.shape == (30, 5) and rv.shape == (30,)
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
    with pytest.raises(ValueError, match=r"n \+ p <= 8"):
        csvd.lstsq(a, gaussian(rng, (10, 6, 5)))
    with pytest.raises(ValueError, match=r"csvd.lstsq: b has 4 rows, a has 3"):
        csvd.lstsq(np.eye(3), np.ones(4))


def test_the_engine_refuses_shapes_that_would_take_it_out_of_bounds():
    from csvd import _core

    calls = [  # a, extra, nu, nv: each past a limit that the public functions check first
        (np.zeros((1, 9, 2)), None, 9, 2),
        (np.zeros((1, 2, 3)), None, 2, 3),
        (np.zeros((1, 4, 3)), np.zeros((1, 4, 6), np.clongdouble), 4, 3),
        (np.zeros((1, 4, 3)), np.zeros((1, 5, 1), np.clongdouble), 4, 3),
        (np.zeros((2, 4, 3)), np.zeros((1, 4, 1), np.clongdouble), 4, 3),
        (np.zeros((1, 4, 3)), None, 5, 3),
        (np.zeros((1, 4, 3)), None, 4, 2),
        (np.zeros((1, 4, 3)), None, 4, 3, 0),
        (np.zeros((0, 2**32 + 4, 3)), None, 4, 3),  # 4 rows when narrowed to int
        (np.zeros((0, 4, 3)), np.zeros((0, 4, 2**32 + 1), np.clongdouble), 4, 3),
    ]
    for a, e, nu, nv, *threads in calls:
        with pytest.raises(ValueError):
            _core.decompose(a, e, nu, nv, threads[0] if threads else 1)
    with pytest.raises(TypeError):  # not C-contiguous
        _core.decompose(np.zeros((1, 3, 4)).transpose(0, 2, 1), None, 3, 3, 1)
