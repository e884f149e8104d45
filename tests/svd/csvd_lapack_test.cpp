// Singular values against an independent implementation: reference LAPACK's zgesvd in double
// precision, on seeded matrices of every shape and input family.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "csvd_testing.h"

#ifdef CSVD_TEST_HAVE_LAPACK
// Fortran calling convention: everything by address, hidden lengths of the two strings last.
extern "C" void zgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n,
                        std::complex<double>* a, const int* lda, double* s, std::complex<double>* u,
                        const int* ldu, std::complex<double>* vt, const int* ldvt,
                        std::complex<double>* work, const int* lwork, double* rwork, int* info,
                        std::size_t jobu_len, std::size_t jobvt_len);
#endif

namespace csvd_test {
namespace {

// Sweeps every shape with n <= m, factors each seeded matrix with the tested routine and with
// zgesvd, and compares the singular values only. An error is scaled by the largest reference
// value, so tiny singular values are held to that absolute level and not to their own relative
// accuracy.
TEST(CsvdOracle, SingularValuesMatchZgesvd) {
#ifndef CSVD_TEST_HAVE_LAPACK
  GTEST_SKIP() << "reference LAPACK (zgesvd_) was not found when configuring; "
                  "install liblapack-dev and reconfigure to run this comparison";
#else
  constexpr int kSeedsPerFamily = 8;  // x 4 families x 36 shapes = 1152 matrices
  double worst = 0;
  std::string worst_case;
  for (int m = 1; m <= maxA; ++m)
    for (int n = 1; n <= m; ++n)
      for (Kind kind : kKinds)
        for (int rep = 0; rep < kSeedsPerFamily; ++rep) {
          // Since n runs from 1 to 8, 8m + n differs for every shape: (1, 8) gives 16 and (2, 1)
          // gives 17. The seed printed in a failure thus leads back to one matrix.
          const std::uint64_t seed = 0x5eed0000u + 1000u * static_cast<std::uint64_t>(8 * m + n) +
                                     100u * static_cast<std::uint64_t>(kind) +
                                     static_cast<std::uint64_t>(rep);
          Rng rng(seed);
          const Matrix a0 = Build(kind, rng, m, n);
          const std::string name = std::string(Name(kind)) + " seed=" + std::to_string(seed) +
                                   " m=" + std::to_string(m) + " n=" + std::to_string(n);

          Guarded g;
          ASSERT_TRUE(g.Run(a0, {m, n, 0, 0, 0})) << name;

          // zgesvd overwrites its input, so it gets its own column-major copy. Its workspace needs
          // at least 2n + m elements, 24 for 8 by 8, which 512 covers.
          std::vector<std::complex<double> > col_major(static_cast<std::size_t>(m * n)), work(512);
          for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i)
              col_major[static_cast<std::size_t>(j * m + i)] = std::complex<double>(a0.e[i][j]);
          double ref[maxA], rwork[5 * maxA];
          // With both jobs "N" the factors are not referenced, but their leading dimensions must
          // still be at least 1.
          std::complex<double> unused[1];
          const int one = 1, lwork = static_cast<int>(work.size());
          int info = 0;
          zgesvd_("N", "N", &m, &n, col_major.data(), &m, ref, unused, &one, unused, &one,
                  work.data(), &lwork, rwork, &info, 1, 1);
          ASSERT_EQ(info, 0) << name;

          // |s[k] - ref[k]| / (max(m, n) 2^-24 ref[0]) for every k, against the threshold.
          double err = 0;
          for (int k = 0; k < n; ++k)
            if (const double d = std::abs(static_cast<double>(g.S()[k]) - ref[k]); !(d <= err))
              err = d;  // keeps a NaN
          // For m = 8 and ref[0] = 1 the unit is 8 * 2^-24 = 2^-21, so an error of 2^-22 gives
          // 0.5. A zero matrix has no scale: an exact match counts as 0, and a nonzero error as
          // infinite.
          const double ratio =
              ref[0] == 0 ? (err == 0 ? 0 : HUGE_VAL) : err / (std::max(m, n) * kUlp * ref[0]);
          // A miss does not end the sweep, so the worst ratio still covers the later matrices.
          EXPECT_LT(ratio, kThresh) << name << ": s[0] " << g.S()[0] << " vs " << ref[0];
          if (ratio > worst) {
            worst = ratio;
            worst_case = name;
          }
        }
  RecordProperty("worst_ratio", std::to_string(worst));
  std::printf("worst ratio %.3f (threshold %.0f) at %s\n", worst, kThresh, worst_case.c_str());
#endif
}

}  // namespace
}  // namespace csvd_test
