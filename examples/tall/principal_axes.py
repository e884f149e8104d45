"""The principal axes of a cloud of 100,000 points in space, from the thin SVD of the centred
points with csvd.svd, beside numpy.linalg.eigh of their covariance.

    venv/bin/python examples/tall/principal_axes.py

The centred cloud is a 100000-by-3 matrix P: P = U S V^H, the rows of V^H are the principal
axes, longest first, and s**2 / (N - 1) the variances along them. full_matrices=False gives U
as 100000-by-3; the full U would be 100000-by-100000.
"""

import sys

import numpy as np

import csvd

rng = np.random.default_rng(7)
n = 100_000
# An ellipsoidal cloud with semi-axes 5, 2 and 0.5, turned about z by 30 degrees and about x by
# 60, and moved away from the origin.
c30, s30, c60, s60 = np.cos(np.pi / 6), np.sin(np.pi / 6), np.cos(np.pi / 3), np.sin(np.pi / 3)
turn = np.array([[1, 0, 0], [0, c60, -s60], [0, s60, c60]]) @ np.array(
    [[c30, -s30, 0], [s30, c30, 0], [0, 0, 1]])
points = (rng.standard_normal((n, 3)) * [5.0, 2.0, 0.5]) @ turn.T + [10.0, -3.0, 7.0]

centre = points.mean(axis=0)
u, s, vh = csvd.svd(points - centre, full_matrices=False)
variances = s**2 / (n - 1)

# The same from the covariance's eigenvectors (largest first; an axis's sign is arbitrary).
w, v = np.linalg.eigh(np.cov(points, rowvar=False))
w, v = w[::-1], v[:, ::-1]

print("centre", np.array2string(centre, precision=3))
for k in range(3):
    print(f"axis {k}: {np.array2string(vh[k], precision=4)}, standard deviation"
          f" {np.sqrt(variances[k]):.4f} (numpy {np.sqrt(w[k]):.4f})")
print("U:", u.shape, "V^H:", vh.shape)
# float32 values: the variances agree to a few units of 1e-5, the axes (up to sign) to 1e-4.
agree = (np.allclose(variances, w, rtol=1e-4)
         and np.allclose(np.abs(np.sum(vh * v.T, axis=1)), 1, atol=1e-4))
print("agrees with numpy:", agree)
sys.exit(0 if agree else 1)
