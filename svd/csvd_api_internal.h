// The steps of csvd::svd (svd/csvd_api.cpp) that the batched call (svd/csvd_batch.cpp) takes
// too: the limits of the sizes, and the decomposition of one matrix once every check has held.
// Not installed.
#pragma once
#include <complex>
#include <cstddef>
#include <memory>

#include "svd/csvd.hpp"
#include "svd/csvd_ext.h"

namespace csvd {
namespace detail {

// The elements from the first to the last of a rows-by-cols matrix with leading dimension ld
// (0 for an empty one); the offset of the last is within INT_MAX where the leading dimension fits.
std::ptrdiff_t Elements(Layout layout, int ld, int rows, int cols);

// The columns of U that jobu asks for: none, min(m, n) or m.
int ColumnsOfU(Job jobu, int m, int n);
// The rows of V^H that jobvt asks for: none, min(m, n) or n.
int RowsOfVh(Job jobvt, int m, int n);
// jobvt of the forms with want_vh.
inline Job JobOfVh(bool want_vh) { return want_vh ? Job::Full : Job::None; }

// svd's limits of the shape, p and every leading dimension that the call uses (svd/csvd_entry.h);
// the arrays themselves aside.
bool SizesFit(Layout layout, Job jobu, Job jobvt, int m, int n, int lda, int ldu, int ldvh, int p,
              int lde, int lduhe);

// Whether the arrays svd needs are there: a and s always, u when jobu asks for columns of U, vh
// when jobvt asks for rows of V^H, e and uhe when p > 0. Arrays that are not used may be null.
template <class T>
bool ArraysGiven(Job jobu, Job jobvt, int m, int n, const std::complex<T>* a, const T* s,
                 const std::complex<T>* u, const std::complex<T>* vh, int p,
                 const std::complex<T>* e, const std::complex<T>* uhe) {
  return a != nullptr && s != nullptr && (ColumnsOfU(jobu, m, n) == 0 || u != nullptr) &&
         (RowsOfVh(jobvt, m, n) == 0 || vh != nullptr) &&
         (p == 0 || (e != nullptr && uhe != nullptr));
}

template <class T>
bool ArraysGiven(Job jobu, Job jobvt, int m, int n, const T* a, const T* s, const T* u, const T* vh,
                 int p, const T* e, const T* uhe) {
  return a != nullptr && s != nullptr && (ColumnsOfU(jobu, m, n) == 0 || u != nullptr) &&
         (RowsOfVh(jobvt, m, n) == 0 || vh != nullptr) &&
         (p == 0 || (e != nullptr && uhe != nullptr));
}

// The routine's arrays for one matrix: in the frame up to maxA rows (the longer side of A), and
// beyond that allocated, once, for as many matrices of one shape and job as use it: the working
// copy of A and E, the routine's U (CSVD's V is at most maxA by maxA either way), and a block
// for the columns of a full factor past maxA. 256 bytes per row each, on the x87 unit and on
// SoftExt alike.
class Workspace {
 public:
  using Work = csvd_internal::Complex;
  // Room for a matrix of this shape and job; false where an allocation failed.
  bool Reserve(Job jobu, Job jobvt, int m, int n);
  Work (*a())[maxA] { return big_a_ ? big_a_.get() : a_; }
  Work (*u())[maxA] { return big_u_ ? big_u_.get() : u_; }
  Work (*v())[maxA] { return v_; }
  Work (*block())[maxA] { return block_.get(); }

 private:
  Work a_[maxA][maxA], u_[maxA][maxA], v_[maxA][maxA];
  std::unique_ptr<Work[][maxA]> big_a_, big_u_, block_;
  long long rows_a_ = 0, rows_u_ = 0, rows_block_ = 0;  // rows allocated
};

// The real forms' arrays, in the real element: A and E, the routine's U and V and the block;
// 128 bytes per row each, and for a full factor past maxA columns (whose columns go to the
// caller's storage during the run, which may be the input's) a saved copy of A and E. A result
// that does not settle on real values is recomputed in a complex Workspace: for a longer side
// than maxA one reserved with the rest, so that NoMemory is known before anything is written;
// else one made in the frame when needed (its elements are zeroed as it is made, a cost the
// settled results do not pay).
class RealWorkspace {
 public:
  using Real = csvd_internal::ext;
  bool Reserve(Job jobu, Job jobvt, int m, int n);
  Real (*a())[maxA] { return big_a_ ? big_a_.get() : a_; }
  Real (*saved())[maxA] { return big_saved_.get(); }  // reserved where the block is
  Real (*u())[maxA] { return big_u_ ? big_u_.get() : u_; }
  Real (*v())[maxA] { return v_; }
  Real (*block())[maxA] { return block_.get(); }
  Workspace* complex() { return complex_.get(); }  // null up to maxA rows

 private:
  Real a_[maxA][maxA], u_[maxA][maxA], v_[maxA][maxA];
  std::unique_ptr<Real[][maxA]> big_a_, big_saved_, big_u_, block_;
  long long rows_a_ = 0, rows_saved_ = 0, rows_u_ = 0, rows_block_ = 0;
  std::unique_ptr<Workspace> complex_;
};

// svd's decomposition of one matrix, with svd's result and its effect on the arrays, for a caller
// that has proven SizesFit, the arrays svd needs present and its outputs apart, holds a
// ModelEnvironment (svd/model_environment.h) around the call and has reserved work for the
// shape and job (Workspace::Reserve true).
template <class T>
Status DecomposeOne(Layout layout, Job jobu, Job jobvt, int m, int n, const std::complex<T>* a,
                    int lda, T* s, Out<T> u, int ldu, Out<T> vh, int ldvh, int p, In<T> e, int lde,
                    Out<T> uhe, int lduhe, Workspace& work);

// The same for the real forms (RealWorkspace::Reserve true).
template <class T>
Status DecomposeOne(Layout layout, Job jobu, Job jobvt, int m, int n, const T* a, int lda, T* s,
                    T* u, int ldu, T* vh, int ldvh, int p, const T* e, int lde, T* uhe, int lduhe,
                    RealWorkspace& work);

}  // namespace detail
}  // namespace csvd
