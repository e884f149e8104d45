// The steps of csvd::svd (svd/csvd_api.cpp) that the batched call (svd/csvd_batch.cpp) takes
// too: the limits of the sizes, and the decomposition of one matrix once every check has held.
// Not installed.
#pragma once
#include <complex>
#include <cstddef>

#include "svd/csvd.hpp"

namespace csvd {
namespace detail {

// The elements from the first to the last of a rows-by-cols matrix with leading dimension ld
// (0 for an empty one); the offset of the last is within INT_MAX where the leading dimension fits.
std::ptrdiff_t Elements(Layout layout, int ld, int rows, int cols);

// The columns of U that jobu asks for: none, min(m, n) or m.
int ColumnsOfU(Job jobu, int m, int n);

// svd's limits of the shape, p and every leading dimension that the call uses (svd/csvd_entry.h);
// the arrays themselves aside.
bool SizesFit(Layout layout, Job jobu, bool want_vh, int m, int n, int lda, int ldu, int ldvh,
              int p, int lde, int lduhe);

// Whether the arrays svd needs are there: a and s always, u when jobu asks for columns of U, vh
// when want_vh, e and uhe when p > 0. Arrays that are not used may be null.
template <class T>
bool ArraysGiven(Job jobu, bool want_vh, int m, int n, const std::complex<T>* a, const T* s,
                 const std::complex<T>* u, const std::complex<T>* vh, int p,
                 const std::complex<T>* e, const std::complex<T>* uhe) {
  return a != nullptr && s != nullptr && (ColumnsOfU(jobu, m, n) == 0 || u != nullptr) &&
         (!want_vh || vh != nullptr) && (p == 0 || (e != nullptr && uhe != nullptr));
}

// svd's decomposition of one matrix, with svd's result and its effect on the arrays, for a caller
// that has proven SizesFit, the arrays svd needs present and its outputs apart, and that holds a
// ModelEnvironment (svd/model_environment.h) around the call.
template <class T>
Status DecomposeOne(Layout layout, Job jobu, bool want_vh, int m, int n, const std::complex<T>* a,
                    int lda, T* s, Out<T> u, int ldu, Out<T> vh, int ldvh, int p, In<T> e, int lde,
                    Out<T> uhe, int lduhe);

}  // namespace detail
}  // namespace csvd
