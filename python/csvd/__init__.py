"""Singular value decomposition of stacks of small complex matrices with CSVD.

CSVD decomposes a complex m-by-n matrix, 1 <= n <= m <= 8, as A = U S V^H, holding every complex
value in x87 extended precision and every real one in single precision, so that a result is the
same to the last bit on every build. This module runs it over NumPy stacks of such matrices on
every core:

>>> import numpy as np, csvd
>>> a = np.arange(12.0).reshape(4, 3) + 1j
>>> u, s, vh = csvd.svd(a)
>>> u.shape, s.dtype, vh.dtype
((4, 4), dtype('float32'), dtype('complex256'))

``svd`` follows ``numpy.linalg.svd``; ``lstsq`` solves least-squares problems with the extra
columns that CSVD transforms along with A.
"""

import math
import operator
import os

import numpy as np
from numpy.linalg import LinAlgError

from . import _core

__all__ = ["svd", "lstsq", "MAX_SIZE"]

MAX_SIZE = _core.MAX_SIZE
"""The largest m, and the largest n + p: the row length of CSVD's arrays."""

# Element types that the engine reads as they are; any other real or complex dtype is first
# converted to clongdouble, which holds each of them exactly.
_DIRECT = tuple(
    np.dtype(t)
    for t in (np.clongdouble, np.complex128, np.complex64, np.longdouble, np.float64, np.float32)
)


def _cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # no affinity on this platform
        return os.cpu_count() or 1


def _threads(threads):
    if threads is None:
        return _cores()
    count = operator.index(threads)
    if count < 1:
        raise ValueError(f"threads must be at least 1, got {count}")
    return count


def _numeric(x, name, direct):
    """x as an array of a real or complex dtype, converted exactly to clongdouble unless its
    dtype is one of `direct`."""
    x = np.asarray(x)
    if x.dtype.kind not in "biufc":
        raise TypeError(f"{name} must have a real or complex numeric dtype, not {x.dtype}")
    if x.dtype not in direct:
        x = x.astype(np.clongdouble)
    return x


def _stacked(x, name):
    if x.ndim < 2:
        raise LinAlgError(
            f"{x.ndim}-dimensional array given as {name}: it must be at least two-dimensional"
        )


def _decompose(a, nu, nv, extra, threads, caller, extra_name="extra"):
    """Runs CSVD over the stack a (..., m, n) with the extra columns extra (..., m, p) or None.

    nu is 'm', 'n' or 0 and nv is 'n' or 0: the columns of U and V to form. Returns s, u, vh and
    U^H E, each None when not formed, with the stack shape broadcast between a and extra.
    extra_name is what the caller calls the extra columns, for the messages.
    """
    a = _numeric(a, "a", _DIRECT)
    _stacked(a, "a")
    m, n = a.shape[-2:]
    if not _core.within_limits(m, n, 0):
        raise ValueError(
            f"{caller}: a has matrices of shape ({m}, {n}); CSVD needs 1 <= n <= m <= {MAX_SIZE}"
        )
    stack = a.shape[:-2]
    if extra is not None:
        extra = _numeric(extra, extra_name, (np.dtype(np.clongdouble),))
        _stacked(extra, extra_name)
        if extra.shape[-2] != m:
            raise ValueError(
                f"{caller}: {extra_name} has {extra.shape[-2]} rows, a has {m}; they must be equal"
            )
        p = extra.shape[-1]
        if not _core.within_limits(m, n, p):
            raise ValueError(
                f"{caller}: a has {n} columns and {extra_name} {p}; CSVD needs n + p <= {MAX_SIZE}"
            )
        try:
            stack = np.broadcast_shapes(stack, extra.shape[:-2])
        except ValueError:
            raise ValueError(
                f"{caller}: the stack shapes of a {a.shape[:-2]} and of {extra_name}"
                f" {extra.shape[:-2]} do not broadcast"
            ) from None
    count = math.prod(stack)
    if extra is not None:
        extra = np.ascontiguousarray(np.broadcast_to(extra, stack + (m, p))).reshape(count, m, p)
    threads = min(_threads(threads), max(count, 1))  # no more threads than matrices
    a = np.ascontiguousarray(np.broadcast_to(a, stack + (m, n))).reshape(count, m, n)

    s, u, vh, uhe, failed = _core.decompose(
        a, extra, {"m": m, "n": n, 0: 0}[nu], {"n": n, 0: 0}[nv], threads
    )
    if failed >= 0:
        raise _failure(caller, a[failed], None if extra is None else extra[failed], failed, stack)
    shaped = [s.reshape(stack + (n,))]
    for x in (u, vh, uhe):
        shaped.append(None if x is None else x.reshape(stack + x.shape[1:]))
    return shaped


def _failure(caller, a, e, index, stack):
    """The LinAlgError for matrix number `index` of the stack, whose result was false."""
    where = ""
    if stack:
        where = f" at index {tuple(int(i) for i in np.unravel_index(index, stack))} of the stack"
    if not np.isfinite(a).all() or (e is not None and not np.isfinite(e).all()):
        why = "it has a NaN or infinite entry"
    else:
        why = (
            "a singular value did not converge, the largest lies outside the normal range of"
            " float32, or U^H E overflows long double"
        )
    return LinAlgError(f"{caller}: CSVD failed for the matrix{where}: {why}")


def svd(a, full_matrices=True, compute_uv=True, *, extra=None, threads=None):
    """Singular value decomposition a = u @ (s[..., None] * vh) of every matrix in a stack.

    As ``numpy.linalg.svd``, for matrices of at most 8 rows and no more columns than rows.

    Parameters
    ----------
    a : (..., m, n) array_like
        Real or complex matrices, 1 <= n <= m <= 8, of any real or complex dtype (booleans and
        integers included); each entry is converted exactly to extended precision.
    full_matrices : bool, optional
        If True (default) u has the shape (..., m, m), else (..., m, n).
    compute_uv : bool, optional
        If False, only s (and U^H E) are computed.
    extra : (..., m, p) array_like, optional, keyword-only
        Extra columns E, n + p <= 8, transformed along with a: U^H E is returned last. Its stack
        shape broadcasts with that of a.
    threads : int, optional, keyword-only
        Number of threads that share the stack; by default one per core available to the
        process. The results are the same, bit for bit, for every number.

    Returns
    -------
    u : (..., m, m) or (..., m, n) ndarray of clongdouble
        Left singular vectors, column k belonging to s[..., k]. Only if compute_uv.
    s : (..., n) ndarray of float32
        The singular values, non-negative and non-increasing.
    vh : (..., n, n) ndarray of clongdouble
        V^H: row k is the conjugate of the right singular vector of s[..., k], formed from the
        routine's V by exact conjugation and transposition. Only if compute_uv.
    uhe : (..., m, p) ndarray of clongdouble
        U^H E with the full m-by-m U, whatever full_matrices says. Only if extra is given.

    The complex results hold the routine's extended-precision values exactly. Returned as
    (u, s, vh), (u, s, vh, uhe), s or (s, uhe).

    Raises
    ------
    ValueError
        For matrices outside 1 <= n <= m <= 8 or n + p > 8, shapes of a and extra that do not
        match, or threads < 1.
    TypeError
        For a non-numeric dtype.
    numpy.linalg.LinAlgError
        For an input of fewer than two dimensions, or a matrix whose decomposition failed: one
        with a NaN or infinite entry (in a or extra), one whose singular values did not converge
        or lie beyond float32's normal range, or whose U^H E overflows. The message names the
        first such matrix's index in the stack.
    """
    nu = ("m" if full_matrices else "n") if compute_uv else 0
    nv = "n" if compute_uv else 0
    s, u, vh, uhe = _decompose(a, nu, nv, extra, threads, "csvd.svd")
    result = (u, s, vh) if compute_uv else (s,)
    if extra is not None:
        result += (uhe,)
    return result if len(result) > 1 else s


def lstsq(a, b, rcond=None, *, threads=None):
    """Least-squares solutions x minimising |a @ x - b| for every matrix of a stack.

    As ``numpy.linalg.lstsq``, over stacks: x = V S^+ U^H b, with U^H b formed by CSVD from b
    held as extra columns, and singular values at most rcond * s[..., 0] treated as zero.

    Parameters
    ----------
    a : (..., m, n) array_like
        Real or complex matrices, 1 <= n <= m <= 8.
    b : (m,) or (..., m, k) array_like
        Right-hand sides, n + k <= 8; a one-dimensional b is one right-hand side. Stack shapes
        broadcast.
    rcond : float, optional
        Relative cut-off for small singular values; by default float32's machine epsilon times
        m, as NumPy's default for the precision of s.
    threads : int, optional, keyword-only
        As for ``svd``.

    Returns
    -------
    x : (..., n) or (..., n, k) ndarray of clongdouble
        The minimum-norm least-squares solutions.
    residuals : (...,) or (..., k) ndarray of longdouble
        The squared norms |a @ x - b|^2 from the rows of U^H b beyond the rank, for every rank
        (unlike NumPy, which gives none when the rank is below n).
    rank : (...) ndarray of int
        The number of singular values above the cut-off.
    s : (..., n) ndarray of float32
        The singular values of a.

    Raises
    ------
    As ``svd``.
    """
    a = np.asarray(a)
    b = np.asarray(b)
    vector = b.ndim == 1
    s, _, vh, c = _decompose(a, 0, "n", b[:, None] if vector else b, threads, "csvd.lstsq", "b")
    m, n = a.shape[-2:]
    if rcond is None:
        rcond = np.finfo(np.float32).eps * m
    kept = s > rcond * s[..., :1]
    rank = kept.sum(axis=-1)
    # y = S^+ (U^H b)[:n]; every part divided by a kept value, the rest zero.
    y = np.where(kept[..., None], c[..., :n, :] / np.where(kept, s, 1)[..., None], 0)
    x = np.matmul(np.conj(np.swapaxes(vh, -1, -2)), y)
    dropped = np.concatenate([~kept, np.ones(s.shape[:-1] + (m - n,), bool)], axis=-1)
    residuals = np.sum(np.where(dropped[..., None], c.real**2 + c.imag**2, 0), axis=-2)
    if vector:
        x, residuals = x[..., 0], residuals[..., 0]
    return x, residuals, rank, s
