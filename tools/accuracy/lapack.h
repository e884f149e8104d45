// Reference LAPACK drivers used as peers and as the double-precision reference. Fortran calling
// convention: every argument by address, a hidden length argument per CHARACTER argument.
#pragma once
#include <complex>
#include <cstddef>

extern "C" {
// Binds four Fortran SVD drivers for complex matrices, QR-iteration (gesvd) and divide-and-conquer
// (gesdd), each in double and single precision, and sizes the real workspace of the gesdd pair.
// Matrices are column-major, and the third factor comes back as V^H, not V.
void zgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n,
             std::complex<double>* a, const int* lda, double* s, std::complex<double>* u,
             const int* ldu, std::complex<double>* vt, const int* ldvt, std::complex<double>* work,
             const int* lwork, double* rwork, int* info, std::size_t jobu_len,
             std::size_t jobvt_len);
// The hidden lengths go last and by value, unlike the other arguments, in the order of their
// CHARACTER arguments.
void cgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n,
             std::complex<float>* a, const int* lda, float* s, std::complex<float>* u,
             const int* ldu, std::complex<float>* vt, const int* ldvt, std::complex<float>* work,
             const int* lwork, float* rwork, int* info, std::size_t jobu_len,
             std::size_t jobvt_len);
// One jobz governs both U and V^H; rwork needs at least GesddRworkSize elements.
void zgesdd_(const char* jobz, const int* m, const int* n, std::complex<double>* a, const int* lda,
             double* s, std::complex<double>* u, const int* ldu, std::complex<double>* vt,
             const int* ldvt, std::complex<double>* work, const int* lwork, double* rwork,
             int* iwork, int* info, std::size_t jobz_len);
void cgesdd_(const char* jobz, const int* m, const int* n, std::complex<float>* a, const int* lda,
             float* s, std::complex<float>* u, const int* ldu, std::complex<float>* vt,
             const int* ldvt, std::complex<float>* work, const int* lwork, float* rwork, int* iwork,
             int* info, std::size_t jobz_len);
}

namespace lapack {

// Real workspace of the divide-and-conquer drivers (LAPACK 3.7 and later).
inline int GesddRworkSize(int m, int n, bool vectors) {
  const int mn = m < n ? m : n, mx = m < n ? n : m;
  // Without vectors the need is only linear in the smaller dimension.
  if (!vectors) return 7 * mn;
  // Near-square shapes are governed by a, elongated ones by b: 4x4 gives 100 and 68, 100x4 gives
  // 100 and 836.
  const int a = 5 * mn * mn + 5 * mn, b = 2 * mx * mn + 2 * mn * mn + mn;
  return a > b ? a : b;
}

}  // namespace lapack
