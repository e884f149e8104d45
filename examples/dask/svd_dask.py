"""A stack of matrices too large for one machine: a chunked dask.array, decomposed chunk by
chunk with csvd on the workers of a dask.distributed cluster.

    python3 examples/dask/svd_dask.py [SCHEDULER_ADDRESS]

Without an address it starts a LocalCluster of two worker processes on 127.0.0.1, decomposes
a stack of 4x4 matrices on it and checks that the bits equal those of one call in this process.
Each worker needs csvd installed (pip install .).
"""

import sys

import numpy as np

import csvd


def _records(dtype, full_matrices, threads):
    # A closure travels to the workers by value: they need csvd, not this module.
    def decompose(block):
        u, s, vh = csvd.svd(block, full_matrices, threads=threads)
        out = np.empty(block.shape[:-2], dtype)
        out["u"], out["s"], out["vh"] = u, s, vh
        return out

    return decompose


def svd(x, full_matrices=True, *, threads=1):
    """u, s, vh of every matrix of the dask array x (..., m, n), as csvd.svd gives them.

    The matrix axes are brought into single chunks; the stack axes keep their chunks, and each
    chunk is one task, decomposed by csvd.svd on `threads` threads of its worker (1 by default,
    as a cluster runs one task per worker thread). A task returns one record (u, s, vh) per
    matrix, so that the three results come from one decomposition.
    """
    m, n = x.shape[-2:]
    # The record takes the shapes and types of one matrix's results.
    one = csvd.svd(np.zeros((m, n), x.dtype), full_matrices)
    dtype = np.dtype([(name, r.dtype, r.shape) for name, r in zip(("u", "s", "vh"), one)])
    x = x.rechunk({x.ndim - 2: -1, x.ndim - 1: -1})
    records = x.map_blocks(_records(dtype, full_matrices, threads), dtype=dtype,
                           drop_axis=[x.ndim - 2, x.ndim - 1])
    return records["u"], records["s"], records["vh"]


def same_bits(x, y):
    """Equal values bit for bit: all bytes of a float or double part, the first 10 of a long
    double part (the other 6 are padding)."""

    def value_bytes(z):
        if z.dtype.kind == "c":
            z = z.view(z.real.dtype)
        raw = np.ascontiguousarray(z).view(np.uint8).reshape(z.shape + (-1,))
        return raw[..., :10] if z.dtype == np.longdouble else raw

    return x.shape == y.shape and np.array_equal(value_bytes(x), value_bytes(y))


def main(address=None):
    import dask
    import dask.array as da
    from distributed import Client, LocalCluster

    rng = np.random.default_rng(2024)
    local = rng.standard_normal((20000, 4, 4)) + 1j * rng.standard_normal((20000, 4, 4))
    x = da.from_array(local, chunks=(2500, 4, 4))
    if address is None:
        cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
    else:
        cluster = address
    with Client(cluster) as client:
        print(f"cluster: {client}")
        u, s, vh = dask.compute(*svd(x))
    if address is None:
        cluster.close()
    same = all(same_bits(g, w) for g, w in zip((u, s, vh), csvd.svd(local)))
    print(f"{len(local)} matrices in {x.numblocks[0]} chunks; largest singular value "
          f"{s[:, 0].max():.7f}; the same bits as one call here: {same}")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else None))
