from typing import Any, Literal, NamedTuple, Optional, Tuple, overload

import numpy as np
from numpy.typing import ArrayLike, DTypeLike, NDArray

MAX_SIZE: int
MAX_LONG_SIDE: int
__version__: str

# The result types follow the input (or dtype=): complex or real, of 32, 64 or 80 bits.
_A = NDArray[Any]

class SVDResult(NamedTuple):
    U: _A
    S: _A
    Vh: _A

@overload
def svd(
    a: ArrayLike,
    full_matrices: bool = ...,
    compute_uv: Literal[True] = ...,
    hermitian: bool = ...,
    *,
    extra: None = ...,
    dtype: DTypeLike = ...,
    threads: Optional[int] = ...,
) -> SVDResult: ...
@overload
def svd(
    a: ArrayLike,
    full_matrices: bool = ...,
    compute_uv: Literal[True] = ...,
    hermitian: bool = ...,
    *,
    extra: ArrayLike,
    dtype: DTypeLike = ...,
    threads: Optional[int] = ...,
) -> Tuple[_A, _A, _A, _A]: ...
@overload
def svd(
    a: ArrayLike,
    full_matrices: bool,
    compute_uv: Literal[False],
    hermitian: bool = ...,
    *,
    extra: None = ...,
    dtype: DTypeLike = ...,
    threads: Optional[int] = ...,
) -> _A: ...
@overload
def svd(
    a: ArrayLike,
    full_matrices: bool = ...,
    *,
    compute_uv: Literal[False],
    hermitian: bool = ...,
    extra: None = ...,
    dtype: DTypeLike = ...,
    threads: Optional[int] = ...,
) -> _A: ...
@overload
def svd(
    a: ArrayLike,
    full_matrices: bool,
    compute_uv: Literal[False],
    hermitian: bool = ...,
    *,
    extra: ArrayLike,
    dtype: DTypeLike = ...,
    threads: Optional[int] = ...,
) -> Tuple[_A, _A]: ...
@overload
def svd(
    a: ArrayLike,
    full_matrices: bool = ...,
    *,
    compute_uv: Literal[False],
    hermitian: bool = ...,
    extra: ArrayLike,
    dtype: DTypeLike = ...,
    threads: Optional[int] = ...,
) -> Tuple[_A, _A]: ...
def lstsq(
    a: ArrayLike,
    b: ArrayLike,
    rcond: Optional[float] = ...,
    *,
    dtype: DTypeLike = ...,
    threads: Optional[int] = ...,
) -> Tuple[_A, _A, NDArray[np.intp], _A]: ...
