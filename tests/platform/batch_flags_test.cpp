// Where long double is narrow the batched call computes in the caller's environment, and the
// exception flags its threads raise must still reach the caller. With one general matrix
// (inexact) among sixteen identities (exact) on sixteen threads, wherever it stands, a thread
// other than the caller's mostly decomposes it.
#include <gtest/gtest.h>

#include <cfenv>
#include <complex>
#include <cstddef>
#include <string>
#include <vector>

#include "svd/csvd.hpp"

namespace {

using csvd::Job;
using csvd::Layout;
using csvd::Status;
using C = std::complex<double>;

TEST(CsvdBatchNarrow, TheThreadsFlagsReachTheCaller) {
  constexpr int count = 16, n = 4;
  // Entries with full mantissas: their products round.
  constexpr std::size_t cells = n * n;
  std::vector<C> general(cells);
  for (std::size_t i = 0; i < cells; ++i)
    general[i] = C(1.0 / double(3 + i), -1.0 / double(7 + 2 * i));
  std::vector<C> a(count * n * n), u(count * n * n), vh(count * n * n);
  std::vector<double> s(count * n);
  const auto identities = [&](int at) {
    for (int k = 0; k < count; ++k)
      for (std::size_t i = 0; i < cells; ++i)
        a[std::size_t(k) * cells + i] = k == at ? general[i] : C(i % (n + 1) == 0);
  };

  // The premises, from single calls.
  identities(-1);
  std::feclearexcept(FE_ALL_EXCEPT);
  ASSERT_EQ(csvd::svd(Layout::RowMajor, Job::Full, true, n, n, a.data(), n, s.data(), u.data(), n,
                      vh.data(), n),
            Status::Ok);
  ASSERT_EQ(std::fetestexcept(FE_INEXACT), 0) << "an identity raised inexact";
  std::feclearexcept(FE_ALL_EXCEPT);
  ASSERT_EQ(csvd::svd(Layout::RowMajor, Job::Full, true, n, n, general.data(), n, s.data(),
                      u.data(), n, vh.data(), n),
            Status::Ok);
  ASSERT_NE(std::fetestexcept(FE_INEXACT), 0);

  for (int at = 0; at < count; ++at) {
    SCOPED_TRACE("general matrix at " + std::to_string(at));
    identities(at);
    std::feclearexcept(FE_ALL_EXCEPT);
    ASSERT_EQ(csvd::svd_batch(Layout::RowMajor, Job::Full, true, n, n, count, a.data(), n, n * n,
                              s.data(), n, u.data(), n, n * n, vh.data(), n, n * n, nullptr, count),
              Status::Ok);
    EXPECT_NE(std::fetestexcept(FE_INEXACT), 0) << "the inexact flag did not reach the caller";
  }
}

}  // namespace
