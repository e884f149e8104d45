"""Singular value decomposition of stacks of small complex matrices with CSVD.

CSVD decomposes a complex m-by-n matrix whose smaller side is at most 8 (a tall one of any
number of rows, a wide one of any number of columns) as A = U S V^H, holding every complex
value in x87 extended precision and every real one in single precision, so that a result is the
same to the last bit on every build. This module runs it over NumPy stacks of such matrices on
every core, with NumPy's result types:

>>> import numpy as np, csvd
>>> a = np.arange(12.0).reshape(4, 3) + 1j
>>> u, s, vh = csvd.svd(a)
>>> u.shape, s.dtype, vh.dtype
((4, 4), dtype('float64'), dtype('complex128'))

``svd`` follows ``numpy.linalg.svd``; ``lstsq`` solves least-squares problems with the extra
columns that CSVD transforms along with A.
"""

import math
import operator
from collections import namedtuple

import numpy as np
from numpy.linalg import LinAlgError

from . import _core

try:
    from importlib.metadata import PackageNotFoundError, version

    try:
        __version__ = version("csvd")
    except PackageNotFoundError:  # run from a source tree that was not installed
        __version__ = "unknown"
except ImportError:  # Python 3.7
    __version__ = "unknown"

__all__ = ["svd", "lstsq", "SVDResult", "MAX_SIZE", "MAX_LONG_SIDE", "__version__"]

MAX_SIZE = _core.MAX_SIZE
"""The largest min(m, n), and the largest n + p: the row length of CSVD's arrays."""

MAX_LONG_SIDE = _core.MAX_LONG_SIDE
"""The largest max(m, n): rows of 8 elements whose offsets fit a C int."""

SVDResult = namedtuple("SVDResult", ["U", "S", "Vh"])
SVDResult.__doc__ = """svd's result (U, S, Vh), as numpy.linalg.svd's; it unpacks as a tuple."""

# Whether this build takes and gives long double (the extended values themselves): not where the
# platform's long double cannot hold them, as where it is a double.
_EXTENDED = _core.EXTENDED

# The element types the engine reads as they are, by the bytes of a real part.
_COMPLEX = {4: np.dtype(np.complex64), 8: np.dtype(np.complex128)}
_REAL = {4: np.dtype(np.float32), 8: np.dtype(np.float64)}
if _EXTENDED:
    _COMPLEX[np.dtype(np.longdouble).itemsize] = np.dtype(np.clongdouble)
    _REAL[np.dtype(np.longdouble).itemsize] = np.dtype(np.longdouble)
_RESULTS = tuple(_COMPLEX.values()) + tuple(_REAL.values())
_LONG = (np.dtype(np.longdouble), np.dtype(np.clongdouble))
_NO_LONG = ("this build of csvd has no long double types: the platform's long double cannot hold"
            " the extended values")


def _threads(threads):
    """The engine's threads argument: 0 (the library's choice) for None, else the number asked
    for, which the library caps at the cores the process may run on and the matrices (a number
    beyond an int is capped at its largest first)."""
    if threads is None:
        return 0
    asked = operator.index(threads)
    if asked < 1:
        raise ValueError(f"threads must be at least 1, got {asked}")
    return min(asked, 2**31 - 1)


def _numeric(x, name):
    """x as an array of a dtype the engine reads: a real or complex one as it is, any other
    numeric one converted exactly (booleans, integers of up to 16 bits and float16 to float32,
    which holds them all and widens exactly into every result type; 32-bit integers to float64;
    64-bit integers to longdouble, whose 64-bit mantissa holds them)."""
    x = np.asarray(x)
    kind = x.dtype.kind
    if kind not in "biufc":
        raise TypeError(f"{name} must have a real or complex numeric dtype, not {x.dtype}")
    if kind == "b" or (kind in "iu" and x.dtype.itemsize <= 2):
        return x.astype(np.float32)
    if not _EXTENDED:
        return _numeric_narrow(x, name)
    if kind in "fc" and x.dtype.itemsize // (2 if kind == "c" else 1) in _REAL:
        return x
    if kind == "f":  # float16
        return x.astype(np.float32)
    if kind == "c":
        return x.astype(np.clongdouble)
    return x.astype(np.longdouble if x.dtype.itemsize == 8 else np.float64)


def _numeric_narrow(x, name):
    """_numeric where long double is not taken: longdouble and clongdouble only where NumPy's are
    doubles (then float64 and complex128 hold them), and no 64-bit integers (float64 does not
    hold them all)."""
    kind, part = x.dtype.kind, _precision(x.dtype)
    if x.dtype in _LONG:
        if np.finfo(np.longdouble).nmant > 52:
            raise TypeError(f"{name} has dtype {x.dtype}, and {_NO_LONG}")
        return x.astype(_COMPLEX[8] if kind == "c" else _REAL[8])
    if kind in "fc" and part in _REAL:
        return x
    if kind == "f":  # float16
        return x.astype(np.float32)
    if kind in "iu" and x.dtype.itemsize == 8:
        raise TypeError(f"{name} has dtype {x.dtype}, which float64 does not hold exactly, and"
                        f" {_NO_LONG}")
    return x.astype(np.float64)


def _precision(dtype):
    """The bytes of a real part of dtype."""
    return dtype.itemsize // (2 if dtype.kind == "c" else 1)


def _result_type(dtypes, dtype):
    """The dtype of U, Vh and U^H E: `dtype` if given, else NumPy's linear algebra's result type
    for the inputs (float64 for booleans and integers), with float16 taken to float32 and
    longdouble and clongdouble kept."""
    is_complex = any(d.kind == "c" for d in dtypes)
    if dtype is not None:
        result = np.dtype(dtype)
        if not _EXTENDED and result in _LONG and result not in _RESULTS:
            raise TypeError(f"dtype {result} is not available: {_NO_LONG}")
        if result not in _RESULTS:
            raise TypeError(
                f"dtype must be one of {', '.join(str(d) for d in _RESULTS)}, not {result}"
            )
        if is_complex and result.kind != "c":
            raise TypeError(f"a real dtype ({result}) cannot hold the results of a complex input")
        return result
    common = dtypes[0] if len(dtypes) == 1 else np.result_type(*dtypes)
    if common.kind in "biu":
        common = np.dtype(np.float64)
    table = _COMPLEX if common.kind == "c" else _REAL
    return table[max(_precision(common), 4)]


def _ready(x, dtype):
    """x as the engine takes it: C-contiguous, aligned, of the given dtype in the machine's byte
    order; copied (once) only where it is not."""
    if x.dtype == dtype and x.dtype.isnative and x.flags.c_contiguous and x.flags.aligned:
        return x
    return np.require(x, dtype=dtype.newbyteorder("="), requirements=["C", "A"])


def _stacked(x, name):
    if x.ndim < 2:
        raise LinAlgError(
            f"{x.ndim}-dimensional array given as {name}: it must be at least two-dimensional"
        )


def _empty(stack, m, n, jobu, want_vh, full, result):
    """numpy.linalg.svd's results for matrices with no rows or no columns: no singular values,
    and identities for the full factors."""
    s = np.zeros(stack + (0,), result.type(0).real.dtype)
    u = vh = None
    if jobu:
        cols = m if jobu == 2 else 0
        u = np.zeros(stack + (m, cols), result) + np.eye(m, cols, dtype=result)
    if want_vh:
        rows = n if full else 0
        vh = np.zeros(stack + (rows, n), result) + np.eye(rows, n, dtype=result)
    return s, u, vh


def _decompose(a, jobu, want_vh, full, extra, dtype, threads, caller, extra_name="extra"):
    """Runs CSVD over the stack a (..., m, n) with the extra columns extra (..., m, p) or None.

    jobu is 0 (no U), 1 (min(m, n) columns) or 2 (m columns); want_vh forms V^H, with n rows
    when full, else min(m, n). Returns s, u, vh and U^H E, each None when not formed, with the
    stack shape broadcast between a and extra, in the result type. extra_name is what the caller
    calls the extra columns, for the messages.
    """
    a = np.asarray(a)
    dtypes = [a.dtype]  # the result type is the given dtypes', whatever they convert to
    a = _numeric(a, "a")
    _stacked(a, "a")
    m, n = a.shape[-2:]
    # An empty matrix is taken wherever one of its size with the empty sizes made 1 would be.
    if not _core.within_limits(max(m, 1), max(n, 1), 0):
        raise ValueError(
            f"{caller}: a has matrices of shape ({m}, {n}); CSVD needs the smaller side at most"
            f" {MAX_SIZE} and the larger at most {MAX_LONG_SIDE}"
        )
    stack = a.shape[:-2]
    p = 0
    if extra is not None:
        extra = np.asarray(extra)
        dtypes.append(extra.dtype)
        extra = _numeric(extra, extra_name)
        _stacked(extra, extra_name)
        if extra.shape[-2] != m:
            raise ValueError(
                f"{caller}: {extra_name} has {extra.shape[-2]} rows, a has {m}; they must be equal"
            )
        p = extra.shape[-1]
        if m == 0 or n == 0:
            raise ValueError(f"{caller}: a has matrices of shape ({m}, {n}); with {extra_name}"
                             " CSVD needs at least one row and one column")
        if not _core.within_limits(m, n, p):
            # lstsq calls the extra columns its right-hand sides, k of them.
            cols = "k" if extra_name == "b" else "p"
            need = f"m >= n (a has {m} rows and {n} columns)" if m < n else (
                f"n + {cols} <= {MAX_SIZE} (a has {n} columns and {extra_name} {p})")
            raise ValueError(f"{caller}: with {extra_name} CSVD needs {need}")
        try:
            stack = np.broadcast_shapes(stack, extra.shape[:-2])
        except ValueError:
            raise ValueError(
                f"{caller}: the stack shapes of a {a.shape[:-2]} and of {extra_name}"
                f" {extra.shape[:-2]} do not broadcast"
            ) from None
    result = _result_type(dtypes, dtype)
    if m == 0 or n == 0:
        return (*_empty(stack, m, n, jobu, want_vh, full, result), None)
    # The library's matrices have int offsets: a full factor of a long side can pass them.
    for side, asked, factor in ((m, jobu == 2, "U"), (n, want_vh and full, "Vh")):
        if asked and side * side > _core.MAX_ELEMENTS:
            raise ValueError(
                f"{caller}: a has matrices of shape ({m}, {n}), whose full {factor} ({side},"
                f" {side}) has more than {_core.MAX_ELEMENTS} elements, the most CSVD takes;"
                " full_matrices=False gives the thin factors")

    # The engine's batched call runs in the result's precision where a converts into it
    # exactly, so that its one rounding is the result's; otherwise in long double, whose exact
    # values the engine rounds once into the result. E comes in the complex type of the call's
    # precision: an E wider than the result takes the call, and a with it, to long double.
    widest = _precision(np.dtype(np.longdouble))
    work = _precision(result) if _precision(a.dtype) <= _precision(result) else widest
    if extra is not None and _precision(extra.dtype) > work:
        work = widest
        if _EXTENDED:
            a = a.astype((_COMPLEX if a.dtype.kind == "c" else _REAL)[work])
    # Only long double carries the extended values to a result narrower than the input: the
    # call in the input's precision would round them into it first, two roundings in all.
    if not _EXTENDED and work > _precision(result):
        raise TypeError(f"{caller}: a {result} result of an input of more precision is rounded"
                        f" once from long double, and {_NO_LONG}; ask for the input's precision")
    count = math.prod(stack)
    if a.shape[:-2] != stack:  # broadcast against extra's stack
        a = np.broadcast_to(a, stack + (m, n))
    a = _ready(a.reshape(count, m, n), a.dtype)
    if extra is not None:
        extra = _ready(np.broadcast_to(extra, stack + (m, p)).reshape(count, m, p),
                       _COMPLEX[work])
    s, u, vh, uhe, failed, status = _core.decompose(
        a, extra, jobu, want_vh, full, result, _threads(threads))
    if failed >= 0:
        raise _failure(caller, a, extra, extra_name, failed, status, stack, result)
    shaped = [s.reshape(stack + s.shape[1:])]
    for x in (u, vh, uhe):
        shaped.append(None if x is None else x.reshape(stack + x.shape[1:]))
    return shaped


def _failure(caller, a, e, e_name, index, status, stack, result):
    """The LinAlgError for matrix number `index` of the stack, whose status was not Ok (a
    MemoryError where its working copy could not be allocated)."""
    where = ""
    if stack:
        where = f" at index {tuple(int(i) for i in np.unravel_index(index, stack))} of the stack"
    if status == _core.NO_MEMORY:
        m, n = a.shape[-2:]
        need = 256 * max(m, n)
        return MemoryError(
            f"{caller}: CSVD could not allocate the working copy of the matrix{where}, of shape"
            f" ({m}, {n}): it takes at least {need} bytes (256 per row of the longer side) on"
            " each thread")
    if status == _core.NOT_FINITE:
        why = "in a" if not np.all(np.isfinite(a[index])) else f"in {e_name}"
    elif status == _core.NO_CONVERGENCE:
        why = "a singular value did not converge within the routine's bound on QR sweeps"
    else:
        real = np.empty(0, result).real.dtype
        why = f"its largest singular value lies outside the normal range of {real}"
        if e is not None:  # the values alone tell which of the two results was out of range
            *_, alone = _core.decompose(a[index : index + 1], None, 0, False, False, result, 1)
            if alone != _core.OUT_OF_RANGE:
                why = f"U^H E lies outside the range of {result}"
    name = _core.STATUS.get(status, f"status {status}")
    sep = " " if status == _core.NOT_FINITE else ": "  # "NaN or infinite entry in a"
    return LinAlgError(f"{caller}: CSVD failed for the matrix{where}: {name}{sep}{why}")


def svd(a, full_matrices=True, compute_uv=True, hermitian=False, *, extra=None, dtype=None,
        threads=None):
    """Singular value decomposition a = u @ (s[..., None] * vh) of every matrix in a stack.

    As ``numpy.linalg.svd``, for matrices whose smaller side is at most 8: min(m, n) <= 8, and
    max(m, n) <= MAX_LONG_SIDE (268435455).

    Parameters
    ----------
    a : (..., m, n) array_like
        Real or complex matrices, min(m, n) <= 8, of any real or complex dtype (booleans and
        integers included); each entry is converted exactly to extended precision. A wide
        matrix (m < n) is decomposed through its conjugate transpose; matrices with no rows or
        no columns give NumPy's results for them. A matrix with more than 8 rows (or, wide,
        columns) takes a working copy of 256 bytes per row of its longer side on each thread,
        256 more with u (vh, wide) and 256 more with a full factor.
    full_matrices : bool, optional
        If True (default) u has the shape (..., m, m) and vh (..., n, n), else (..., m, k) and
        (..., k, n) with k = min(m, n); the thin factors are formed by themselves, never cut
        from the full ones. A full factor has at most 2**31 elements (m, or n, at most 46340).
    compute_uv : bool, optional
        If False, only s (and U^H E) are computed.
    hermitian : bool, optional
        Accepted as by ``numpy.linalg.svd``, and changes nothing: every matrix is read whole and
        decomposed by the same routine, so the result is an SVD of a, with the same bits, whether
        or not a is Hermitian (NumPy instead reads one triangle and decomposes through the
        eigenvalues).
    extra : (..., m, p) array_like, optional, keyword-only
        Extra columns E, n + p <= 8 and m >= n (any number of rows), transformed along with a:
        U^H E is returned last. Its stack shape broadcasts with that of a.
    dtype : dtype, optional, keyword-only
        The type of u, vh and U^H E: complex64, complex128, clongdouble, or for a real input
        float32, float64 or longdouble; s has its real type. By default NumPy's result type for
        the input (and E): complex128 and float64 for complex128 and float64 input, and for
        booleans and integers float64; complex64 and float32 keep their precision; float16
        gives float32, and longdouble and clongdouble keep theirs. ``dtype=np.clongdouble``
        gives the routine's extended values exactly. Where the platform's long double cannot
        hold them (a double), the long double types are refused, and so is a result narrower
        than the input, which is rounded once from them (TypeError).
    threads : int, optional, keyword-only
        Number of threads that share the stack: by default one per core the process may run
        on, fewer for a stack too small to keep them busy; a number given is capped at those
        cores and at the matrices. The results are the same, bit for bit, for every number.

    Returns
    -------
    U : (..., m, m) or (..., m, k) ndarray
        Left singular vectors, column k belonging to s[..., k]. Only if compute_uv.
    S : (..., k) ndarray
        The singular values, non-negative and non-increasing: the routine's float32 values,
        held exactly in the result's real type.
    Vh : (..., n, n) or (..., k, n) ndarray
        V^H: row k is the conjugate of the right singular vector of s[..., k]. Only if
        compute_uv.
    UhE : (..., m, p) ndarray
        U^H E with the full m-by-m U, whatever full_matrices says. Only if extra is given.

    Returned as an SVDResult (U, S, Vh) (a named tuple, as NumPy 2 returns), as a tuple
    (U, S, Vh, UhE), or as S or (S, UhE) without compute_uv. Every value is the routine's
    extended value rounded once, to nearest, into the result type: the same bits for a given
    result type on every build, thread count, process and platform. The factors of a real
    matrix are real (the routine forms every complex value from real ones by operations that
    keep an imaginary part of zero), so a real result type loses nothing but the zero
    imaginary parts.

    Raises
    ------
    ValueError
        For matrices whose smaller side exceeds 8 (or the larger MAX_LONG_SIDE), a full factor of
        more than 2**31 elements, extra columns with n + p > 8 or m < n, shapes of a and extra
        that do not match, or threads < 1.
    MemoryError
        Where a result or the working copy of a long matrix cannot be allocated (the message
        names the matrix's index in the stack and its shape).
    TypeError
        For a non-numeric dtype, or a real result dtype for a complex input; where long double
        cannot hold the extended values, for what needs them (see dtype).
    numpy.linalg.LinAlgError
        For an input of fewer than two dimensions, or a matrix whose decomposition failed; the
        message names the first such matrix's index in the stack and the cause the routine
        reported: a NaN or infinite entry (in a or extra), singular values that did not
        converge, or a result out of range (the largest singular value beyond the normal range
        of the result's real type, or U^H E beyond the result type's).
    KeyboardInterrupt
        On Ctrl-C during the call, within a fraction of a second; no results are returned.
    """
    del hermitian  # see the docstring
    jobu = (2 if full_matrices else 1) if compute_uv else 0
    s, u, vh, uhe = _decompose(a, jobu, bool(compute_uv), bool(full_matrices), extra, dtype,
                               threads, "csvd.svd")
    if extra is not None:
        return (u, s, vh, uhe) if compute_uv else (s, uhe)
    return SVDResult(u, s, vh) if compute_uv else s


def lstsq(a, b, rcond=None, *, dtype=None, threads=None):
    """Least-squares solutions x minimising |a @ x - b| for every matrix of a stack.

    As ``numpy.linalg.lstsq``, over stacks: x = V S^+ U^H b, with U^H b formed by CSVD from b
    held as extra columns, and singular values at most rcond * s[..., 0] treated as zero.

    Parameters
    ----------
    a : (..., m, n) array_like
        Real or complex matrices, 1 <= n <= m (any number of rows: observations) and n <= 7.
    b : (m,) or (..., m, k) array_like
        Right-hand sides, n + k <= 8; a one-dimensional b is one right-hand side. Stack shapes
        broadcast.
    rcond : float, optional
        Relative cut-off for small singular values: by default float32's machine epsilon times
        max(m, n), as NumPy's default for the precision of s; a negative rcond means float32's
        machine epsilon, as in NumPy. A zero singular value is never inverted.
    dtype : dtype, optional, keyword-only
        The result type of x, as for ``svd`` (residuals and s have its real type).
    threads : int, optional, keyword-only
        As for ``svd``.

    Returns
    -------
    x : (..., n) or (..., n, k) ndarray
        The minimum-norm least-squares solutions.
    residuals : (..., 1) or (..., k) ndarray
        The squared norms |a @ x - b|^2 from the rows of U^H b beyond the rank, one per
        right-hand side (shape (1,) for a one-dimensional b and a two-dimensional a, as NumPy's),
        for every rank and also when m == n (unlike NumPy, which then gives an empty array).
    rank : (...) ndarray of int
        The number of singular values above the cut-off.
    s : (..., n) ndarray
        The singular values of a.

    Raises
    ------
    As ``svd``; matrices with more columns than rows are refused (ValueError).
    """
    a = np.asarray(a)
    b = np.asarray(b)
    vector = b.ndim == 1
    s, _, vh, c = _decompose(a, 0, True, True, b[:, None] if vector else b, dtype, threads,
                             "csvd.lstsq", "b")
    m, n = a.shape[-2:]
    eps = np.finfo(np.float32).eps
    if rcond is None:
        rcond = eps * max(m, n)
    elif rcond < 0:
        rcond = eps
    kept = s > rcond * s[..., :1]  # never a zero value: the cut-off is at least zero
    rank = kept.sum(axis=-1)
    # y = S^+ (U^H b)[:n]; every part divided by a kept value, the rest zero.
    y = np.where(kept[..., None], c[..., :n, :] / np.where(kept, s, 1)[..., None], 0)
    x = np.matmul(np.conj(np.swapaxes(vh, -1, -2)), y).astype(c.dtype, copy=False)
    dropped = np.concatenate([~kept, np.ones(s.shape[:-1] + (m - n,), bool)], axis=-1)
    residuals = np.sum(np.where(dropped[..., None], c.real**2 + c.imag**2, 0), axis=-2)
    residuals = residuals.astype(s.dtype, copy=False)
    if vector:  # residuals keep their axis of one, as NumPy's
        x = x[..., 0]
    return x, residuals, rank, s
