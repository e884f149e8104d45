// The status of a false result is read from what the routine leaves behind. No known input makes
// a value reach the routine's sweep bound, so this program links the interface over a stand-in
// for the routine that leaves each documented kind of output, and checks the status named for
// each.
#include <gtest/gtest.h>

#include <cfloat>
#include <complex>
#include <limits>

#include "svd/csvd.hpp"
#include "svd/csvd_internal.h"
#include "svd/csvd_support.hpp"

namespace {

// What the stand-in returns and leaves: s[0] (the rest of s below it), one element of the
// extra columns, and the result.
struct Outcome {
  float s0;
  long double extra;
  bool result;
};
Outcome outcome;

}  // namespace

namespace csvd_internal {

// Writes every output as a finished call does (s non-increasing from outcome.s0, U and V the unit
// columns, the extra columns outcome.extra), unless s0 is NaN: then, as for a NaN entry, s alone.
bool Decompose(Complex a[][maxA], int m, int n, int p, int nu, int nv, float s[], Complex u[][maxA],
               Complex v[][maxA], const Extras& extras) {
  const Complex zero(kExtZero, kExtZero), one(kExtOne, kExtZero), extra(outcome.extra, kExtZero);
  if (extras.scale != nullptr) *extras.scale = 0;  // s as it stands: A was not scaled
  for (int k = 0; k < n; ++k) s[k] = k == 0 ? outcome.s0 : 1.0f / static_cast<float>(k + 1);
  if (std::isnan(outcome.s0)) return outcome.result;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < nu; ++j) u[i][j] = i == j ? one : zero;
    for (int j = n; j < n + p; ++j) a[i][j] = extra;
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < nv; ++j) v[i][j] = i == j ? one : zero;
  return outcome.result;
}

// The real element's stand-in: the same outputs. Its unit columns hold zeros, which are never
// Settled, so the real forms take their results from the complex stand-in above.
bool Decompose(ext a[][maxA], int m, int n, int p, int nu, int nv, float s[], ext u[][maxA],
               ext v[][maxA], const RealExtras& extras) {
  if (extras.scale != nullptr) *extras.scale = 0;
  for (int k = 0; k < n; ++k) s[k] = k == 0 ? outcome.s0 : 1.0f / static_cast<float>(k + 1);
  if (std::isnan(outcome.s0)) return outcome.result;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < nu; ++j) u[i][j] = i == j ? kExtOne : kExtZero;
    for (int j = n; j < n + p; ++j) a[i][j] = ext(outcome.extra);
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < nv; ++j) v[i][j] = i == j ? kExtOne : kExtZero;
  return outcome.result;
}

bool Settled(const ext x[][maxA], int rows, int j0, int j1) {
  const auto finite = [](ext y) {
    using std::isfinite;
    return isfinite(y);
  };
  for (int i = 0; i < rows; ++i)
    for (int j = j0; j < j1; ++j)
      if (x[i][j] == 0 || !finite(x[i][j])) return false;
  return true;
}

// The fixed-array form's entry into the routine, over the stand-in.
Result Run(::Complex a[][maxA], int m, int n, int p, int nu, int nv, float s[], ::Complex u[][maxA],
           ::Complex v[][maxA]) {
#if CSVD_X87_EXT
  return Decompose(a, m, n, p, nu, nv, s, u, v) ? Result::Ok : Result::Failed;
#else
  const auto body = [](Complex x[][maxA], int rows, int cols, int extra, int nx, int ny, float t[],
                       Complex y[][maxA], Complex z[][maxA]) {
    return Decompose(x, rows, cols, extra, nx, ny, t, y, z);
  };
  return OnCopies(body, a, m, n, p, nu, nv, s, u, v);
#endif
}

}  // namespace csvd_internal

namespace {

using csvd::Status;

TEST(CsvdStatusOfFalse, EachDocumentedOutcomeNamesItsCause) {
  const float inf = std::numeric_limits<float>::infinity(),
              nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    Outcome outcome;
    Status want;
    bool from_extra;  // a call without extra columns sees no cause: no convergence
    // A double result takes s on the routine's scale and checks its range in double: a float
    // subnormal, or zero, is no cause there, and the false result is no convergence.
    Status want_double;
  } rows[] = {
      {"true", {2, 0.5L, true}, Status::Ok, false, Status::Ok},
      {"false with finite values in range: a value hit the sweep bound",
       {2, 0.5L, false},
       Status::NoConvergence,
       false,
       Status::NoConvergence},
      {"false with s NaN: a NaN or infinite entry",
       {nan, 0.5L, false},
       Status::NotFinite,
       false,
       Status::NotFinite},
      {"false with the largest value infinite",
       {inf, 0.5L, false},
       Status::OutOfRange,
       false,
       Status::OutOfRange},
      {"false with the largest value subnormal",
       {FLT_MIN / 4, 0.5L, false},
       Status::OutOfRange,
       false,
       Status::NoConvergence},
      {"false with the largest value flushed to zero",
       {0, 0.5L, false},
       Status::OutOfRange,
       false,
       Status::NoConvergence},
      {"false with U^H E infinite",
       {2, -std::numeric_limits<long double>::infinity(), false},
       Status::OutOfRange,
       true,
       Status::OutOfRange},
      {"false with U^H E NaN",
       {2, std::numeric_limits<long double>::quiet_NaN(), false},
       Status::OutOfRange,
       true,
       Status::OutOfRange},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    outcome = row.outcome;
    Complex a[maxA][maxA]{}, u[maxA][maxA], v[maxA][maxA];
    float s[maxA];
    EXPECT_EQ(csvd::svd(a, 4, 3, 2, 4, 3, s, u, v), row.want);

    // The other interface maps the same outcome the same way and, unless s alone was written,
    // hands back what the routine wrote: U^H E, and for a wide A U from the routine's V.
    const std::complex<double> ad[2 * 3]{};
    std::complex<double> ud[4], vhd[9];
    double sd[2];
    EXPECT_EQ(
        csvd::svd(csvd::Layout::RowMajor, csvd::Job::Full, true, 2, 3, ad, 3, sd, ud, 2, vhd, 3),
        row.from_extra ? Status::NoConvergence : row.want_double);
    EXPECT_EQ(std::isnan(sd[0]), std::isnan(row.outcome.s0));
    if (row.want != Status::NotFinite) {
      EXPECT_EQ(ud[0], 1.0);
      EXPECT_EQ(ud[1], 0.0);
    }
    const std::complex<float> af[3 * 1]{}, ef[3 * 1]{};
    std::complex<float> uhe[3];
    float sf[1];
    EXPECT_EQ(csvd::svd(csvd::Layout::ColMajor, csvd::Job::None, false, 3, 1, af, 3, sf, nullptr, 0,
                        nullptr, 0, 1, ef, 3, uhe, 3),
              row.want);

    // The real forms name the same causes: with unit columns from the complex stand-in (their
    // zeros are not Settled), and with U^H E alone from the real one.
    const double adr[2 * 3]{};
    double udr[4], vhdr[9], sdr[2];
    EXPECT_EQ(csvd::svd(csvd::Layout::RowMajor, csvd::Job::Full, true, 2, 3, adr, 3, sdr, udr, 2,
                        vhdr, 3),
              row.from_extra ? Status::NoConvergence : row.want_double);
    if (row.want != Status::NotFinite) {
      EXPECT_EQ(udr[0], 1.0);
      EXPECT_EQ(udr[1], 0.0);
    }
    const float afr[3 * 1]{}, efr[3 * 1]{};
    float uher[3], sfr[1];
    EXPECT_EQ(csvd::svd(csvd::Layout::ColMajor, csvd::Job::None, false, 3, 1, afr, 3, sfr, nullptr,
                        0, nullptr, 0, 1, efr, 3, uher, 3),
              row.want);
  }
}

// U^H E within the extended range but beyond float's, beside a value that did not converge: the
// interface names the result out of range, before no convergence, as it documents; the
// fixed-array form, whose U^H E is extended, sees no convergence only.
TEST(CsvdStatusOfFalse, OutOfRangeInTIsNamedBeforeNoConvergence) {
  outcome = {2, 0x1p200L, false};
  Complex a[maxA][maxA]{}, u[maxA][maxA], v[maxA][maxA];
  float s[maxA];
  EXPECT_EQ(csvd::svd(a, 3, 1, 1, 3, 1, s, u, v), Status::NoConvergence);
  const std::complex<float> af[3 * 1]{}, ef[3 * 1]{};
  std::complex<float> uhe[3];
  float sf[1];
  EXPECT_EQ(csvd::svd(csvd::Layout::ColMajor, csvd::Job::None, false, 3, 1, af, 3, sf, nullptr, 0,
                      nullptr, 0, 1, ef, 3, uhe, 3),
            Status::OutOfRange);
}

// Of two causes that hold at once, the one the contract names first, in either order: a program
// that finds a cause of its own beside the call's (the Python module, for U^H E beyond the type
// it rounds into) names it as the call would.
TEST(CsvdStatusOfFalse, PrevailingFollowsTheDocumentedOrder) {
  const Status order[] = {Status::InvalidArgument, Status::NotFinite, Status::OutOfRange,
                          Status::NoConvergence, Status::Ok};
  for (int i = 0; i < 5; ++i)
    for (int j = i; j < 5; ++j) {
      EXPECT_EQ(csvd::prevailing(order[i], order[j]), order[i]) << i << " " << j;
      EXPECT_EQ(csvd::prevailing(order[j], order[i]), order[i]) << j << " " << i;
    }
}

}  // namespace
