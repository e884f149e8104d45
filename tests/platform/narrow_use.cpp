// One use of an interface on long double arrays per macro (CMakeLists.txt compiles each alone):
// where long double cannot hold the extended values, each must stop the build with the reason,
// not compile into a call that would round the caller's values.
#include "svd/csvd.hpp"
#include "svd/csvd_batch.h"

#if defined(USE_COMPLEX)
Complex z;
#elif defined(USE_CSVD)
bool Use(float s[]) { return CSVD(nullptr, 1, 1, 0, 0, 0, s, nullptr, nullptr); }
#elif defined(USE_FIXED_ARRAY_SVD)
csvd::Status Use(float s[]) { return csvd::svd(nullptr, 1, 1, 0, 0, 0, s, nullptr, nullptr); }
#elif defined(USE_SVD_LONG_DOUBLE)
csvd::Status Use(const std::complex<long double>* a, long double* s) {
  return csvd::svd(csvd::Layout::RowMajor, csvd::Job::None, false, 1, 1, a, 1, s, nullptr, 1,
                   nullptr, 1);
}
#elif defined(USE_SVD_LONG_DOUBLE_EXTRA)
csvd::Status Use(const std::complex<long double>* a, long double* s) {
  return csvd::svd<long double>(csvd::Layout::RowMajor, csvd::Job::None, false, 1, 1, a, 1, s,
                                nullptr, 1, nullptr, 1, 1, a, 1, nullptr, 1);
}
#elif defined(USE_SVD_BATCH_LONG_DOUBLE)
csvd::Status Use(const std::complex<long double>* a, long double* s) {
  return csvd::svd_batch(csvd::Layout::RowMajor, csvd::Job::None, false, 1, 1, 1, a, 1, 1, s, 1,
                         nullptr, 1, 1, nullptr, 1, 1, nullptr);
}
#elif defined(USE_SVD_BATCH_C_LONG_DOUBLE)
int Use(const std::complex<long double>* a, long double* s) {
  return csvd_svd_batch_ld(CSVD_ROW_MAJOR, CSVD_JOB_NONE, false, 1, 1, 1, a, 1, 1, s, 1, nullptr, 1,
                           1, nullptr, 1, 1, 0, nullptr, 1, 0, nullptr, 1, 0, nullptr, 0);
}
#endif
