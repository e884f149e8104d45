from typing import Literal, Optional, Tuple, Union, overload

import numpy as np
from numpy.typing import ArrayLike, NDArray

MAX_SIZE: int

_U = NDArray[np.clongdouble]
_S = NDArray[np.float32]

@overload
def svd(
    a: ArrayLike,
    full_matrices: bool = ...,
    compute_uv: Literal[True] = ...,
    *,
    extra: None = ...,
    threads: Optional[int] = ...,
) -> Tuple[_U, _S, _U]: ...
@overload
def svd(
    a: ArrayLike,
    full_matrices: bool = ...,
    compute_uv: Literal[True] = ...,
    *,
    extra: ArrayLike,
    threads: Optional[int] = ...,
) -> Tuple[_U, _S, _U, _U]: ...
@overload
def svd(
    a: ArrayLike,
    full_matrices: bool,
    compute_uv: Literal[False],
    *,
    extra: None = ...,
    threads: Optional[int] = ...,
) -> _S: ...
@overload
def svd(
    a: ArrayLike,
    full_matrices: bool = ...,
    *,
    compute_uv: Literal[False],
    extra: None = ...,
    threads: Optional[int] = ...,
) -> _S: ...
@overload
def svd(
    a: ArrayLike,
    full_matrices: bool,
    compute_uv: Literal[False],
    *,
    extra: ArrayLike,
    threads: Optional[int] = ...,
) -> Tuple[_S, _U]: ...
@overload
def svd(
    a: ArrayLike,
    full_matrices: bool = ...,
    *,
    compute_uv: Literal[False],
    extra: ArrayLike,
    threads: Optional[int] = ...,
) -> Tuple[_S, _U]: ...
def lstsq(
    a: ArrayLike,
    b: ArrayLike,
    rcond: Optional[float] = ...,
    *,
    threads: Optional[int] = ...,
) -> Tuple[_U, NDArray[np.longdouble], NDArray[np.intp], _S]: ...
