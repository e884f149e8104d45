// Least squares with the SVD's extra columns: for the m-by-n A and right-hand sides b given beside
// it, csvd::svd returns U^H b, so x = V S^-1 (U^H b)[0..n-1] minimises |A x - b|, and rows
// n..m-1 of U^H b hold the residual. Each solution is checked against LAPACK's zgels in
// double on the same data; the exit status is 1 when any disagrees beyond the tolerance below.
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdio>
#include <random>
#include <vector>

#include "svd/csvd.hpp"

extern "C" void zgels_(const char* trans, const int* m, const int* n, const int* nrhs,
                       std::complex<double>* a, const int* lda, std::complex<double>* b,
                       const int* ldb, std::complex<double>* work, const int* lwork, int* info,
                       std::size_t trans_len);

namespace {

using cd = std::complex<double>;
constexpr int m = 8, n = 5, p = 3;  // n + p = maxA columns in all
constexpr double kUlp = 0x1p-24;    // CSVD's real results are single precision
// Three right-hand sides: consistent, a small residual, a residual as large as b itself.
constexpr double kNoise[p] = {0.0, 1e-3, 1.0};

// The value rounded to single precision, through memory: g++ 12 at -O2 vectorises a pair of
// double -> float -> double round trips and drops the rounding.
double RoundToSingle(double x) {
  volatile float f = static_cast<float>(x);
  return f;
}

double Uniform(std::mt19937_64& g) { return static_cast<double>(g() >> 11) * 0x1p-52 - 1.0; }

double Norm2(const cd* x, int count) {
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += std::norm(x[i]);
  return std::sqrt(sum);
}

}  // namespace

int main() {
  // A and B = A X + noise, column-major in double; the entries are made exactly representable
  // in single precision so both solvers see the same problem.
  std::mt19937_64 g(2024);
  const auto draw = [&] {
    const double re = RoundToSingle(Uniform(g));
    return cd(re, RoundToSingle(Uniform(g)));
  };
  std::vector<cd> A(m * n), B(m * p);
  for (cd& x : A) x = draw();
  for (int k = 0; k < p; ++k)
    for (int i = 0; i < m; ++i) {
      cd sum = kNoise[k] * draw();
      for (int j = 0; j < n; ++j) sum += A[i + j * m] * cd(j + 1.0, k - j);
      B[i + k * m] = cd(RoundToSingle(sum.real()), RoundToSingle(sum.imag()));
    }

  // The SVD of A with the right-hand sides as extra columns, in the caller's layout and type:
  // s, V^H and U^H B come back in double; U itself is not needed.
  double s[n];
  cd vh[n * n], uhb[m * p];  // column-major, leading dimensions n and m
  const csvd::Status status = csvd::svd(csvd::Layout::ColMajor, csvd::Job::None, true, m, n,
                                        A.data(), m, s, nullptr, 0, vh, n, p, B.data(), m, uhb, m);
  if (status != csvd::Status::Ok) {
    std::printf("csvd::svd failed: %s\n", csvd::to_string(status));
    return 1;
  }
  const double kappa = s[0] / s[n - 1];

  // LAPACK's solution in double: X in rows 0..n-1 of B, the residual in rows n..m-1.
  std::vector<cd> Aref = A, Bref = B;
  int lwork = -1, info = 0;
  cd query;
  zgels_("N", &m, &n, &p, Aref.data(), &m, Bref.data(), &m, &query, &lwork, &info, 1);
  lwork = static_cast<int>(query.real());
  std::vector<cd> work(static_cast<std::size_t>(lwork));
  zgels_("N", &m, &n, &p, Aref.data(), &m, Bref.data(), &m, work.data(), &lwork, &info, 1);
  if (info != 0) {
    std::printf("zgels failed, info %d\n", info);
    return 1;
  }

  std::printf("least squares, %dx%d, condition number %.3g\n", m, n, kappa);
  std::printf("%-4s %-8s %-16s %-12s %-16s %-12s\n", "rhs", "noise", "|dx| / |x_ref|", "tolerance",
              "||r| - |r_ref||", "tolerance");
  bool ok = true;
  for (int k = 0; k < p; ++k) {
    const cd* c = &uhb[k * m];  // U^H b
    cd x[n];
    for (int i = 0; i < n; ++i) {  // x = V S^-1 (U^H b), V(i, j) = conj(V^H(j, i))
      x[i] = 0;
      for (int j = 0; j < n; ++j) x[i] += std::conj(vh[j + i * n]) * c[j] / s[j];
    }
    const cd* xref = &Bref[k * m];
    cd dx[n];
    for (int i = 0; i < n; ++i) dx[i] = x[i] - xref[i];
    const double xnorm = Norm2(xref, n), rnorm = Norm2(&xref[n], m - n);
    // Perturbation bound of least squares for a backward stable solve in single precision:
    // |dx| / |x| <~ ulp (kappa + kappa^2 |r| / (|A| |x|)), with a safety factor of 50 m.
    const double x_error = Norm2(dx, n) / xnorm;
    const double x_tol = 50 * m * kUlp * (kappa + kappa * kappa * rnorm / (s[0] * xnorm));
    const double r_error = std::abs(Norm2(&c[n], m - n) - rnorm);
    const double r_tol = 50 * m * kUlp * Norm2(&B[k * m], m);
    const bool good = x_error <= x_tol && r_error <= r_tol;
    ok = ok && good;
    std::printf("%-4d %-8.3g %-16.3g %-12.3g %-16.3g %-12.3g %s\n", k, kNoise[k], x_error, x_tol,
                r_error, r_tol, good ? "ok" : "DISAGREES");
  }
  std::printf("%s\n", ok ? "CSVD agrees with zgels" : "CSVD disagrees with zgels");
  return ok ? 0 : 1;
}
