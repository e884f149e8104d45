// A stack of small complex matrices decomposed in one call, from C: the batched call of
// svd/csvd.hpp (csvd::svd_batch) with C linkage, one function per element type. The same header
// serves C11 and C++17.
#pragma once
#include <float.h>
#include <stddef.h>

#include "svd/csvd.h"  // CSVD_LONG_DOUBLE_EXTENDED and the message of what is absent without it

#ifdef __cplusplus
#include <complex>
typedef std::complex<float> csvd_complex_float;
typedef std::complex<double> csvd_complex_double;
typedef std::complex<long double> csvd_complex_long_double;
extern "C" {
#else
#include <stdbool.h>
typedef float _Complex csvd_complex_float;  // laid out as std::complex: real, imaginary
typedef double _Complex csvd_complex_double;
typedef long double _Complex csvd_complex_long_double;
#endif

// The values of the int arguments and results, those of csvd::Layout, csvd::Job and csvd::Status.
enum {
  CSVD_ROW_MAJOR = 0,  // element (i, j) of a matrix x with leading dimension ld is x[i * ld + j]
  CSVD_COL_MAJOR = 1   // ... x[i + j * ld]
};
enum {
  CSVD_JOB_NONE = 0,  // no columns of U (rows of V^H)
  CSVD_JOB_THIN = 1,  // the first min(m, n)
  CSVD_JOB_FULL = 2   // all m (n)
};
enum {
  CSVD_OK = 0,                // a decomposition of A
  CSVD_INVALID_ARGUMENT = 1,  // arguments outside the limits: nothing is read or written
  CSVD_NOT_FINITE = 2,        // a NaN or infinite part in A or E: s is NaN, nothing else written
  CSVD_NO_CONVERGENCE = 3,    // a value did not converge within the sweep bound
  CSVD_OUT_OF_RANGE = 4,      // the largest singular value outside float's normal range, or
                              // U^H E outside the range of the element type
  CSVD_NO_MEMORY = 5          // the working copy of a matrix longer than maxA could not be
                              // allocated: nothing of that matrix is written
};

// csvd_svd_batch_d(layout, jobu, want_vh, m, n, count, a, lda, stride_a, s, stride_s, u, ldu,
// stride_u, vh, ldvh, stride_vh, p, e, lde, stride_e, uhe, lduhe, stride_uhe, status, threads)
// is csvd::svd_batch<double> with p extra columns (p == 0: e and uhe unused, may be NULL), its
// arguments and its result as ints: layout one of CSVD_ROW_MAJOR, CSVD_COL_MAJOR, jobu one of
// CSVD_JOB_*, status (may be NULL) receives each matrix's CSVD_* value, and the result is
// CSVD_OK or the value of the first matrix that is not. A layout or jobu outside these values is
// CSVD_INVALID_ARGUMENT, with nothing read or written. Matrix k is a + k * stride_a, its results
// s + k * stride_s, u + k * stride_u, vh + k * stride_vh, uhe + k * stride_uhe (strides in
// elements of each array); every bit is that of one call per matrix, for any number of threads.
// The limits, the rules for strides and overlap, threads and the floating-point environment are
// those stated in svd/csvd.hpp. A C program that calls these links the C++ runtime as well
// (-lstdc++ with gcc); CMake's csvd::csvd does so by itself.
//
// csvd_svd_batch_jobs_d(layout, jobu, jobvt, ...) is the same with jobvt, one of CSVD_JOB_*, in
// place of want_vh: CSVD_JOB_THIN gives the first min(m, n) rows of V^H (k-by-n, as a wide
// matrix's thin factor), CSVD_JOB_FULL all n, CSVD_JOB_NONE none. want_vh true is CSVD_JOB_FULL.
int csvd_svd_batch_f(int layout, int jobu, bool want_vh, int m, int n, int count,
                     const csvd_complex_float* a, int lda, ptrdiff_t stride_a, float* s,
                     ptrdiff_t stride_s, csvd_complex_float* u, int ldu, ptrdiff_t stride_u,
                     csvd_complex_float* vh, int ldvh, ptrdiff_t stride_vh, int p,
                     const csvd_complex_float* e, int lde, ptrdiff_t stride_e,
                     csvd_complex_float* uhe, int lduhe, ptrdiff_t stride_uhe, int* status,
                     int threads);
int csvd_svd_batch_jobs_f(int layout, int jobu, int jobvt, int m, int n, int count,
                          const csvd_complex_float* a, int lda, ptrdiff_t stride_a, float* s,
                          ptrdiff_t stride_s, csvd_complex_float* u, int ldu, ptrdiff_t stride_u,
                          csvd_complex_float* vh, int ldvh, ptrdiff_t stride_vh, int p,
                          const csvd_complex_float* e, int lde, ptrdiff_t stride_e,
                          csvd_complex_float* uhe, int lduhe, ptrdiff_t stride_uhe, int* status,
                          int threads);
int csvd_svd_batch_d(int layout, int jobu, bool want_vh, int m, int n, int count,
                     const csvd_complex_double* a, int lda, ptrdiff_t stride_a, double* s,
                     ptrdiff_t stride_s, csvd_complex_double* u, int ldu, ptrdiff_t stride_u,
                     csvd_complex_double* vh, int ldvh, ptrdiff_t stride_vh, int p,
                     const csvd_complex_double* e, int lde, ptrdiff_t stride_e,
                     csvd_complex_double* uhe, int lduhe, ptrdiff_t stride_uhe, int* status,
                     int threads);
int csvd_svd_batch_jobs_d(int layout, int jobu, int jobvt, int m, int n, int count,
                          const csvd_complex_double* a, int lda, ptrdiff_t stride_a, double* s,
                          ptrdiff_t stride_s, csvd_complex_double* u, int ldu, ptrdiff_t stride_u,
                          csvd_complex_double* vh, int ldvh, ptrdiff_t stride_vh, int p,
                          const csvd_complex_double* e, int lde, ptrdiff_t stride_e,
                          csvd_complex_double* uhe, int lduhe, ptrdiff_t stride_uhe, int* status,
                          int threads);
// csvd_svd_batch_real_d(...) and csvd_svd_batch_real_jobs_d(...) are the same for real stacks
// (csvd::svd_batch<double> on real arrays): a, s, u, vh, e, uhe all of the real type.
int csvd_svd_batch_real_f(int layout, int jobu, bool want_vh, int m, int n, int count,
                          const float* a, int lda, ptrdiff_t stride_a, float* s, ptrdiff_t stride_s,
                          float* u, int ldu, ptrdiff_t stride_u, float* vh, int ldvh,
                          ptrdiff_t stride_vh, int p, const float* e, int lde, ptrdiff_t stride_e,
                          float* uhe, int lduhe, ptrdiff_t stride_uhe, int* status, int threads);
int csvd_svd_batch_real_jobs_f(int layout, int jobu, int jobvt, int m, int n, int count,
                               const float* a, int lda, ptrdiff_t stride_a, float* s,
                               ptrdiff_t stride_s, float* u, int ldu, ptrdiff_t stride_u, float* vh,
                               int ldvh, ptrdiff_t stride_vh, int p, const float* e, int lde,
                               ptrdiff_t stride_e, float* uhe, int lduhe, ptrdiff_t stride_uhe,
                               int* status, int threads);
int csvd_svd_batch_real_d(int layout, int jobu, bool want_vh, int m, int n, int count,
                          const double* a, int lda, ptrdiff_t stride_a, double* s,
                          ptrdiff_t stride_s, double* u, int ldu, ptrdiff_t stride_u, double* vh,
                          int ldvh, ptrdiff_t stride_vh, int p, const double* e, int lde,
                          ptrdiff_t stride_e, double* uhe, int lduhe, ptrdiff_t stride_uhe,
                          int* status, int threads);
int csvd_svd_batch_real_jobs_d(int layout, int jobu, int jobvt, int m, int n, int count,
                               const double* a, int lda, ptrdiff_t stride_a, double* s,
                               ptrdiff_t stride_s, double* u, int ldu, ptrdiff_t stride_u,
                               double* vh, int ldvh, ptrdiff_t stride_vh, int p, const double* e,
                               int lde, ptrdiff_t stride_e, double* uhe, int lduhe,
                               ptrdiff_t stride_uhe, int* status, int threads);
// long double elements, where long double holds every extended value (the x87 format or
// binary128), as csvd::svd<long double>. Elsewhere a use of it stops the build with the reason
// (where the compiler has the attribute for it; otherwise it is not declared).
#if CSVD_LONG_DOUBLE_EXTENDED || defined(CSVD_NARROW_MESSAGE)
#if CSVD_LONG_DOUBLE_EXTENDED
#define CSVD_BATCH_LD_ABSENT
#else
#define CSVD_BATCH_LD_ABSENT                                                       \
  CSVD_NARROW_INSTEAD("csvd_svd_batch_ld and _jobs_ld take arrays of long double", \
                      "csvd_svd_batch_f or csvd_svd_batch_d (svd/csvd_batch.h)")
#endif
int csvd_svd_batch_ld(int layout, int jobu, bool want_vh, int m, int n, int count,
                      const csvd_complex_long_double* a, int lda, ptrdiff_t stride_a,
                      long double* s, ptrdiff_t stride_s, csvd_complex_long_double* u, int ldu,
                      ptrdiff_t stride_u, csvd_complex_long_double* vh, int ldvh,
                      ptrdiff_t stride_vh, int p, const csvd_complex_long_double* e, int lde,
                      ptrdiff_t stride_e, csvd_complex_long_double* uhe, int lduhe,
                      ptrdiff_t stride_uhe, int* status, int threads) CSVD_BATCH_LD_ABSENT;
int csvd_svd_batch_jobs_ld(int layout, int jobu, int jobvt, int m, int n, int count,
                           const csvd_complex_long_double* a, int lda, ptrdiff_t stride_a,
                           long double* s, ptrdiff_t stride_s, csvd_complex_long_double* u, int ldu,
                           ptrdiff_t stride_u, csvd_complex_long_double* vh, int ldvh,
                           ptrdiff_t stride_vh, int p, const csvd_complex_long_double* e, int lde,
                           ptrdiff_t stride_e, csvd_complex_long_double* uhe, int lduhe,
                           ptrdiff_t stride_uhe, int* status, int threads) CSVD_BATCH_LD_ABSENT;
int csvd_svd_batch_real_ld(int layout, int jobu, bool want_vh, int m, int n, int count,
                           const long double* a, int lda, ptrdiff_t stride_a, long double* s,
                           ptrdiff_t stride_s, long double* u, int ldu, ptrdiff_t stride_u,
                           long double* vh, int ldvh, ptrdiff_t stride_vh, int p,
                           const long double* e, int lde, ptrdiff_t stride_e, long double* uhe,
                           int lduhe, ptrdiff_t stride_uhe, int* status,
                           int threads) CSVD_BATCH_LD_ABSENT;
int csvd_svd_batch_real_jobs_ld(int layout, int jobu, int jobvt, int m, int n, int count,
                                const long double* a, int lda, ptrdiff_t stride_a, long double* s,
                                ptrdiff_t stride_s, long double* u, int ldu, ptrdiff_t stride_u,
                                long double* vh, int ldvh, ptrdiff_t stride_vh, int p,
                                const long double* e, int lde, ptrdiff_t stride_e, long double* uhe,
                                int lduhe, ptrdiff_t stride_uhe, int* status,
                                int threads) CSVD_BATCH_LD_ABSENT;
#undef CSVD_BATCH_LD_ABSENT
#endif

#ifdef __cplusplus
}  // extern "C"
#endif
