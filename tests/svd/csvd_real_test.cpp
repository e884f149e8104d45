// The real forms against the complex ones: for a real A (and E) every output bit of the real form
// is the real part of what the complex form gives for A with imaginary parts +0, signs of zero
// included, and the complex form's imaginary parts are zeros; the statuses agree. Both ways of
// the real form are driven: results settled on real values, results recomputed on complex
// values where a zero (or a value out of range) appears, from the caller's arrays or, where a
// full factor past maxA columns was written during the run, from the saved copy, and inputs
// whose zeros split A into two diagonal blocks (diagonal, two blocks, zero), which go to complex
// values at once.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "csvd_testing.h"
#include "svd/csvd.hpp"
#include "svd/csvd_batch.h"

namespace csvd_test {
namespace {

using csvd::Job;
using csvd::Layout;
using csvd::Status;

// The inputs: kinds of real matrices, each entry a function of the generator and (i, j).
// kBlock is block-diagonal after a permutation (the rows and columns of even and of odd index
// apart), kTwoBlocks block-diagonal as it stands (rows and columns below min(m, n) / 2 apart from
// the others), kTriangular upper triangular, kZeroExtra random beside an E of zeros.
enum class Input {
  kRandom,
  kInteger,
  kScaled,
  kSignedZero,
  kZero,
  kRankDeficient,
  kDiagonal,
  kBlock,
  kTwoBlocks,
  kTriangular,
  kZeroExtra
};
const char* Name(Input k) {
  switch (k) {
    case Input::kRandom:
      return "random";
    case Input::kInteger:
      return "integer";
    case Input::kScaled:
      return "scaled";
    case Input::kSignedZero:
      return "signed-zero";
    case Input::kZero:
      return "zero";
    case Input::kRankDeficient:
      return "rank-deficient";
    case Input::kDiagonal:
      return "diagonal";
    case Input::kBlock:
      return "block";
    case Input::kTwoBlocks:
      return "two blocks";
    case Input::kTriangular:
      return "triangular";
    case Input::kZeroExtra:
      return "zero E";
  }
  return "?";
}
constexpr Input kInputs[] = {
    Input::kRandom,        Input::kInteger,  Input::kScaled, Input::kSignedZero, Input::kZero,
    Input::kRankDeficient, Input::kDiagonal, Input::kBlock,  Input::kTriangular, Input::kZeroExtra};

// T's full significand in [-1, 1) from raw generator bits.
template <class T>
T Dyadic(std::uint64_t bits) {
  // At most the generator's 64 bits, where T has more digits (a binary128 long double).
  constexpr int digits = std::min(std::numeric_limits<T>::digits, 64);
  // bits' top digits as a multiple of 2^(1 - digits) in [0, 2), less 1: exact in T.
  return std::ldexp(static_cast<T>(bits >> (64 - digits)), 1 - digits) - T(1);
}

// A rows-by-cols real matrix of the kind, row-major.
template <class T>
std::vector<T> Make(Input kind, std::mt19937_64& rng, int rows, int cols) {
  std::vector<T> x(static_cast<std::size_t>(rows * cols));
  // A rank-one product of small integers is exact in every T, and so is each of its entries.
  std::vector<T> left(static_cast<std::size_t>(rows)), right(static_cast<std::size_t>(cols));
  for (T& l : left) l = T(int(rng() % 7) - 3);
  for (T& r : right) r = T(int(rng() % 5) - 2);
  const int scale = std::numeric_limits<T>::max_exponent / 2;  // 2^+-64 float, 2^+-512 double
  const int half = std::max(1, std::min(rows, cols) / 2);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      T& e = x[static_cast<std::size_t>(i * cols + j)];
      const std::uint64_t bits = rng();
      switch (kind) {
        case Input::kRandom:
        case Input::kZeroExtra:
          e = Dyadic<T>(bits);
          break;
        case Input::kInteger:
          e = T(int(bits % 9) - 4);
          break;
        case Input::kScaled:
          e = std::ldexp(Dyadic<T>(bits), (i + j) % 2 == 0 ? scale : -scale);
          break;
        case Input::kSignedZero:
          e = (bits & 3) == 0 ? T(0) : (bits & 3) == 1 ? -T(0) : Dyadic<T>(bits);
          break;
        case Input::kZero:
          e = (i + j) % 2 == 0 ? T(0) : -T(0);
          break;
        case Input::kRankDeficient:
          e = left[static_cast<std::size_t>(i)] * right[static_cast<std::size_t>(j)];
          break;
        case Input::kDiagonal:
          e = i == j ? Dyadic<T>(bits) : T(0);
          break;
        case Input::kBlock:
          e = (i + j) % 2 == 0 ? Dyadic<T>(bits) : T(0);
          break;
        case Input::kTwoBlocks:
          e = (i < half) == (j < half) ? Dyadic<T>(bits) : T(0);
          break;
        case Input::kTriangular:
          e = i <= j ? Dyadic<T>(bits) : T(0);
          break;
      }
    }
  return x;
}

// A matrix in a layout with one unused cell after each line, as the caller might hold it.
struct Shape {
  Layout layout;
  int rows, cols;
  int ld() const { return (layout == Layout::RowMajor ? cols : rows) + 1; }
  std::size_t size() const {
    return static_cast<std::size_t>((layout == Layout::RowMajor ? rows : cols) * ld());
  }
  std::size_t at(int i, int j) const {
    return static_cast<std::size_t>(layout == Layout::RowMajor ? i * ld() + j : i + j * ld());
  }
};

template <class T>
std::string Bits(T x) {
  return Hex(static_cast<long double>(x));
}

// The real output x against the complex output z, element by element.
template <class T>
::testing::AssertionResult SameAsRealParts(const char* what, const Shape& shape,
                                           const std::vector<T>& x,
                                           const std::vector<std::complex<T>>& z) {
  for (int i = 0; i < shape.rows; ++i)
    for (int j = 0; j < shape.cols; ++j) {
      const T r = x[shape.at(i, j)];
      const std::complex<T> c = z[shape.at(i, j)];
      if (!SameBits(static_cast<long double>(r), static_cast<long double>(c.real())) ||
          c.imag() != 0)
        return ::testing::AssertionFailure()
               << what << "(" << i << ", " << j << "): real form " << Bits(r) << ", complex form "
               << Bits(c.real()) << " " << Bits(c.imag());
    }
  return ::testing::AssertionSuccess();
}

struct Case {
  int m, n, p;
};

template <class T>
void Compare(const Case& c, Input kind, Layout layout, Job jobu, Job jobvt, std::mt19937_64& rng) {
  const int m = c.m, n = c.n, p = c.p, k = m < n ? m : n;
  const int cu = jobu == Job::None ? 0 : jobu == Job::Thin ? k : m;
  const int rv = jobvt == Job::None ? 0 : jobvt == Job::Thin ? k : n;
  const Shape sa{layout, m, n}, su{layout, m, cu > 0 ? cu : 1}, sv{layout, rv > 0 ? rv : 1, n},
      se{layout, m, p > 0 ? p : 1};
  const std::vector<T> values = Make<T>(kind, rng, m, n),
                       extra = Make<T>(kind == Input::kZeroExtra ? Input::kZero : Input::kRandom,
                                       rng, m, p);
  std::vector<T> a(sa.size(), T(7)), e(se.size(), T(7));
  std::vector<std::complex<T>> ac(sa.size(), T(7)), ec(se.size(), T(7));
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      a[sa.at(i, j)] = values[static_cast<std::size_t>(i * n + j)];
      ac[sa.at(i, j)] = std::complex<T>(a[sa.at(i, j)], T(0));
    }
    for (int j = 0; j < p; ++j) {
      e[se.at(i, j)] = extra[static_cast<std::size_t>(i * p + j)];
      ec[se.at(i, j)] = std::complex<T>(e[se.at(i, j)], T(0));
    }
  }
  std::vector<T> s(static_cast<std::size_t>(k)), u(su.size()), vh(sv.size()), uhe(se.size());
  std::vector<T> sc(static_cast<std::size_t>(k));
  std::vector<std::complex<T>> uc(su.size()), vhc(sv.size()), uhec(se.size());
  const Status real =
      csvd::svd(layout, jobu, jobvt, m, n, a.data(), sa.ld(), s.data(), cu > 0 ? u.data() : nullptr,
                su.ld(), rv > 0 ? vh.data() : nullptr, sv.ld(), p, p > 0 ? e.data() : nullptr,
                se.ld(), p > 0 ? uhe.data() : nullptr, se.ld());
  const Status complex =
      csvd::svd(layout, jobu, jobvt, m, n, ac.data(), sa.ld(), sc.data(),
                cu > 0 ? uc.data() : nullptr, su.ld(), rv > 0 ? vhc.data() : nullptr, sv.ld(), p,
                p > 0 ? ec.data() : nullptr, se.ld(), p > 0 ? uhec.data() : nullptr, se.ld());
  ASSERT_EQ(real, complex);
  for (int i = 0; i < k; ++i)
    ASSERT_TRUE(SameBits(static_cast<long double>(s[static_cast<std::size_t>(i)]),
                         static_cast<long double>(sc[static_cast<std::size_t>(i)])))
        << "s[" << i << "]";
  if (real == Status::NotFinite) return;
  if (cu > 0) {
    ASSERT_TRUE(SameAsRealParts("U", Shape{layout, m, cu}, u, uc));
  }
  if (rv > 0) {
    ASSERT_TRUE(SameAsRealParts("V^H", Shape{layout, rv, n}, vh, vhc));
  }
  if (p > 0) {
    ASSERT_TRUE(SameAsRealParts("U^H E", Shape{layout, m, p}, uhe, uhec));
  }
}

constexpr Job kJobs[] = {Job::None, Job::Thin, Job::Full};
constexpr Layout kLayouts[] = {Layout::RowMajor, Layout::ColMajor};

// Every shape up to 8 by 8, tall and wide ones past maxA, and extra columns beside tall A.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (int m = 1; m <= maxA; ++m)
    for (int n = 1; n <= maxA; ++n) cases.push_back({m, n, 0});
  for (const Case& c :
       {Case{12, 3, 0}, Case{3, 12, 0}, Case{20, 8, 0}, Case{8, 20, 0}, Case{9, 1, 0},
        Case{1, 9, 0}, Case{5, 3, 2}, Case{8, 4, 4}, Case{4, 1, 1}, Case{11, 5, 3}})
    cases.push_back(c);
  return cases;
}

template <class T>
void CompareAll(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  for (const Case& c : Cases())
    for (const Input kind : kInputs)
      for (const Layout layout : kLayouts)
        for (const Job jobu : kJobs)
          for (const Job jobvt : kJobs) {
            SCOPED_TRACE(std::to_string(c.m) + "x" + std::to_string(c.n) + " p " +
                         std::to_string(c.p) + " " + Name(kind) +
                         (layout == Layout::RowMajor ? " row-major" : " col-major") + " jobu " +
                         std::to_string(int(jobu)) + " jobvt " + std::to_string(int(jobvt)));
            Compare<T>(c, kind, layout, jobu, jobvt, rng);
            if (::testing::Test::HasFatalFailure()) return;
          }
}

TEST(CsvdReal, FloatHasTheComplexFormsBits) { CompareAll<float>(0x5EA1F10A7ULL); }
TEST(CsvdReal, DoubleHasTheComplexFormsBits) { CompareAll<double>(0x5EA1D0B1EULL); }
#if CSVD_LONG_DOUBLE_EXTENDED
TEST(CsvdReal, LongDoubleHasTheComplexFormsBits) { CompareAll<long double>(0x5EA11D0BULL); }
#endif

// Values that leave the ranges: a NaN entry (s NaN only), a value beyond float's range, and
// U^H E beyond long double's, where the real values cannot settle the result.
TEST(CsvdReal, StatusesOfFailuresAgree) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double ad[4] = {1, nan, 0.5, 2}, big[4] = {1e300, 3e300, -2e300, 1e300};
  for (const double* a : {ad, big}) {
    float s[2], sc[2];
    const float af[4] = {float(a[0]), float(a[1]), float(a[2]), float(a[3])};
    const std::complex<float> ac[4] = {af[0], af[1], af[2], af[3]};
    float u[4], vh[4];
    std::complex<float> uc[4], vhc[4];
    const Status real =
        csvd::svd(Layout::RowMajor, Job::Full, Job::Full, 2, 2, af, 2, s, u, 2, vh, 2);
    const Status complex =
        csvd::svd(Layout::RowMajor, Job::Full, Job::Full, 2, 2, ac, 2, sc, uc, 2, vhc, 2);
    EXPECT_EQ(real, complex);
    EXPECT_NE(real, Status::Ok);
    EXPECT_TRUE(SameBits(s[0], sc[0]));
  }
#if CSVD_LONG_DOUBLE_EXTENDED
  const long double huge = std::numeric_limits<long double>::max() / 2;
  const long double a[3] = {1, -1, 0.75L}, e[3] = {huge, huge, -huge};
  const std::complex<long double> ac[3] = {a[0], a[1], a[2]}, ec[3] = {e[0], e[1], e[2]};
  long double s[1], sc[1], uhe[3];
  std::complex<long double> uhec[3];
  const Status real = csvd::svd(Layout::ColMajor, Job::None, false, 3, 1, a, 3, s, nullptr, 0,
                                nullptr, 0, 1, e, 3, uhe, 3);
  const Status complex = csvd::svd(Layout::ColMajor, Job::None, false, 3, 1, ac, 3, sc, nullptr, 0,
                                   nullptr, 0, 1, ec, 3, uhec, 3);
  EXPECT_EQ(real, complex);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(SameBits(uhe[i], uhec[i].real())) << i;
    EXPECT_TRUE(uhec[i].imag() == 0 || std::isnan(uhec[i].imag())) << i;
  }
#endif
}

// The real stacks: each matrix's bits and status those of one real call, on several threads and
// through the C entry, mixing matrices that settle on real values with ones that do not.
TEST(CsvdReal, StacksHaveOneCallsBits) {
  std::mt19937_64 rng(0x5EA1BA7CULL);
  for (const Case c : {Case{5, 3, 0}, Case{3, 5, 0}, Case{6, 4, 2}, Case{12, 2, 0}}) {
    SCOPED_TRACE(std::to_string(c.m) + "x" + std::to_string(c.n));
    const int count = 9, m = c.m, n = c.n, p = c.p, k = m < n ? m : n;
    const std::ptrdiff_t sa = m * n, se = m * (p > 0 ? p : 1), su = m * m, sv = n * n;
    std::vector<double> a, e;
    for (int x = 0; x < count; ++x) {
      const std::vector<double> one = Make<double>(kInputs[x % 7], rng, m, n);
      a.insert(a.end(), one.begin(), one.end());
      const std::vector<double> extra = Make<double>(Input::kRandom, rng, m, p > 0 ? p : 1);
      e.insert(e.end(), extra.begin(), extra.end());
    }
    std::vector<double> s(std::size_t(count * k)), u(std::size_t(count * su)),
        vh(std::size_t(count * sv)), uhe(std::size_t(count * se));
    std::vector<double> s1 = s, u1 = u, vh1 = vh, uhe1 = uhe, s2 = s, u2 = u, vh2 = vh, uhe2 = uhe;
    std::vector<Status> status(count);
    std::vector<int> codes(count);
    const Status all =
        csvd::svd_batch(Layout::RowMajor, Job::Full, Job::Thin, m, n, count, a.data(), n, sa,
                        s.data(), k, u.data(), m, su, vh.data(), n, sv, p, e.data(), p > 0 ? p : 1,
                        se, uhe.data(), p > 0 ? p : 1, se, status.data(), 3);
    const int from_c = csvd_svd_batch_real_jobs_d(
        CSVD_ROW_MAJOR, CSVD_JOB_FULL, CSVD_JOB_THIN, m, n, count, a.data(), n, sa, s2.data(), k,
        u2.data(), m, su, vh2.data(), n, sv, p, e.data(), p > 0 ? p : 1, se, uhe2.data(),
        p > 0 ? p : 1, se, codes.data(), 2);
    EXPECT_EQ(int(all), from_c);
    for (int x = 0; x < count; ++x) {
      const auto at = [x](std::vector<double>& v, std::ptrdiff_t stride) {
        return v.data() + x * stride;
      };
      const Status one = csvd::svd(Layout::RowMajor, Job::Full, Job::Thin, m, n, a.data() + x * sa,
                                   n, at(s1, k), at(u1, su), m, at(vh1, sv), n, p,
                                   e.data() + x * se, p > 0 ? p : 1, at(uhe1, se), p > 0 ? p : 1);
      EXPECT_EQ(status[std::size_t(x)], one);
      EXPECT_EQ(codes[std::size_t(x)], int(one));
    }
    for (const auto& pair :
         {std::make_pair(&s, &s1), std::make_pair(&u, &u1), std::make_pair(&vh, &vh1),
          std::make_pair(&uhe, &uhe1), std::make_pair(&s2, &s1), std::make_pair(&u2, &u1),
          std::make_pair(&vh2, &vh1), std::make_pair(&uhe2, &uhe1)})
      for (std::size_t i = 0; i < pair.first->size(); ++i)
        ASSERT_TRUE(SameBits(static_cast<long double>((*pair.first)[i]),
                             static_cast<long double>((*pair.second)[i])))
            << i;
  }
}

}  // namespace
}  // namespace csvd_test
