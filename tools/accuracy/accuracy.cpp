/*
 * Draws test matrices from seeds, decomposes them with CSVD and with LAPACK, and turns the results
 * into error ratios. A Case or TallCase goes through Generate, the matrix then goes to a Run
 * function and to ReferenceValues, and Measure compares matrix, factors and reference values. Each
 * Generate call owns its generator, so the order of draws inside it is part of what a seed means.
 * Entries are rounded to single precision as the last step, which makes the later conversion to
 * float for cgesvd exact. Constant tables are the only state that calls share.
 */
#include "accuracy.h"

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "lapack.h"
#include "svd/csvd.h"
#include "svd/csvd.hpp"

namespace accuracy {

using cd = std::complex<double>;
using cld = std::complex<long double>;

constexpr double kPi = 3.14159265358979323846;

// Case::type_index is a position in this table, and CaseSeed mixes it in, so moving a row changes
// the matrices that a base seed gives. Code reaches the enumerator through .type, not by casting
// the index.
const TypeInfo kTypes[12] = {
    {Type::kZero, "zero"},
    {Type::kIdentity, "identity"},
    {Type::kDiagonal, "diag-1..ulp"},
    {Type::kGeometric12, "geom-2^12"},
    {Type::kGeometric24, "geom-2^24"},
    {Type::kArithmetic12, "arith-2^12"},
    {Type::kArithmetic24, "arith-2^24"},
    {Type::kClusterOne, "cluster-at-1"},
    {Type::kClusterSmall, "cluster-at-ulp"},
    {Type::kClusterTight, "cluster-tight"},
    {Type::kHalfRank, "rank-(n+1)/2"},
    {Type::kDense, "dense"},
};

// Indexed by the Ratio enumerators, so the order here must follow that enum.
const char* const kRatioNames[kRatioCount] = {"resid", "U^H U", "V^H V", "order", "s"};

// Each call takes two uniform draws and keeps the cosine value only. Holding back the sine value
// for the next call would shift every later draw.
double Rng::Normal() {
  const double u1 = 1.0 - Uniform01();  // (0, 1]: the logarithm stays finite
  const double u2 = Uniform01();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
}

// Parallel to kScales. The index is not range-checked and must be 0 to kScaleCount - 1.
const char* ScaleName(int scale_index) {
  static const char* const names[kScaleCount] = {"x1", "x1e-24", "x1e-12", "x1e12", "x1e24"};
  return names[scale_index];
}

std::string Case::Name() const {
  char text[128];
  std::snprintf(text, sizeof text, "%s %s %dx%d seed 0x%016" PRIx64, kTypes[type_index].name,
                ScaleName(scale_index), m, n, seed);
  return text;
}

// The type name is quoted because "rank-(n+1)/2" has parentheses, which a shell would interpret.
// The 0x prefix lets strtoull with base 0 read the seed back.
std::string Case::Replay() const {
  char text[128];
  std::snprintf(text, sizeof text, "csvd_accuracy --case '%s' %s %d %d 0x%016" PRIx64,
                kTypes[type_index].name, ScaleName(scale_index), m, n, seed);
  return text;
}

// The value rounded to single precision, through memory: g++ 12 at -O2 vectorises a pair of
// double -> float -> double round trips and drops the rounding.
static double RoundToSingle(double x) {
  volatile float f = static_cast<float>(x);
  return f;
}

// Adding a constant, xor with a right shift and multiplying by an odd number can each be undone
// modulo 2^64, so different inputs give different outputs.
static std::uint64_t SplitMix64(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15u;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

// Type 4, scale 2, shape 7x5 and k = 3 pack to 0x0004020705000003, which is mixed, combined with
// the base and mixed again. The seed does not depend on how many matrices are run, so a larger
// count keeps the earlier ones and a single matrix can be drawn alone.
std::uint64_t CaseSeed(std::uint64_t base, int type_index, int scale_index, int m, int n, int k) {
  const auto u = [](int x) { return static_cast<std::uint64_t>(x); };
  return SplitMix64(base ^ SplitMix64((u(type_index) << 48) | (u(scale_index) << 40) |
                                      (u(m) << 32) | (u(n) << 24) | u(k)));
}

// Q of the Householder QR of a k-by-k complex Gaussian matrix, its columns multiplied by the
// phases of R's diagonal: that makes Q Haar distributed.
static Matrix RandomUnitary(int k, Rng& rng) {
  // r is reduced to R in place while q, started as the identity, collects the product of the
  // reflections.
  Matrix r(k, k), q(k, k);
  for (auto& x : r.e) {
    const double re = rng.Normal();  // drawn first: C++ leaves the order of arguments open
    x = cd(re, rng.Normal());
  }
  for (int i = 0; i < k; ++i) q(i, i) = 1.0;
  // In step j only entries j to k - 1 of w are current; lower ones are left over from earlier
  // steps and must not be read.
  std::vector<cd> w(static_cast<std::size_t>(k));
  for (int j = 0; j < k; ++j) {
    double norm2 = 0;
    for (int i = j; i < k; ++i) norm2 += std::norm(r(i, j));
    const double x0 = std::abs(r(j, j));
    // A zero pivot has no phase, so 1 stands in and the division by zero is avoided.
    const cd phase = x0 > 0 ? r(j, j) / x0 : cd(1.0);
    const cd alpha = -phase * std::sqrt(norm2);  // the new R(j, j); the sign avoids cancellation
    // Column j is copied because the update below overwrites it in its first pass while w is still
    // needed for the other columns.
    for (int i = j; i < k; ++i) w[static_cast<std::size_t>(i)] = r(i, j);
    // For the column (3, 4): norm2 = 25, alpha = -5, w = (8, 4), ww = 80 and tau = 0.025. Then d =
    // 40, tau d = 1, and the column becomes (3, 4) - (8, 4) = (-5, 0).
    w[static_cast<std::size_t>(j)] -= alpha;
    double ww = 0;
    for (int i = j; i < k; ++i) ww += std::norm(w[static_cast<std::size_t>(i)]);
    // ww is zero when the rest of the column is zero; there is nothing to eliminate and 2 / ww
    // would be infinite.
    if (ww > 0) {
      const double tau = 2.0 / ww;  // H = I - tau w w^H
      for (int c = j; c < k; ++c) {
        // The inner product has to be complete before the column changes, since both use the same
        // entries.
        cd d = 0;
        for (int i = j; i < k; ++i) d += std::conj(w[static_cast<std::size_t>(i)]) * r(i, c);
        for (int i = j; i < k; ++i) r(i, c) -= tau * d * w[static_cast<std::size_t>(i)];
      }
      for (int i = 0; i < k; ++i) {  // Q = Q H
        cd d = 0;
        for (int l = j; l < k; ++l) d += q(i, l) * w[static_cast<std::size_t>(l)];
        for (int l = j; l < k; ++l) q(i, l) -= tau * d * std::conj(w[static_cast<std::size_t>(l)]);
      }
    }
    // Later steps touch only columns to the right of j, so r(j, j) and column j of q are final
    // here and can take the phase.
    const double ra = std::abs(r(j, j));
    const cd rphase = ra > 0 ? r(j, j) / ra : cd(1.0);
    for (int i = 0; i < k; ++i) q(i, j) *= rphase;
  }
  return q;
}

// All values start at 1 and each case overwrites only what differs, so zero, identity and dense
// keep the ones. For n = 1 the result is {1} for every type.
std::vector<double> SingularValues(Type t, int n) {
  std::vector<double> d(static_cast<std::size_t>(n), 1.0);
  // With cond = 2^12 and count = 4 the values are 1, 2^-4, 2^-8, 2^-12. A count of 1 is left at 1,
  // which avoids 0 / 0 in the exponent.
  const auto geometric = [&](double cond, int count) {
    for (int k = 0; k < count && count > 1; ++k)
      d[static_cast<std::size_t>(k)] = std::pow(cond, -double(k) / double(count - 1));
  };
  // With cond = 2^12 and n = 3 the values are 1, 0.5 + 2^-13 and 2^-12. As above, n = 1 is skipped
  // to avoid 0 / 0.
  const auto arithmetic = [&](double cond) {
    for (int k = 0; k < n && n > 1; ++k)
      d[static_cast<std::size_t>(k)] = 1.0 - double(k) / double(n - 1) * (1.0 - 1.0 / cond);
  };
  switch (t) {
    case Type::kDiagonal:
      // 1 / kUlp is 2^24, so these are the values of kArithmetic24; the two types differ in how
      // Generate uses them.
      arithmetic(1.0 / kUlp);
      break;
    case Type::kGeometric12:
      geometric(0x1p12, n);
      break;
    case Type::kGeometric24:
      geometric(0x1p24, n);
      break;
    case Type::kArithmetic12:
      arithmetic(0x1p12);
      break;
    case Type::kArithmetic24:
      arithmetic(0x1p24);
      break;
    case Type::kClusterOne:
      if (n > 1) d.back() = kUlp;
      break;
    case Type::kClusterSmall:
      for (int k = 1; k < n; ++k) d[static_cast<std::size_t>(k)] = kUlp;
      break;
    case Type::kClusterTight:
      for (int k = 0; k < n; ++k) d[static_cast<std::size_t>(k)] = 1.0 - k * 0x1p-20;
      break;
    case Type::kHalfRank: {
      // For n = 5 the rank is 3 and the values are 1, 2^-6, 2^-12, 0, 0.
      const int rank = (n + 1) / 2;
      geometric(0x1p12, rank);
      for (int k = rank; k < n; ++k) d[static_cast<std::size_t>(k)] = 0.0;
      break;
    }
    default:
      break;
  }
  return d;
}

// Needs m >= n: the diagonal types write a(k, k) for every k < n, and the product form reads n
// columns of the m-by-m u.
Matrix Generate(const Case& c) {
  Rng rng(c.seed);
  const int m = c.m, n = c.n;
  const Type t = kTypes[c.type_index].type;
  Matrix a(m, n);
  switch (t) {
    case Type::kZero:
      break;
    case Type::kIdentity:
      for (int k = 0; k < n; ++k) a(k, k) = 1.0;
      break;
    case Type::kDiagonal: {
      const std::vector<double> d = SingularValues(t, n);
      for (int k = 0; k < n; ++k) {
        const double theta = 2.0 * kPi * rng.Uniform01();
        a(k, k) = std::polar(d[static_cast<std::size_t>(k)], theta);
      }
      break;
    }
    case Type::kDense:
      for (auto& x : a.e) {
        const double re = rng.Uniform();
        x = cd(re, rng.Uniform());
      }
      break;
    default: {
      const std::vector<double> d = SingularValues(t, n);
      // Declarators are initialised from left to right, so u takes its draws before v. Swapping
      // them would change the matrix behind each seed.
      const Matrix u = RandomUnitary(m, rng), v = RandomUnitary(n, rng);
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
          cd x = 0;
          // The sum stops at n, so the last m - n columns of u do not enter the matrix.
          for (int k = 0; k < n; ++k)
            x += u(i, k) * d[static_cast<std::size_t>(k)] * std::conj(v(j, k));
          a(i, j) = x;
        }
      break;
    }
  }
  // Scaling comes before rounding, because a float times 1e-12 is in general no longer a float. At
  // 1e24 and 1e-24 typical entries fit in single precision, but their squares do not.
  const double scale = kScales[c.scale_index];
  for (auto& x : a.e) x = cd(RoundToSingle(x.real() * scale), RoundToSingle(x.imag() * scale));
  return a;
}

// The arrays have fixed size, so m and n must not exceed maxA. CSVD works on the copy w, which
// leaves a intact for Measure, and the factors are repacked from rows of maxA to dense
// column-major storage.
Decomposition RunCsvd(const Matrix& a) {
  const int m = a.m, n = a.n;
  Complex w[maxA][maxA] = {}, u[maxA][maxA] = {}, v[maxA][maxA] = {};
  float s[maxA] = {};
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) w[i][j] = Complex(a(i, j).real(), a(i, j).imag());
  Decomposition d;
  d.ok = CSVD(w, m, n, 0, m, n, s, u, v);
  d.u.resize(static_cast<std::size_t>(m * m));
  d.v.resize(static_cast<std::size_t>(n * n));
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) d.u[static_cast<std::size_t>(i + j * m)] = u[i][j];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) d.v[static_cast<std::size_t>(i + j * n)] = v[i][j];
  d.s.assign(s, s + n);
  return d;
}

// Works on a copy, since cgesvd overwrites its input. The sizes of s and rwork assume n <= m.
Decomposition RunCgesvd(const Matrix& a) {
  const int m = a.m, n = a.n;
  std::vector<std::complex<float>> w(a.e.size()), u(static_cast<std::size_t>(m * m)),
      vt(static_cast<std::size_t>(n * n));
  for (std::size_t k = 0; k < a.e.size(); ++k)
    w[k] =
        std::complex<float>(static_cast<float>(a.e[k].real()), static_cast<float>(a.e[k].imag()));
  std::vector<float> s(static_cast<std::size_t>(n)), rwork(static_cast<std::size_t>(5 * n));
  std::complex<float> query;
  // With lwork = -1 the first call only reports the best workspace size, in the real part of
  // query; the second call does the work. The trailing 1, 1 are the hidden lengths of the two
  // Fortran character arguments.
  int lwork = -1, info = 0;
  cgesvd_("A", "A", &m, &n, w.data(), &m, s.data(), u.data(), &m, vt.data(), &n, &query, &lwork,
          rwork.data(), &info, 1, 1);
  lwork = static_cast<int>(query.real());
  std::vector<std::complex<float>> work(static_cast<std::size_t>(lwork));
  cgesvd_("A", "A", &m, &n, w.data(), &m, s.data(), u.data(), &m, vt.data(), &n, work.data(),
          &lwork, rwork.data(), &info, 1, 1);
  Decomposition d;
  d.ok = info == 0;
  d.u.assign(u.begin(), u.end());
  // For n = 3, V(0, 2) is the conjugate of V^H(2, 0): it is read from vt[2] and stored at index 6.
  d.v.resize(static_cast<std::size_t>(n * n));
  for (int i = 0; i < n; ++i)  // V = (V^H)^H
    for (int j = 0; j < n; ++j)
      d.v[static_cast<std::size_t>(i + j * n)] =
          std::conj(cld(vt[static_cast<std::size_t>(j + i * n)]));
  d.s.assign(s.begin(), s.end());
  return d;
}

std::vector<double> ReferenceValues(const Matrix& a) {
  const int m = a.m, n = a.n, one = 1;
  std::vector<cd> w = a.e;
  std::vector<double> s(static_cast<std::size_t>(n)), rwork(static_cast<std::size_t>(5 * n));
  cd query, dummy;
  int lwork = -1, info = 0;
  // With "N", "N" the factor arguments are not referenced, so one dummy element with leading
  // dimension 1 is enough for each.
  zgesvd_("N", "N", &m, &n, w.data(), &m, s.data(), &dummy, &one, &dummy, &one, &query, &lwork,
          rwork.data(), &info, 1, 1);
  lwork = static_cast<int>(query.real());
  std::vector<cd> work(static_cast<std::size_t>(lwork));
  zgesvd_("N", "N", &m, &n, w.data(), &m, s.data(), &dummy, &one, &dummy, &one, work.data(), &lwork,
          rwork.data(), &info, 1, 1);
  // NaN makes each difference in MeasureFactors NaN, so the values ratio ends at 1/ulp and a
  // failed reference cannot look like agreement.
  if (info != 0) s.assign(s.size(), std::nan(""));
  return s;
}

const TallTypeInfo kTallTypes[kTallTypeCount] = {
    {TallType::kNormal, "normal"},
    {TallType::kGraded, "graded-2^12"},
    {TallType::kIntercept, "intercept-0.1"},
    {TallType::kConstant, "constant-0.1"},
};

std::string TallCase::Name() const {
  char text[128];
  std::snprintf(text, sizeof text, "%s %dx%d seed 0x%016" PRIx64, kTallTypes[type_index].name, m, n,
                seed);
  return text;
}

std::string TallCase::Replay() const {
  char text[128];
  std::snprintf(text, sizeof text, "csvd_accuracy --tall-case %s %d %d 0x%016" PRIx64,
                kTallTypes[type_index].name, m, n, seed);
  return text;
}

// Constant columns draw nothing, so for kIntercept the first random number goes to row 0 of column
// 1.
Matrix Generate(const TallCase& c) {
  Rng rng(c.seed);
  const int m = c.m, n = c.n;
  const TallType t = kTallTypes[c.type_index].type;
  Matrix a(m, n);
  for (int j = 0; j < n; ++j) {
    // For n = 3 the graded columns are scaled by 1, 2^-6 and 2^-12; n = 1 keeps scale 1 instead of
    // dividing by zero.
    const double scale = t == TallType::kGraded && n > 1 ? std::exp2(-12.0 * j / (n - 1)) : 1.0;
    const bool constant = t == TallType::kConstant || (t == TallType::kIntercept && j == 0);
    for (int i = 0; i < m; ++i) {
      if (constant) {
        a(i, j) = RoundToSingle(0.1);
      } else {
        const double re = rng.Normal();
        const double im = rng.Normal();
        a(i, j) = cd(RoundToSingle(re * scale), RoundToSingle(im * scale));
      }
    }
  }
  return a;
}

// The matrix is passed without a copy. Leading dimensions are m for A and U and k for V^H, and any
// status other than Ok counts as failure.
ThinDecomposition RunCsvdThin(const Matrix& a) {
  const int m = a.m, n = a.n, k = std::min(m, n);
  ThinDecomposition d;
  d.u.resize(static_cast<std::size_t>(m) * static_cast<std::size_t>(k));
  d.vh.resize(static_cast<std::size_t>(k) * static_cast<std::size_t>(n));
  d.s.resize(static_cast<std::size_t>(k));
  d.ok =
      csvd::svd<double>(csvd::Layout::ColMajor, csvd::Job::Thin, csvd::Job::Thin, m, n, a.e.data(),
                        m, d.s.data(), d.u.data(), m, d.vh.data(), k) == csvd::Status::Ok;
  return d;
}

// Follows RunCgesvd with "S", "S", so U has k columns and V^H has k rows. V^H is kept as it is,
// and the thin Measure conjugates it while reading.
ThinDecomposition RunCgesvdThin(const Matrix& a) {
  const int m = a.m, n = a.n, k = std::min(m, n);
  std::vector<std::complex<float>> w(a.e.size()),
      u(static_cast<std::size_t>(m) * static_cast<std::size_t>(k)),
      vt(static_cast<std::size_t>(k) * static_cast<std::size_t>(n));
  for (std::size_t x = 0; x < a.e.size(); ++x)
    w[x] =
        std::complex<float>(static_cast<float>(a.e[x].real()), static_cast<float>(a.e[x].imag()));
  std::vector<float> s(static_cast<std::size_t>(k)), rwork(static_cast<std::size_t>(5 * k));
  std::complex<float> query;
  int lwork = -1, info = 0;
  cgesvd_("S", "S", &m, &n, w.data(), &m, s.data(), u.data(), &m, vt.data(), &k, &query, &lwork,
          rwork.data(), &info, 1, 1);
  lwork = static_cast<int>(query.real());
  std::vector<std::complex<float>> work(static_cast<std::size_t>(lwork));
  cgesvd_("S", "S", &m, &n, w.data(), &m, s.data(), u.data(), &m, vt.data(), &k, work.data(),
          &lwork, rwork.data(), &info, 1, 1);
  ThinDecomposition d;
  d.ok = info == 0;
  d.u.assign(u.begin(), u.end());
  d.vh.assign(vt.begin(), vt.end());
  d.s.assign(s.begin(), s.end());
  return d;
}

// Element (i, j) of a column-major matrix with k rows, as an accessor for the checking core.
template <typename T>
static auto ColumnMajor(const std::vector<std::complex<T>>& x, int k) {
  // Holds a reference, so the vector must outlive the accessor. Elements are widened to long
  // double before any arithmetic is done on them.
  return [&x, k](int i, int j) { return cld(x[static_cast<std::size_t>(i + j * k)]); };
}

// The ratios of the factors u(i, k) (m rows, u_cols columns) and v(j, k) (n-by-n) with the values
// s of the m-by-n A, in units of ulp: see Measure in the header.
template <class U, class V>
static Ratios MeasureFactors(const Matrix& a, bool ok, const std::vector<double>& s, U u,
                             int u_cols, V v, const std::vector<double>& s_ref) {
  constexpr double kFail = 1.0 / kUlp;
  Ratios r;
  // The factors of a failed call are not looked at; every ratio, the ordering included, becomes
  // 2^24.
  if (!ok) {
    for (double& x : r.r) x = kFail;
    return r;
  }
  const int m = a.m, n = a.n;

  // Residual, with the safeguards of LAPACK's zbdt01 for tiny or zero norms.
  const auto sk = [&s](int k) { return s[static_cast<std::size_t>(k)]; };
  const long double anorm = csvd_check::ColumnSumNorm(m, n, ColumnMajor(a.e, m)),
                    resid = csvd_check::ResidualNorm(m, n, ColumnMajor(a.e, m), sk, u, v);
  long double res;
  // A zero matrix scores 0 only for an exactly zero residual. With n = 4, |A| = 4 and a residual
  // of 2^-20 the ratio is 2^-22 / (4 * 2^-24) = 1. The last two branches limit the result to
  // 1/ulp, in an order of operations that cannot overflow. A NaN residual passes through std::min
  // as its first argument and is caught at the end.
  if (anorm <= 0)
    res = resid == 0 ? 0 : kFail;
  else if (anorm >= resid)
    res = resid / anorm / (n * kUlp);
  else if (anorm < 1)
    res = std::min(resid, n * anorm) / anorm / (n * kUlp);
  else
    res = std::min(resid / anorm, static_cast<long double>(n)) / (n * kUlp);
  r.r[kResidual] = static_cast<double>(res);

  // |I - U^H U|_1 / (m ulp) and |I - V^H V|_1 / (n ulp).
  r.r[kOrthU] =
      static_cast<double>(csvd_check::Ratio(csvd_check::UnitaryDefect(m, u_cols, u), 1, m));
  r.r[kOrthV] = static_cast<double>(csvd_check::Ratio(csvd_check::UnitaryDefect(n, n, v), 1, n));

  r.r[kOrder] = csvd_check::FirstDisorder(n, sk) == n ? 0 : kFail;

  double diff = 0;
  for (int k = 0; k < n; ++k) {
    const double dk = std::abs(s[static_cast<std::size_t>(k)] - s_ref[static_cast<std::size_t>(k)]);
    if (!(dk <= diff)) diff = dk;
  }
  // For a zero matrix s_ref[0] is 0. Exact zeros then give ratio 0, and DBL_MIN keeps the divisor
  // nonzero otherwise, so an error such as 1e-30 goes straight to the cap.
  const double top = s_ref.empty() ? 0.0 : s_ref[0];
  r.r[kValues] = diff == 0 ? 0 : diff / (n * std::max(top, DBL_MIN) * kUlp);

  // WorstIndex compares with >, which is false for NaN, so a NaN left here could be passed over.
  for (double& x : r.r)
    if (!(x <= kFail)) x = kFail;  // NaN too
  return r;
}

Ratios Measure(const Matrix& a, const Decomposition& d, const std::vector<double>& s_ref) {
  return MeasureFactors(a, d.ok, d.s, ColumnMajor(d.u, a.m), a.m, ColumnMajor(d.v, a.n), s_ref);
}

// MeasureFactors reads n values and an n-by-n V, so this needs k == n, that is m >= n.
Ratios Measure(const Matrix& a, const ThinDecomposition& d, const std::vector<double>& s_ref) {
  const int k = std::min(a.m, a.n);
  const auto& vh = d.vh;
  const auto v = [&vh, k](int j, int c) {  // V(j, c) = conj(V^H(c, j))
    return std::conj(cld(vh[static_cast<std::size_t>(c + j * k)]));
  };
  return MeasureFactors(a, d.ok, d.s, ColumnMajor(d.u, a.m), k, v, s_ref);
}

double Ratios::Worst() const { return r[WorstIndex()]; }

// A tie goes to the lower index, and all-zero ratios give index 0.
int Ratios::WorstIndex() const {
  int worst = 0;
  for (int k = 1; k < kRatioCount; ++k)
    if (r[k] > r[worst]) worst = k;
  return worst;
}

}  // namespace accuracy
