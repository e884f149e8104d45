"""A cubic fitted through 100,000 noisy points by least squares with csvd.lstsq, beside
numpy.linalg.lstsq.

    venv/bin/python examples/tall/polyfit.py

The design matrix has one row per point and one column per coefficient (1, x, x^2, x^3): a
100000-by-4 matrix, which csvd.lstsq decomposes with the points' values as an extra column.
x is taken to [-1, 1] first, so that the columns are of like size and the matrix is well
conditioned: the routine's reals are float32, and its error grows with the condition number.
"""

import sys

import numpy as np

import csvd

rng = np.random.default_rng(2024)
t = np.sort(rng.uniform(0.0, 50.0, 100_000))  # the measured abscissae, in seconds
x = (t - 25.0) / 25.0  # the same in [-1, 1]
truth = np.array([1.5, -2.0, 0.25, 0.75])  # in x
y = np.polynomial.polynomial.polyval(x, truth) + 0.01 * rng.standard_normal(t.size)

design = np.vander(x, len(truth), increasing=True)  # columns 1, x, x^2, x^3
coef, residuals, rank, s = csvd.lstsq(design, y)
ref, ref_residuals, _, _ = np.linalg.lstsq(design, y, rcond=None)

print("coefficients of 1, x, x^2, x^3 (x = (t - 25) / 25):")
print("  csvd ", np.array2string(coef, precision=6))
print("  numpy", np.array2string(ref, precision=6))
print(f"rank {rank}, singular values {np.array2string(s, precision=2)}")
print(f"rms of the residual {np.sqrt(residuals[0] / t.size):.6f} (numpy"
      f" {np.sqrt(ref_residuals[0] / t.size):.6f}; the noise is 0.01)")
# The two solutions agree to the routine's single precision, times the condition number.
agree = np.abs(coef - ref).max() <= 1e-4 * s[0] / s[-1] * np.abs(ref).max()
print("agrees with numpy:", agree)
sys.exit(0 if agree else 1)
