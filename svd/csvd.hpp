// Singular value decomposition A = U * diag(s) * V^H of a small complex matrix held as the caller
// holds it: parts in float, double or long double, row- or column-major with a leading dimension,
// and a status that names the cause of a failure. Built on CSVD (svd/csvd.h), whose bits it keeps.
#pragma once
#include <complex>
#include <cstddef>

#include "svd/csvd.h"

namespace csvd {

// u, vh, e and uhe take their type from a and s, so that a null pointer may stand for them.
template <class T>
struct Given {
  using type = T;
};
template <class T>
using Out = typename Given<std::complex<T>>::type*;
template <class T>
using In = const typename Given<std::complex<T>>::type*;

// The same for the real forms below.
template <class T>
using RealOut = typename Given<T>::type*;
template <class T>
using RealIn = const typename Given<T>::type*;

// Element (i, j) of a matrix x with leading dimension ld is x[i * ld + j] (RowMajor: C arrays,
// NumPy) or x[i + j * ld] (ColMajor: LAPACK, Eigen).
enum class Layout { RowMajor, ColMajor };

// Which columns of U (rows of V^H): none, the first min(m, n), all m (n).
enum class Job { None, Thin, Full };

// When several causes of a failure hold at once, OutOfRange is named before NoConvergence
// (csvd::prevailing in svd/csvd_support.hpp decides).
enum class Status {
  Ok,               // a decomposition of A
  InvalidArgument,  // arguments outside the limits below: nothing is read or written
  NotFinite,        // a NaN or infinite part in A or E: s is NaN, nothing else is written
  NoConvergence,    // a value did not converge within the sweep bound: everything is written
  OutOfRange,       // the largest singular value lies outside T's normal range, or U^H E
                    // outside long double's (or, rounded, outside T's): everything is written
  NoMemory,         // the working copy of a matrix with more than maxA rows (or, wide, columns)
                    // could not be allocated: nothing is written
};

// A short English description ("ok", "invalid argument", ...), for messages.
const char* to_string(Status status);

// svd(layout, jobu, jobvt, m, n, a, lda, s, u, ldu, vh, ldvh) decomposes the m-by-n matrix A,
// in the argument order of LAPACK's C interface; k = min(m, n) below.
//   a   in   A, m-by-n with leading dimension lda. Not modified.
//   s   out  s[0..k-1]: the singular values, non-negative and non-increasing.
//   u   out  with jobu == Thin the first k columns of the m-by-m unitary U, with jobu == Full all
//            m; leading dimension ldu. With jobu == None, u and ldu are not used (u may be null).
//   vh  out  with jobvt == Thin the first k rows of the n-by-n unitary V^H (k-by-n), with
//            jobvt == Full all n (row k of V^H, conjugated, is the right singular vector of
//            s[k]); leading dimension ldvh. With jobvt == None, vh and ldvh are not used.
// Column k of U and row k of V^H belong to s[k]. T is float, double or long double (the library
// holds these three; float and double only where long double is narrow, see the end).
//
// Needs m, n >= 1 with min(m, n) <= maxA and max(m, n) <= INT_MAX / maxA, a and s not null, u not
// null when jobu != None, vh not null when jobvt != None, and each leading dimension at least the
// row length of its matrix (RowMajor) or its number of rows (ColMajor) and small enough that the
// offset of the matrix's last element fits an int (at most INT_MAX). Every int is accepted as it
// is, without overflow. The outputs s, u, vh (each taken from its first to its last element) must
// not overlap each other; an output may share storage with an input, since all input is read
// before anything is written.
//
// A is copied exactly into CSVD's arrays; a wide matrix (m < n) is decomposed as A^H = V S U^H,
// so that U and V^H come from CSVD's V and U. The results are CSVD's, each part rounded once
// into T: for long double its bits exactly. Columns of a full U past maxA (rows of a full V^H
// past maxA, wide) come from the same back-transformation applied to further unit columns, so
// every column has the bits it has in any call that forms it, Thin or Full. s comes from CSVD's
// float values: the routine scales a matrix far from 1 by a power of two, and for double and
// long double that power is taken out of s in T, exactly, so that s holds values beyond float's
// range (a value that float holds has the same bits as for float). Up to maxA
// rows and columns nothing is allocated; a longer side allocates the working copy once per call,
// 256 bytes per row for A, 256 more with U (or V^H, wide) and 256 more for a full factor
// beyond maxA columns (NoMemory, with nothing written, where that fails). Nothing outside the
// declared elements of s, u and vh is written (gaps between rows or columns keep their values).
// The roundings into T are made in CSVD's floating-point environment (see svd/csvd.h), so they
// too have the same bits in every caller's environment, and the caller's controls come back.
// Where long double is not the x87 format (x86-64 with -mlong-double-64), no instruction of the
// call uses the x87 unit, and its controls and flags are left alone: only MXCSR is set.
template <class T>
Status svd(Layout layout, Job jobu, Job jobvt, int m, int n, const std::complex<T>* a, int lda,
           T* s, Out<T> u, int ldu, Out<T> vh, int ldvh);

// The same with want_vh for jobvt: true is Job::Full (the n-by-n V^H), false Job::None.
template <class T>
Status svd(Layout layout, Job jobu, bool want_vh, int m, int n, const std::complex<T>* a, int lda,
           T* s, Out<T> u, int ldu, Out<T> vh, int ldvh);

// The same with p extra columns: E, m-by-p with leading dimension lde, is transformed along with
// A, and uhe (m-by-p, leading dimension lduhe) receives U^H E, U the full m-by-m factor, also when
// jobu is None or Thin. This is how a least-squares problem is solved: x = V S^-1 (U^H b), and
// rows n..m-1 of U^H b hold the residual. Needs m >= n (for a wide A, U is CSVD's V, which is never
// applied to other columns: form U^H E from U instead), p >= 0, n + p <= maxA, and for p > 0 e and
// uhe not null with leading dimensions as above. uhe may be e itself (same layout, lduhe == lde),
// which gives U^H E in place; uhe must not overlap s, u or vh. p == 0 is the call above.
template <class T>
Status svd(Layout layout, Job jobu, Job jobvt, int m, int n, const std::complex<T>* a, int lda,
           T* s, Out<T> u, int ldu, Out<T> vh, int ldvh, int p, In<T> e, int lde, Out<T> uhe,
           int lduhe);
template <class T>
Status svd(Layout layout, Job jobu, bool want_vh, int m, int n, const std::complex<T>* a, int lda,
           T* s, Out<T> u, int ldu, Out<T> vh, int ldvh, int p, In<T> e, int lde, Out<T> uhe,
           int lduhe);

// The same for a real A (and E): s, U, V^H (and U^H E) are real, U orthogonal and V^H too, with
// the complex forms' layouts, jobs, limits, checks and statuses. Every bit is the real part of
// what the complex form gives for A with imaginary parts +0 (whose imaginary parts are zeros),
// signs of zero included. The routine computes on real values: a quarter of the complex form's
// extended multiplications in the reflections, the rotations as they are (about 1.3 to 1.6
// times the complex form's speed). Where a result of that holds an element that is a zero or
// not finite, whose sign or value the real values cannot settle, the call computes it once more
// on complex values (a zero or diagonal matrix, a sparse one, exact cancellations), which costs
// the complex form's time on top. Up to maxA rows and columns nothing is allocated; a longer
// side allocates working copies of 128 bytes per row for A, its saved input and U, and the
// complex form's besides (NoMemory, with nothing written, where that fails).
template <class T>
Status svd(Layout layout, Job jobu, Job jobvt, int m, int n, const T* a, int lda, T* s,
           RealOut<T> u, int ldu, RealOut<T> vh, int ldvh);
template <class T>
Status svd(Layout layout, Job jobu, bool want_vh, int m, int n, const T* a, int lda, T* s,
           RealOut<T> u, int ldu, RealOut<T> vh, int ldvh);
template <class T>
Status svd(Layout layout, Job jobu, Job jobvt, int m, int n, const T* a, int lda, T* s,
           RealOut<T> u, int ldu, RealOut<T> vh, int ldvh, int p, RealIn<T> e, int lde,
           RealOut<T> uhe, int lduhe);
template <class T>
Status svd(Layout layout, Job jobu, bool want_vh, int m, int n, const T* a, int lda, T* s,
           RealOut<T> u, int ldu, RealOut<T> vh, int ldvh, int p, RealIn<T> e, int lde,
           RealOut<T> uhe, int lduhe);

// CSVD(a, m, n, p, nu, nv, s, u, v) with a status in place of its bool: the same arguments, the
// same effect on them (V, not V^H; a overwritten), the same bits. Besides CSVD's limits it needs
// a and s not null, u not null when nu > 0 and v not null when nv > 0; otherwise, and where
// CSVD itself would refuse the call untouched (arguments outside its limits, regions that share
// a byte), it returns InvalidArgument and nothing is read or written.
#if CSVD_LONG_DOUBLE_EXTENDED
Status svd(Complex a[][maxA], int m, int n, int p, int nu, int nv, float s[], Complex u[][maxA],
           Complex v[][maxA]);
#else
// Where long double cannot hold the extended values (CSVD_LONG_DOUBLE_EXTENDED is 0, see
// svd/csvd.h), the library holds svd for float and double only: a use of svd<long double> or of
// the form above stops the build, with the reason where the compiler can give one.
// CSVD_LONG_DOUBLE_ABSENT(what) ends the declaration of such a form.
#ifdef CSVD_NARROW_MESSAGE
#define CSVD_LONG_DOUBLE_ABSENT(what) CSVD_NARROW_MESSAGE(what)
Status svd(Complex a[][maxA], int m, int n, int p, int nu, int nv, float s[], Complex u[][maxA],
           Complex v[][maxA])
    CSVD_LONG_DOUBLE_ABSENT("csvd::svd on CSVD's arrays takes arrays of long double");
#else
#define CSVD_LONG_DOUBLE_ABSENT(what) = delete
#endif
template <>
Status svd<long double>(Layout layout, Job jobu, bool want_vh, int m, int n,
                        const std::complex<long double>* a, int lda, long double* s,
                        Out<long double> u, int ldu, Out<long double> vh, int ldvh)
    CSVD_LONG_DOUBLE_ABSENT("csvd::svd<long double> takes arrays of long double");
template <>
Status svd<long double>(Layout layout, Job jobu, Job jobvt, int m, int n,
                        const std::complex<long double>* a, int lda, long double* s,
                        Out<long double> u, int ldu, Out<long double> vh, int ldvh)
    CSVD_LONG_DOUBLE_ABSENT("csvd::svd<long double> takes arrays of long double");
template <>
Status svd<long double>(Layout layout, Job jobu, Job jobvt, int m, int n,
                        const std::complex<long double>* a, int lda, long double* s,
                        Out<long double> u, int ldu, Out<long double> vh, int ldvh, int p,
                        In<long double> e, int lde, Out<long double> uhe, int lduhe)
    CSVD_LONG_DOUBLE_ABSENT("csvd::svd<long double> takes arrays of long double");
template <>
Status svd<long double>(Layout layout, Job jobu, bool want_vh, int m, int n,
                        const std::complex<long double>* a, int lda, long double* s,
                        Out<long double> u, int ldu, Out<long double> vh, int ldvh, int p,
                        In<long double> e, int lde, Out<long double> uhe, int lduhe)
    CSVD_LONG_DOUBLE_ABSENT("csvd::svd<long double> takes arrays of long double");
template <>
Status svd<long double>(Layout layout, Job jobu, Job jobvt, int m, int n, const long double* a,
                        int lda, long double* s, RealOut<long double> u, int ldu,
                        RealOut<long double> vh, int ldvh)
    CSVD_LONG_DOUBLE_ABSENT("csvd::svd<long double> takes arrays of long double");
template <>
Status svd<long double>(Layout layout, Job jobu, bool want_vh, int m, int n, const long double* a,
                        int lda, long double* s, RealOut<long double> u, int ldu,
                        RealOut<long double> vh, int ldvh)
    CSVD_LONG_DOUBLE_ABSENT("csvd::svd<long double> takes arrays of long double");
template <>
Status svd<long double>(Layout layout, Job jobu, Job jobvt, int m, int n, const long double* a,
                        int lda, long double* s, RealOut<long double> u, int ldu,
                        RealOut<long double> vh, int ldvh, int p, RealIn<long double> e, int lde,
                        RealOut<long double> uhe, int lduhe)
    CSVD_LONG_DOUBLE_ABSENT("csvd::svd<long double> takes arrays of long double");
template <>
Status svd<long double>(Layout layout, Job jobu, bool want_vh, int m, int n, const long double* a,
                        int lda, long double* s, RealOut<long double> u, int ldu,
                        RealOut<long double> vh, int ldvh, int p, RealIn<long double> e, int lde,
                        RealOut<long double> uhe, int lduhe)
    CSVD_LONG_DOUBLE_ABSENT("csvd::svd<long double> takes arrays of long double");
#endif

// svd_batch(layout, jobu, want_vh, m, n, count, a, lda, stride_a, s, stride_s, u, ldu, stride_u,
// vh, ldvh, stride_vh, status, threads) decomposes a stack of count m-by-n matrices on several
// threads. Matrix k is at a + k * stride_a, and its results go to s + k * stride_s,
// u + k * stride_u and vh + k * stride_vh (each stride in elements of its own array). Every bit
// that matrix k gets, and its status, is what svd(layout, jobu, want_vh, m, n, a + k * stride_a,
// lda, s + k * stride_s, ...) gives, whatever the number of threads.
//   status   out  status[k], k < count: matrix k's Status. May be null.
//   threads  in   the threads that share the stack, the calling one among them, never more
//                 than count or the cores the process may run on (its affinity mask, where
//                 the system has one). 0 leaves the number to the call: one per such core,
//                 fewer for a stack too small to keep them busy (starting a thread costs some
//                 30 us; each gets about 50 us of work at least). Where no more threads can be
//                 started, the ones that could share the stack. csvd::batch_threads
//                 (svd/csvd_support.hpp) tells the number for given arguments.
// Returns Ok when every matrix is Ok, else the status of the first matrix (lowest k) that is not.
// A stack of matrices with more than maxA rows (or, wide, columns) allocates svd's working copy
// once per thread, sized for one matrix; where that fails, each matrix of that thread is NoMemory
// with nothing of it written.
//
// The arguments are checked once, for the whole stack, before anything is read; when they fail
// the result is InvalidArgument and nothing is read or written, status included. Every matrix
// has svd's limits (and a, s, u, vh as svd needs them), and besides:
//   - count >= 0 and threads >= 0. With count == 0 nothing is touched and the arrays may be null.
//   - Each array's storage over the stack, from its lowest to its highest byte, lies within the
//     address space and spans at most PTRDIFF_MAX bytes, and less than 2^61.
//   - An input's stride is free: 0 gives every matrix the same A, and negative strides walk back.
//   - The regions of the outputs (s, u, vh, each from its first to its last element, and
//     status[k]) of any two matrices are apart, and so are those of one matrix, as for svd. The
//     check is sufficient rather than exact: within one array the stride is at least the span
//     of one matrix (|stride_u| * sizeof(element) >= bytes from u's first to its last element;
//     so 0 is refused when count > 1), and two arrays lie apart as wholes, or advance by the
//     same number of bytes per matrix (one structure per matrix) with no region of one meeting a
//     region of the other. Interleaved matrices (rows of one between rows of another) are
//     refused even where they would be apart.
//   - An output may share storage with the inputs of its own matrix, as for svd, never with
//     another matrix's: the same two cases (apart as wholes, or the same step and only matrix
//     k's output meeting matrix k's input).
// Arrays that the call does not use (u when jobu is None, vh when !want_vh) and their strides are
// ignored; so is every stride when count == 1.
//
// The threads compute in the routine's floating-point environment (svd/csvd.h); the calling
// thread's controls are the same on return, and the exception flags that any of the threads
// raised are added to the calling thread's as one svd call adds its own.
template <class T>
Status svd_batch(Layout layout, Job jobu, bool want_vh, int m, int n, int count,
                 const std::complex<T>* a, int lda, std::ptrdiff_t stride_a, T* s,
                 std::ptrdiff_t stride_s, Out<T> u, int ldu, std::ptrdiff_t stride_u, Out<T> vh,
                 int ldvh, std::ptrdiff_t stride_vh, Status* status, int threads = 0);
// The same with jobvt for want_vh, as svd has it (Thin: the first min(m, n) rows of V^H).
template <class T>
Status svd_batch(Layout layout, Job jobu, Job jobvt, int m, int n, int count,
                 const std::complex<T>* a, int lda, std::ptrdiff_t stride_a, T* s,
                 std::ptrdiff_t stride_s, Out<T> u, int ldu, std::ptrdiff_t stride_u, Out<T> vh,
                 int ldvh, std::ptrdiff_t stride_vh, Status* status, int threads = 0);

// The same with p extra columns per matrix, as svd has them: E at e + k * stride_e, U^H E to
// uhe + k * stride_uhe. uhe may be e itself (same layout, lduhe == lde, stride_uhe == stride_e).
// p == 0 is the call above (e, uhe and their strides unused).
template <class T>
Status svd_batch(Layout layout, Job jobu, bool want_vh, int m, int n, int count,
                 const std::complex<T>* a, int lda, std::ptrdiff_t stride_a, T* s,
                 std::ptrdiff_t stride_s, Out<T> u, int ldu, std::ptrdiff_t stride_u, Out<T> vh,
                 int ldvh, std::ptrdiff_t stride_vh, int p, In<T> e, int lde,
                 std::ptrdiff_t stride_e, Out<T> uhe, int lduhe, std::ptrdiff_t stride_uhe,
                 Status* status, int threads = 0);
template <class T>
Status svd_batch(Layout layout, Job jobu, Job jobvt, int m, int n, int count,
                 const std::complex<T>* a, int lda, std::ptrdiff_t stride_a, T* s,
                 std::ptrdiff_t stride_s, Out<T> u, int ldu, std::ptrdiff_t stride_u, Out<T> vh,
                 int ldvh, std::ptrdiff_t stride_vh, int p, In<T> e, int lde,
                 std::ptrdiff_t stride_e, Out<T> uhe, int lduhe, std::ptrdiff_t stride_uhe,
                 Status* status, int threads = 0);

// The same for real stacks, as svd has its real forms; every bit and status of matrix k is what
// svd's real form gives it.
template <class T>
Status svd_batch(Layout layout, Job jobu, bool want_vh, int m, int n, int count, const T* a,
                 int lda, std::ptrdiff_t stride_a, T* s, std::ptrdiff_t stride_s, RealOut<T> u,
                 int ldu, std::ptrdiff_t stride_u, RealOut<T> vh, int ldvh,
                 std::ptrdiff_t stride_vh, Status* status, int threads = 0);
template <class T>
Status svd_batch(Layout layout, Job jobu, Job jobvt, int m, int n, int count, const T* a, int lda,
                 std::ptrdiff_t stride_a, T* s, std::ptrdiff_t stride_s, RealOut<T> u, int ldu,
                 std::ptrdiff_t stride_u, RealOut<T> vh, int ldvh, std::ptrdiff_t stride_vh,
                 Status* status, int threads = 0);
template <class T>
Status svd_batch(Layout layout, Job jobu, bool want_vh, int m, int n, int count, const T* a,
                 int lda, std::ptrdiff_t stride_a, T* s, std::ptrdiff_t stride_s, RealOut<T> u,
                 int ldu, std::ptrdiff_t stride_u, RealOut<T> vh, int ldvh,
                 std::ptrdiff_t stride_vh, int p, RealIn<T> e, int lde, std::ptrdiff_t stride_e,
                 RealOut<T> uhe, int lduhe, std::ptrdiff_t stride_uhe, Status* status,
                 int threads = 0);
template <class T>
Status svd_batch(Layout layout, Job jobu, Job jobvt, int m, int n, int count, const T* a, int lda,
                 std::ptrdiff_t stride_a, T* s, std::ptrdiff_t stride_s, RealOut<T> u, int ldu,
                 std::ptrdiff_t stride_u, RealOut<T> vh, int ldvh, std::ptrdiff_t stride_vh, int p,
                 RealIn<T> e, int lde, std::ptrdiff_t stride_e, RealOut<T> uhe, int lduhe,
                 std::ptrdiff_t stride_uhe, Status* status, int threads = 0);

#if !CSVD_LONG_DOUBLE_EXTENDED
// Where long double cannot hold the extended values, svd_batch<long double> is absent, as
// svd<long double> is.
#undef CSVD_LONG_DOUBLE_ABSENT
#ifdef CSVD_NARROW_INSTEAD
#define CSVD_LONG_DOUBLE_ABSENT(what) \
  CSVD_NARROW_INSTEAD(what, "csvd::svd_batch<float> or csvd::svd_batch<double> (svd/csvd.hpp)")
#else
#define CSVD_LONG_DOUBLE_ABSENT(what) = delete
#endif
template <>
Status svd_batch<long double>(Layout layout, Job jobu, bool want_vh, int m, int n, int count,
                              const std::complex<long double>* a, int lda, std::ptrdiff_t stride_a,
                              long double* s, std::ptrdiff_t stride_s, Out<long double> u, int ldu,
                              std::ptrdiff_t stride_u, Out<long double> vh, int ldvh,
                              std::ptrdiff_t stride_vh, Status* status, int threads)
    CSVD_LONG_DOUBLE_ABSENT("csvd::svd_batch<long double> takes arrays of long double");
template <>
Status svd_batch<long double>(Layout layout, Job jobu, bool want_vh, int m, int n, int count,
                              const std::complex<long double>* a, int lda, std::ptrdiff_t stride_a,
                              long double* s, std::ptrdiff_t stride_s, Out<long double> u, int ldu,
                              std::ptrdiff_t stride_u, Out<long double> vh, int ldvh,
                              std::ptrdiff_t stride_vh, int p, In<long double> e, int lde,
                              std::ptrdiff_t stride_e, Out<long double> uhe, int lduhe,
                              std::ptrdiff_t stride_uhe, Status* status, int threads)
    CSVD_LONG_DOUBLE_ABSENT("csvd::svd_batch<long double> takes arrays of long double");
template <>
Status svd_batch<long double>(Layout layout, Job jobu, Job jobvt, int m, int n, int count,
                              const std::complex<long double>* a, int lda, std::ptrdiff_t stride_a,
                              long double* s, std::ptrdiff_t stride_s, Out<long double> u, int ldu,
                              std::ptrdiff_t stride_u, Out<long double> vh, int ldvh,
                              std::ptrdiff_t stride_vh, Status* status, int threads)
    CSVD_LONG_DOUBLE_ABSENT("csvd::svd_batch<long double> takes arrays of long double");
template <>
Status svd_batch<long double>(Layout layout, Job jobu, Job jobvt, int m, int n, int count,
                              const std::complex<long double>* a, int lda, std::ptrdiff_t stride_a,
                              long double* s, std::ptrdiff_t stride_s, Out<long double> u, int ldu,
                              std::ptrdiff_t stride_u, Out<long double> vh, int ldvh,
                              std::ptrdiff_t stride_vh, int p, In<long double> e, int lde,
                              std::ptrdiff_t stride_e, Out<long double> uhe, int lduhe,
                              std::ptrdiff_t stride_uhe, Status* status, int threads)
    CSVD_LONG_DOUBLE_ABSENT("csvd::svd_batch<long double> takes arrays of long double");
template <>
Status svd_batch<long double>(Layout layout, Job jobu, bool want_vh, int m, int n, int count,
                              const long double* a, int lda, std::ptrdiff_t stride_a,
                              long double* s, std::ptrdiff_t stride_s, RealOut<long double> u,
                              int ldu, std::ptrdiff_t stride_u, RealOut<long double> vh, int ldvh,
                              std::ptrdiff_t stride_vh, Status* status, int threads)
    CSVD_LONG_DOUBLE_ABSENT("csvd::svd_batch<long double> takes arrays of long double");
template <>
Status svd_batch<long double>(Layout layout, Job jobu, bool want_vh, int m, int n, int count,
                              const long double* a, int lda, std::ptrdiff_t stride_a,
                              long double* s, std::ptrdiff_t stride_s, RealOut<long double> u,
                              int ldu, std::ptrdiff_t stride_u, RealOut<long double> vh, int ldvh,
                              std::ptrdiff_t stride_vh, int p, RealIn<long double> e, int lde,
                              std::ptrdiff_t stride_e, RealOut<long double> uhe, int lduhe,
                              std::ptrdiff_t stride_uhe, Status* status, int threads)
    CSVD_LONG_DOUBLE_ABSENT("csvd::svd_batch<long double> takes arrays of long double");
template <>
Status svd_batch<long double>(Layout layout, Job jobu, Job jobvt, int m, int n, int count,
                              const long double* a, int lda, std::ptrdiff_t stride_a,
                              long double* s, std::ptrdiff_t stride_s, RealOut<long double> u,
                              int ldu, std::ptrdiff_t stride_u, RealOut<long double> vh, int ldvh,
                              std::ptrdiff_t stride_vh, Status* status, int threads)
    CSVD_LONG_DOUBLE_ABSENT("csvd::svd_batch<long double> takes arrays of long double");
template <>
Status svd_batch<long double>(Layout layout, Job jobu, Job jobvt, int m, int n, int count,
                              const long double* a, int lda, std::ptrdiff_t stride_a,
                              long double* s, std::ptrdiff_t stride_s, RealOut<long double> u,
                              int ldu, std::ptrdiff_t stride_u, RealOut<long double> vh, int ldvh,
                              std::ptrdiff_t stride_vh, int p, RealIn<long double> e, int lde,
                              std::ptrdiff_t stride_e, RealOut<long double> uhe, int lduhe,
                              std::ptrdiff_t stride_uhe, Status* status, int threads)
    CSVD_LONG_DOUBLE_ABSENT("csvd::svd_batch<long double> takes arrays of long double");
#endif

}  // namespace csvd
