/* CSVD from C: decomposes a 4-by-3 complex matrix with the full U, prints the singular values
 * and checks A = U S V^H, U^H U = I and V^H V = I in units of single precision. A NaN entry
 * gives a false result. The exit status is 1 when a check fails.
 * The program calls no library function beyond printf and puts, so that its link shows that
 * the package brings every library that CSVD itself needs. */
#include <complex.h>
#include <math.h>
#include <stdio.h>

#include "svd/csvd.h"

enum { m = 4, n = 3 };
static const double kUlp = 0x1p-24; /* the singular values are single precision */
static const double kThresh = 50;   /* a ratio at or above this fails */

/* The largest column sum of |re| + |im| of the rows x cols matrix X: a norm within a factor
 * sqrt(2) of the 1-norm, as good for a threshold, and free of libm. */
static double Norm1(Complex x[][maxA], int rows, int cols) {
  double worst = 0;
  for (int j = 0; j < cols; ++j) {
    double sum = 0;
    for (int i = 0; i < rows; ++i) sum += (double)(fabsl(creall(x[i][j])) + fabsl(cimagl(x[i][j])));
    worst = sum > worst ? sum : worst;
  }
  return worst;
}

/* |I - X^H X|_1 / (rows ulp) for the rows x cols matrix X. */
static double UnitaryRatio(Complex x[][maxA], int rows, int cols) {
  Complex d[maxA][maxA];
  for (int j = 0; j < cols; ++j)
    for (int k = 0; k < cols; ++k) {
      Complex sum = j == k ? 1 : 0;
      for (int i = 0; i < rows; ++i) sum -= conjl(x[i][j]) * x[i][k];
      d[j][k] = sum;
    }
  return Norm1(d, cols, cols) / (rows * kUlp);
}

int main(void) {
  Complex a[maxA][maxA], a0[maxA][maxA], u[maxA][maxA], v[maxA][maxA], r[maxA][maxA];
  float s[maxA];
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) a[i][j] = a0[i][j] = 1.0L / (i + j + 1) + (i - j) / 4.0L * I;

  if (!CSVD(a, m, n, 0, m, n, s, u, v)) {
    puts("CSVD returned false");
    return 1;
  }
  printf("singular values:");
  for (int k = 0; k < n; ++k) printf(" %.7f", s[k]);
  printf("\n");

  for (int i = 0; i < m; ++i) /* r = A - U S V^H */
    for (int j = 0; j < n; ++j) {
      Complex sum = a0[i][j];
      for (int k = 0; k < n; ++k) sum -= u[i][k] * s[k] * conjl(v[j][k]);
      r[i][j] = sum;
    }
  const double residual = Norm1(r, m, n) / (Norm1(a0, m, n) * n * kUlp);
  const double unitary_u = UnitaryRatio(u, m, m), unitary_v = UnitaryRatio(v, n, n);
  int sorted = 1;
  for (int k = 1; k < n; ++k) sorted = sorted && s[k - 1] >= s[k];
  printf("ratios: residual %.2f, U^H U %.2f, V^H V %.2f (threshold %.0f)\n", residual, unitary_u,
         unitary_v, kThresh);

  const int decomposed =
      sorted && s[n - 1] >= 0 && residual < kThresh && unitary_u < kThresh && unitary_v < kThresh;
  a0[1][1] = NAN; /* a NaN entry: false, and s[0..n-1] NaN */
  const bool nan_ok = CSVD(a0, m, n, 0, 0, 0, s, u, v);
  printf("with a NaN entry: %s, s[0] %s\n", nan_ok ? "true" : "false",
         isnan(s[0]) ? "NaN" : "a number");

  const int pass = decomposed && !nan_ok && isnan(s[0]);
  puts(pass ? "passed" : "FAILED");
  return pass ? 0 : 1;
}
