// libFuzzer target for CSVD and for the interface above it (svd/csvd.hpp). The first byte
// chooses the entry point: CSVD itself, the fixed-array status overload csvd::svd, or the
// interface for the caller's own matrices. The next bytes choose the arguments (mostly within the
// limits, sometimes not, and the ends of int's range) and the entries (nice values at a common
// scale, tagged mixtures with special values, or raw 80-bit patterns).
//
// CSVD: every call must return, leave every guard cell as it was, and tell the truth: false
// outside the limits and on non-finite entries, and true only with outputs that form a
// decomposition of A; a call that leaves U or V out gives the same bits as one that forms both.
// Arguments with more rows than maxA run in arrays of that many rows (Long), held to the same
// properties for any size.
// The status overload: InvalidArgument exactly outside the limits, for a null pointer of an
// argument in use or for two regions that start at one cell, and then nothing changes; otherwise
// CSVD's effect on every array and the status that names its cause. The interface: see
// FuzzInterface below.
// A failed check prints what failed and traps, so the input is kept.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "svd/csvd.hpp"
#include "tests/reliability/csvd_checks.h"

namespace {

using csvd_check::Args;
using csvd_check::ext;
using csvd_check::Frame;

// Reads the input front to back; past its end every byte is 0.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t Word() {
    const uint8_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

int ArgFromByte(uint8_t b) {  // any small int, and the extremes
  if (b == 0x7F) return INT_MAX;
  if (b == 0x80) return INT_MIN;
  return static_cast<int8_t>(b);
}

Args ReadArgs(Bytes& in) {
  const uint8_t mode = in.Byte();
  uint8_t b[5];
  for (uint8_t& x : b) x = in.Byte();
  if ((mode & 0xE0) == 0xE0) {  // one input in eight: raw arguments, mostly outside the limits
    return {ArgFromByte(b[0]), ArgFromByte(b[1]), ArgFromByte(b[2]), ArgFromByte(b[3]),
            ArgFromByte(b[4])};
  }
  Args g;
  // One input in eight: more rows than maxA, up to 64 (U then has at most maxA columns).
  const bool tall = (mode & 0xE0) == 0xC0;
  g.m = tall ? maxA + 1 + b[0] % (64 - maxA) : 1 + b[0] % maxA;
  g.n = 1 + b[1] % std::min(g.m, int(maxA));
  g.p = b[2] % (maxA - g.n + 1);
  const int most = std::min(g.m, int(maxA));  // of U's columns
  const int nus[4] = {0, g.n, most, g.n + (b[3] >> 2) % (most - g.n + 1)};
  g.nu = nus[b[3] & 3];
  g.nv = b[4] & 1 ? g.n : 0;
  return g;
}

ext Raw(Bytes& in) {  // any 80-bit pattern, invalid encodings included
  unsigned char bits[sizeof(ext)] = {};
  for (int k = 0; k < 10; ++k) bits[k] = in.Byte();
  ext x;
  std::memcpy(&x, bits, sizeof x);
  return x;
}

ext Nice(Bytes& in, int exponent) {  // 16 significant bits at 2^exponent
  return std::ldexp(static_cast<ext>(static_cast<int16_t>(in.Word())), exponent - 15);
}

ext Special(Bytes& in) {
  static const ext table[] = {0,
                              -0.0L,
                              1,
                              -1,
                              std::numeric_limits<ext>::quiet_NaN(),
                              std::numeric_limits<ext>::infinity(),
                              -std::numeric_limits<ext>::infinity(),
                              LDBL_MAX,
                              -LDBL_MAX,
                              LDBL_MIN,
                              std::numeric_limits<ext>::denorm_min(),
                              FLT_MAX,
                              FLT_MIN,
                              std::numeric_limits<float>::denorm_min(),
                              0x1p20L,
                              0x1p-20L,
                              1e300L,
                              1e-300L,
                              1e4000L,
                              -1e-4000L};
  return table[in.Byte() % (sizeof table / sizeof table[0])];
}

// Hands set(i, j, z) the entries of rows 0..rows-1, columns 0..cols-1, row by row.
template <class Set>
void ReadEntriesInto(Bytes& in, int rows, int cols, Set set) {
  const uint8_t mode = in.Byte();
  const uint8_t scale = in.Byte();
  // Nice values share one exponent: mostly within float's range, sometimes anywhere.
  const int exponent = mode & 4 ? static_cast<int8_t>(scale) * 128 : static_cast<int8_t>(scale);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      ext part[2];
      for (ext& x : part) switch (mode & 3) {
          case 1: {  // a tag per part
            const uint8_t tag = in.Byte() & 7;
            x = tag < 5 ? Nice(in, exponent) : tag < 7 ? Special(in) : Raw(in);
            break;
          }
          case 3:
            x = Raw(in);
            break;
          default:
            x = Nice(in, exponent);
        }
      set(i, j, Complex(part[0], part[1]));
    }
}

// Fills rows 0..rows-1, columns 0..cols-1 of a.
void ReadEntries(Bytes& in, Complex a[][maxA], int rows, int cols) {
  ReadEntriesInto(in, rows, cols, [a](int i, int j, const Complex& z) { a[i][j] = z; });
}

[[noreturn]] void Fail(const Args& g, const std::string& what) {
  std::fprintf(stderr, "csvd_fuzz: m %d n %d p %d nu %d nv %d: %s\n", g.m, g.n, g.p, g.nu, g.nv,
               what.c_str());
  __builtin_trap();
}

// The Frobenius norm of A lies between s[0] and s[0] * sqrt(n): well inside float's normal
// range, a false result can only mean an iteration that did not converge.
bool LargestValueFitsFloat(const Complex a[][maxA], int m, int n) {
  const ext big = csvd_check::MaxPart(a, m, 0, n);
  if (big == 0) return true;
  const int scale = csvd_check::UnitExponent(big);
  ext sum = 0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) sum += std::norm(csvd_check::Scaled(a[i][j], scale));
  const int e = std::ilogb(std::sqrt(sum)) - scale;  // sum lies in [1, 2 m n)
  return e > -120 && e < 120;
}

// U^H E as returned: an E at the very ends of the extended range may overflow, which is a
// false result of its own.
bool ExtraColumnsFinite(const Complex a[][maxA], const Args& g) {
  for (int i = 0; i < g.m; ++i)
    for (int j = g.n; j < g.n + g.p; ++j)
      if (!std::isfinite(a[i][j].real()) || !std::isfinite(a[i][j].imag())) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Matrices with more rows than maxA, which the checking core's fixed arrays do not hold: CSVD's
// arrays of any number of rows, and the properties of a result for any size.

// CSVD's arrays for m rows: a and u with a guard row above row 0 and below row m - 1, v and s as
// the core's arrays have them; every cell a distinct sentinel at first.
struct Long {
  int rows;
  std::vector<Complex> a, u;
  Complex v[maxA + 2][maxA];
  float s[maxA + 2];

  explicit Long(int m) : rows(m), a(std::size_t(m + 2) * maxA), u(a.size()) {
    for (std::size_t k = 0; k < a.size(); ++k) {
      a[k] = csvd_check::Sentinel(0, static_cast<int>(k));
      u[k] = csvd_check::Sentinel(1, static_cast<int>(k));
    }
    for (int i = 0; i < maxA + 2; ++i)
      for (int j = 0; j < maxA; ++j) v[i][j] = csvd_check::Sentinel(2, i * maxA + j);
    for (int k = 0; k < maxA + 2; ++k) s[k] = csvd_check::SentinelS(k);
  }
  Complex (*Rows(std::vector<Complex>& x))[maxA] {
    return reinterpret_cast<Complex(*)[maxA]>(x.data()) + 1;
  }
  const Complex (*Rows(const std::vector<Complex>& x) const)[maxA] {
    return reinterpret_cast<const Complex(*)[maxA]>(x.data()) + 1;
  }
  // The names of the core's Frame, so that one piece of code serves both.
  Complex (*A())[maxA] { return Rows(a); }
  Complex (*U())[maxA] { return Rows(u); }
  Complex (*V())[maxA] { return &v[1]; }
  float* S() { return &s[1]; }
  const Complex (*A() const)[maxA] { return Rows(a); }
  const Complex (*U() const)[maxA] { return Rows(u); }
  const Complex (*V() const)[maxA] { return &v[1]; }
  const float* S() const { return &s[1]; }
  bool Call(const Args& g) { return CSVD(A(), g.m, g.n, g.p, g.nu, g.nv, S(), U(), V()); }
};

// The first cell inside (inside) or outside (!inside) the regions of w, guard rows included, where
// x and y differ in their bits, as text; "" when there is none.
std::string FirstDifference(const Long& x, const Long& y, const csvd_check::Writable& w,
                            bool inside) {
  const auto in = [](const csvd_check::Region& r, int i, int j) {
    return i >= 0 && i < r.rows && j >= r.col0 && j < r.cols;
  };
  const struct {
    const char* name;
    const Complex (*want)[maxA];
    const Complex (*got)[maxA];
    int rows;
    csvd_check::Region r;
  } mats[] = {{"a", x.A(), y.A(), x.rows, w.a},
              {"u", x.U(), y.U(), x.rows, w.u},
              {"v", x.V(), y.V(), maxA, w.v}};
  for (const auto& mat : mats)
    for (int i = -1; i <= mat.rows; ++i)
      for (int j = 0; j < maxA; ++j)
        if (in(mat.r, i, j) == inside && !csvd_check::SameBits(mat.want[i][j], mat.got[i][j]))
          return std::string(mat.name) + "[" + std::to_string(i) + "][" + std::to_string(j) + "] " +
                 csvd_check::Hex(mat.got[i][j]) + ", not " + csvd_check::Hex(mat.want[i][j]);
  for (int k = -1; k <= maxA; ++k)
    if ((k >= 0 && k < w.s) == inside && !csvd_check::SameBits(x.S()[k], y.S()[k]))
      return "s[" + std::to_string(k) + "] " + csvd_check::Hex(y.S()[k]) + ", not " +
             csvd_check::Hex(x.S()[k]);
  return "";
}
std::string FirstStrayWrite(const Long& before, const Long& after, const csvd_check::Writable& w) {
  return FirstDifference(before, after, w, false);
}
std::string FirstStrayWrite(const Frame& before, const Frame& after,
                            const csvd_check::Writable& w) {
  return csvd_check::FirstStrayWrite(before, after, w);
}

// The largest modulus of a part of the rows-by-cols x.
template <class X>
ext MaxPartOf(int rows, int cols, X x) {
  ext big = 0;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const Complex z = x(i, j);
      big = std::max({big, std::fabs(z.real()), std::fabs(z.imag())});
    }
  return big;
}

// "" when s, the first nu columns of U (m rows) and the first nv of V (n rows) that a true call
// returned for the m-by-n A = a(i, j) form its decomposition, as the core's CheckProperties
// judges one for any size: s finite, ordered, its largest value normal and its sums of squares
// and fourth powers those of A; U's and V's columns orthonormal; A = U S V^H where both are
// formed; U's columns past n orthogonal to A's. Otherwise the first property that fails.
template <class A, class U, class V>
std::string Properties(int m, int n, A a, const float* s, int nu, U u, int nv, V v) {
  char buf[128];
  const auto failed = [&buf](const char* what, ext ratio) {
    std::snprintf(buf, sizeof buf, "%s: ratio %Lg", what, ratio);
    return std::string(buf);
  };
  const ext size = std::max(m, n);
  for (int k = 0; k < n; ++k)
    if (!std::isfinite(s[k]) || !(s[k] >= 0) || (k > 0 && !(s[k] <= s[k - 1])))
      return "s not finite, non-negative and non-increasing at s[" + std::to_string(k) + "]";
  if (s[0] != 0 && !std::isnormal(s[0])) return "largest singular value subnormal";
  // Every ratio is invariant under one power-of-two scale of A and s; scaled, nothing overflows.
  const int scale = csvd_check::UnitExponent(MaxPartOf(m, n, a));
  const auto as = [&](int i, int j) { return csvd_check::Scaled(a(i, j), scale); };
  ext sigma[maxA];
  for (int k = 0; k < n; ++k) sigma[k] = std::scalbn(ext(s[k]), scale);
  ext frob = 0, ssq = 0, s4 = 0, gram2 = 0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) frob += std::norm(as(i, j));
  for (int k = 0; k < n; ++k) ssq += sigma[k] * sigma[k], s4 += std::pow(sigma[k], 4);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      Complex gij = 0;
      for (int k = 0; k < m; ++k) gij += std::conj(as(k, i)) * as(k, j);
      gram2 += std::norm(gij);
    }
  ext r = csvd_check::Ratio(std::fabs(frob - ssq), frob, size);
  if (!(r < csvd_check::kThresh)) return failed("sum of s^2 against |A|_F^2", r);
  r = csvd_check::Ratio(std::fabs(gram2 - s4), frob * frob, size);
  if (!(r < csvd_check::kThresh)) return failed("sum of s^4 against |A^H A|_F^2", r);
  if (nu > 0 && !((r = csvd_check::Ratio(csvd_check::UnitaryDefect(m, nu, u), 1, size)) <
                  csvd_check::kThresh))
    return failed("U not orthonormal", r);
  if (nv > 0 && !((r = csvd_check::Ratio(csvd_check::UnitaryDefect(n, nv, v), 1, size)) <
                  csvd_check::kThresh))
    return failed("V not orthonormal", r);
  const ext anorm = csvd_check::ColumnSumNorm(m, n, as);
  if (nu >= n && nv > 0) {
    const auto sk = [&sigma](int k) { return sigma[k]; };
    r = csvd_check::Ratio(csvd_check::ResidualNorm(m, n, as, sk, u, v), anorm, size);
    if (!(r < csvd_check::kThresh)) return failed("A - U S V^H", r);
  }
  if (nu > n) {
    const ext d = csvd_check::AdjointDefect(
        m, nu - n, n, [](int, int) { return Complex(0); },
        [&](int i, int j) { return u(i, n + j); }, as);
    r = csvd_check::Ratio(d, anorm, size);
    if (!(r < csvd_check::kThresh)) return failed("U's further columns against A", r);
  }
  return "";
}

// "" when out, what the call left for the m-by-p E = e(i, j) beside the m-by-n A = a(i, j), is
// U^H E: each column keeps its length, and rows 0..nu-1 are the first nu columns of U times E.
// E is judged where it stays clear of the ends of the extended range, as the core judges it.
template <class A, class E, class Out, class U>
std::string ExtraColumns(int m, int n, int p, A a, E e, Out out, int nu, U u) {
  const ext ebig = MaxPartOf(m, p, e);
  if (p == 0 || ebig == 0) return "";
  const ext abig = MaxPartOf(m, n, a);
  const int routine =
      abig != 0 && (abig < 0x1p-20L || abig > 0x1p20L) ? csvd_check::UnitExponent(abig) : 0;
  constexpr int kClear = 16340;
  const int x = std::ilogb(ebig);
  if (std::abs(x) > kClear || std::abs(x + routine) > kClear) return "";
  const int escale = csvd_check::UnitExponent(ebig);
  const auto e0 = [&](int i, int j) { return csvd_check::Scaled(e(i, j), escale); };
  const auto e1 = [&](int i, int j) { return csvd_check::Scaled(out(i, j), escale); };
  const ext enorm = csvd_check::ColumnSumNorm(m, p, e0), size = std::max(m, n);
  char buf[128];
  for (int j = 0; j < p; ++j) {
    ext before = 0, after = 0;
    for (int i = 0; i < m; ++i) before += std::norm(e0(i, j)), after += std::norm(e1(i, j));
    const ext r = csvd_check::Ratio(std::fabs(after - before), enorm * enorm, size);
    if (!(r < csvd_check::kThresh)) {
      std::snprintf(buf, sizeof buf, "length of an extra column: ratio %Lg", r);
      return buf;
    }
  }
  if (nu == 0) return "";
  const ext r = csvd_check::Ratio(csvd_check::AdjointDefect(m, nu, p, e1, u, e0), enorm, size);
  if (r < csvd_check::kThresh) return "";
  std::snprintf(buf, sizeof buf, "extra columns against U^H E: ratio %Lg", r);
  return buf;
}

// Properties and ExtraColumns for CSVD's outputs in f, with arguments g, on the input a0.
std::string CheckLong(const Args& g, const Long& a0, const Long& f) {
  const auto a = [&](int i, int j) { return a0.A()[i][j]; };
  const auto u = [&](int i, int j) { return f.U()[i][j]; };
  const auto v = [&](int i, int j) { return f.V()[i][j]; };
  std::string wrong = Properties(g.m, g.n, a, f.S(), g.nu, u, g.nv, v);
  if (!wrong.empty()) return wrong;
  return ExtraColumns(
      g.m, g.n, g.p, a, [&](int i, int j) { return a0.A()[i][g.n + j]; },
      [&](int i, int j) { return f.A()[i][g.n + j]; }, g.nu, u);
}

// CSVD on arrays of more than maxA rows, for arguments within its limits: the checks of FuzzCsvd,
// on CSVD's own call with every column of U that its array holds and V.
void FuzzLongCsvd(const Args& g, Bytes& in) {
  Long f(g.m);
  ReadEntries(in, f.A(), g.m, g.n + g.p);
  const Long a0 = f;
  const bool ok = f.Call(g);
  if (!csvd_check::AllFinite(a0.A(), g.m, g.n + g.p)) {
    if (ok) Fail(g, "true with a non-finite entry");
    for (int k = 0; k < g.n; ++k)
      if (!std::isnan(f.S()[k])) Fail(g, "s[" + std::to_string(k) + "] not NaN");
    const std::string stray = FirstStrayWrite(a0, f, csvd_check::SOnly(g));
    if (!stray.empty()) Fail(g, "non-finite entry, " + stray);
    return;
  }
  const std::string stray = FirstStrayWrite(a0, f, csvd_check::WritesOf(g));
  if (!stray.empty()) Fail(g, stray);
  if (!ok && LargestValueFitsFloat(a0.A(), g.m, g.n) && ExtraColumnsFinite(f.A(), g))
    Fail(g, "false although the singular values fit float and U^H E is finite");
  // What is asked for does not move a bit of the rest.
  const Args full{g.m, g.n, g.p, std::min(g.m, int(maxA)), g.n};
  Long w = a0;
  const bool full_ok = w.Call(full);
  if (full_ok != ok) Fail(g, "not the result of the call that forms U and V");
  const csvd_check::Writable outputs{{g.m, g.n + g.p, g.n}, {g.m, g.nu}, {g.n, g.nv}, g.n};
  const std::string diff = FirstDifference(w, f, outputs, true);
  if (!diff.empty()) Fail(g, "not as with U and V formed: " + diff);
  if (!ok) return;
  std::string wrong = CheckLong(g, a0, f);
  if (!wrong.empty()) Fail(g, wrong);
  wrong = CheckLong(full, a0, w);
  if (!wrong.empty()) Fail(g, "with U and V formed, " + wrong);
}

// CSVD itself.
// Arguments within CSVD's limits for arrays of more than maxA rows, which a Long holds: m up to
// what a raw argument byte reaches.
bool LongWithin(const Args& g) {
  return g.m > maxA && g.m <= 128 && csvd_check::WithinLimits(g, g.m);
}

void FuzzCsvd(Bytes& in) {
  const Args g = ReadArgs(in);
  if (LongWithin(g)) return FuzzLongCsvd(g, in);
  const bool within = csvd_check::WithinLimits(g);
  Frame f;
  f.FillSentinels();
  // Outside the limits fill the whole block, which a routine ignoring them could reach.
  const int rows = within ? g.m : maxA, cols = within ? g.n + g.p : maxA;
  ReadEntries(in, f.a(), rows, cols);
  Complex a0[maxA][maxA];
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) a0[i][j] = f.a()[i][j];
  const Frame before = f;
  const bool ok = f.Call(g);

  if (!within) {
    if (ok) Fail(g, "true outside the limits");
    const std::string stray = csvd_check::FirstStrayWrite(before, f, csvd_check::Nothing());
    if (!stray.empty()) Fail(g, "outside the limits, " + stray);
    return;
  }
  if (!csvd_check::AllFinite(a0, g.m, g.n + g.p)) {
    if (ok) Fail(g, "true with a non-finite entry");
    for (int k = 0; k < g.n; ++k)
      if (!std::isnan(f.s()[k])) Fail(g, "s[" + std::to_string(k) + "] not NaN");
    const std::string stray = csvd_check::FirstStrayWrite(before, f, csvd_check::SOnly(g));
    if (!stray.empty()) Fail(g, "non-finite entry, " + stray);
    return;
  }
  const std::string stray = csvd_check::FirstStrayWrite(before, f, csvd_check::WritesOf(g));
  if (!stray.empty()) Fail(g, stray);
  if (ok) {
    const std::string wrong = csvd_check::CheckDecomposition(g, a0, f);
    if (!wrong.empty()) Fail(g, wrong);
    return;
  }
  if (LargestValueFitsFloat(a0, g.m, g.n) && ExtraColumnsFinite(f.a(), g))
    Fail(g, "false although the singular values fit float and U^H E is finite");
  // A false result writes its outputs as usual: the same as where U and V are formed.
  csvd_check::Arrays full;
  const std::string diff = csvd_check::SameAsFullCall(g, a0, f, false, full);
  if (!diff.empty()) Fail(g, diff);
}

// The status a call with arguments in the limits must give, from what CSVD returned and left in
// its arrays: the header names a failure's causes in this order. t_overflow: U^H E, finite in
// long double, does not fit the caller's type.
csvd::Status ExpectedStatus(const Complex a0[][maxA], const Args& g, bool ok, const float s[],
                            const Complex out[][maxA], bool t_overflow) {
  using csvd::Status;
  if (!csvd_check::AllFinite(a0, g.m, g.n + g.p)) return Status::NotFinite;
  if (ok) return t_overflow ? Status::OutOfRange : Status::Ok;
  const bool s_fits = s[0] >= FLT_MIN && s[0] <= FLT_MAX;
  if (!s_fits || !ExtraColumnsFinite(out, g) || t_overflow) return Status::OutOfRange;
  return Status::NoConvergence;
}

std::string StatusText(csvd::Status st) { return csvd::to_string(st); }

// The fixed-array status overload. A byte after the arguments places the pointers: each of a
// and s may be null, u may be null or a itself, v may be null or whatever u is. Host is the
// core's Frame, or a Long for arguments within the limits of more rows.
template <class Host>
void StatusOverloadOn(const Args& g, uint8_t place, bool within, Host f, Bytes& in) {
  const int rows = within ? g.m : maxA, cols = within ? g.n + g.p : maxA;
  ReadEntries(in, f.A(), rows, cols);
  const Host before = f;
  Host ref = f;  // CSVD's own call on the same arrays

  enum { kOwn, kNull, kShared };
  const int pa = (place & 7) == 7 ? kNull : kOwn, ps = (place >> 3 & 7) == 7 ? kNull : kOwn;
  const int pu = (place >> 6 & 1) ? (place & 1 ? kShared : kNull) : kOwn;
  const int pv = (place >> 7 & 1) ? (place & 2 ? kShared : kNull) : kOwn;
  // Two regions that begin at one cell share it when neither is empty.
  const bool u_null = pu == kNull || (pu == kShared && pa == kNull);
  const bool v_null = pv == kNull || (pv == kShared && u_null);
  const bool u_at_a = pu == kShared, v_at_u = pv == kShared, v_at_a = v_at_u && u_at_a;
  const bool invalid = !within || pa == kNull || ps == kNull || (g.nu > 0 && u_null) ||
                       (g.nv > 0 && v_null) || (g.nu > 0 && u_at_a) || (g.nv > 0 && v_at_a) ||
                       (g.nu > 0 && g.nv > 0 && v_at_u && !u_null);
  const auto pointers = [&](Host& x, Complex(*&a)[maxA], float*& s, Complex(*&u)[maxA],
                            Complex(*&v)[maxA]) {
    a = pa == kNull ? nullptr : x.A();
    s = ps == kNull ? nullptr : x.S();
    u = pu == kNull ? nullptr : pu == kShared ? a : x.U();
    v = pv == kNull ? nullptr : pv == kShared ? u : x.V();
  };
  Complex(*a)[maxA];
  Complex(*u)[maxA];
  Complex(*v)[maxA];
  float* s;
  pointers(f, a, s, u, v);
  const std::string where = " (pointers " + std::to_string(place) + ")";
  const csvd::Status st = csvd::svd(a, g.m, g.n, g.p, g.nu, g.nv, s, u, v);
  if (invalid) {
    if (st != csvd::Status::InvalidArgument)
      Fail(g, StatusText(st) + " for invalid arguments" + where);
    const std::string stray = FirstStrayWrite(before, f, csvd_check::Nothing());
    if (!stray.empty()) Fail(g, "invalid arguments, " + stray + where);
    return;
  }
  pointers(ref, a, s, u, v);
  const bool ok = CSVD(a, g.m, g.n, g.p, g.nu, g.nv, s, u, v);
  const csvd::Status want = ExpectedStatus(before.A(), g, ok, ref.S(), ref.A(), false);
  if (st != want) Fail(g, StatusText(st) + ", not " + StatusText(want) + where);
  const std::string diff = FirstStrayWrite(ref, f, csvd_check::Nothing());
  if (!diff.empty()) Fail(g, "not as CSVD: " + diff + where);
}

void FuzzStatusOverload(Bytes& in) {
  const Args g = ReadArgs(in);
  const uint8_t place = in.Byte();
  if (LongWithin(g)) return StatusOverloadOn(g, place, true, Long(g.m), in);
  Frame f;
  f.FillSentinels();
  StatusOverloadOn(g, place, csvd_check::WithinLimits(g), f, in);
}

// ---------------------------------------------------------------------------------------------
// The interface for the caller's own matrices.
//
// The bytes choose T, the layout, the overload (want_vh or jobvt, with or without E), Job and
// want_vh or jobvt, then m, n, p (the longer side up to kLongest in one shape of the bytes, raw
// ints in another), the five leading dimensions, the pointers (null, vh or uhe at u, uhe at e)
// and the entries.
// Every buffer holds a distinct sentinel in each cell, guards before and after included. The
// verdict is computed here from the limits in 64-bit arithmetic (Valid); outside them the call
// must return InvalidArgument and change no cell. Within them the call must return the status that
// CSVD's own call on the same widened input (A^H for a wide A, in arrays of as many rows) leads
// to, write exactly the declared elements of its outputs, each CSVD's value rounded once into T
// (a full factor's columns past maxA those of the long double call that forms it, whose first
// maxA columns must be CSVD's), and change nothing else; the result of CSVD's call must pass the
// checking core, and for Ok the caller's factors themselves (A = U S V^H, U and V^H unitary, s
// ordered) too.
namespace api {

using csvd::Job;
using csvd::Layout;
using csvd::Status;
using Wide = long long;

// The longest side of the shapes that the bytes choose beyond maxA (raw ones reach 127).
constexpr int kLongest = 64;

int Extreme(uint8_t b) {  // a small int, or one of the ends of int's range
  switch (b) {
    case 0x7F:
      return INT_MAX;
    case 0x7E:
      return INT_MAX - 1;
    case 0x80:
      return INT_MIN;
    case 0x81:
      return INT_MIN + 1;
  }
  return static_cast<int8_t>(b);
}

int ToInt(Wide x) { return x > INT_MAX ? INT_MAX : x < INT_MIN ? INT_MIN : static_cast<int>(x); }

// A leading dimension for lines of `need` cells: mostly enough, padded by up to 3; sometimes one
// or two short, an extreme int, or one so large that the last element's offset may leave int.
int LeadingDimension(uint8_t b, Wide need) {
  const int high = b >> 4;
  switch (b & 15) {
    case 10:
    case 11:
      return ToInt(need - 1 - high % 2);
    case 12:
      return INT_MAX;
    case 13: {  // near where the last element's offset leaves int for 2, 3 and 8 lines
      const int near[] = {INT_MAX - 1, INT_MAX / 2, INT_MAX / 2 + 1, INT_MAX / 7 + 1};
      return near[high % 4];
    }
    case 14: {
      const int ends[] = {INT_MIN, -1, 0, INT_MIN + 1};
      return ends[high % 4];
    }
    default:
      return ToInt(need + high % 4);
  }
}

enum Pointer { kA, kS, kU, kVh, kE, kUhe };

struct Call {
  int type;  // 0 float, 1 double, 2 long double
  Layout layout;
  Job jobu, jobvt;                // jobvt: want_vh's Full or None, unless job_form
  bool want_vh, job_form, extra;  // job_form: the overload with jobvt; extra: with E
  int m, n, p;                    // p only with extra
  int lda, ldu, ldvh, lde, lduhe;
  unsigned nulls;                    // bit Pointer: that pointer is null
  bool vh_at_u, uhe_at_u, uhe_at_e;  // that output placed at the first element of u or e

  bool Null(Pointer x) const {
    if (x == kVh && vh_at_u) return Null(kU);
    if (x == kUhe && uhe_at_u) return Null(kU);
    if (x == kUhe && uhe_at_e) return Null(kE);
    return nulls >> x & 1;
  }
  int K() const { return std::min(m, n); }
  int Cu() const { return jobu == Job::None ? 0 : jobu == Job::Thin ? K() : m; }
  int Rv() const { return jobvt == Job::None ? 0 : jobvt == Job::Thin ? K() : n; }
  int P() const { return extra ? p : 0; }
  // At least a line's length, and the last element's offset within int, as the offsets of an
  // int interface are.
  bool Fits(Wide ld, Wide rows, Wide cols) const {
    const bool row_major = layout == Layout::RowMajor;
    const Wide lines = row_major ? rows : cols, length = row_major ? cols : rows;
    return ld >= length && (lines - 1) * ld + length - 1 <= INT_MAX;
  }
  Wide Line(Wide rows, Wide cols) const { return layout == Layout::RowMajor ? cols : rows; }
  std::string Text() const {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "svd<%s> %s jobu %d %s %d m %d n %d p %d%s lda %d ldu %d ldvh %d lde %d "
                  "lduhe %d nulls %u%s%s%s",
                  type == 0   ? "float"
                  : type == 1 ? "double"
                              : "long double",
                  layout == Layout::RowMajor ? "row" : "col", static_cast<int>(jobu),
                  job_form ? "jobvt" : "vh", job_form ? static_cast<int>(jobvt) : want_vh, m, n, p,
                  extra ? "" : " (no E)", lda, ldu, ldvh, lde, lduhe, nulls,
                  vh_at_u ? " vh at u" : "", uhe_at_u ? " uhe at u" : "",
                  uhe_at_e ? " uhe at e" : "");
    return buf;
  }
};

Call ReadCall(Bytes& in) {
  Call c;
  const uint8_t b = in.Byte();
  c.type = (b & 3) % 3;
  c.layout = b & 4 ? Layout::ColMajor : Layout::RowMajor;
  c.extra = b & 8;
  c.want_vh = b & 16;
  c.jobu = static_cast<Job>((b >> 5 & 3) % 3);
  const uint8_t shape = in.Byte(), bm = in.Byte(), bn = in.Byte(), bp = in.Byte();
  c.job_form = shape & 4;
  c.jobvt = c.job_form && (shape & 8) ? Job::Thin : c.want_vh ? Job::Full : Job::None;
  if ((shape & 0xE0) == 0xE0) {  // raw, mostly outside the limits
    c.m = Extreme(bm), c.n = Extreme(bn), c.p = Extreme(bp);
  } else if (shape & 2) {  // the longer side beyond maxA, up to kLongest
    const int longer = maxA + 1 + bm % (kLongest - maxA), shorter = 1 + bn % maxA;
    c.m = shape & 1 ? shorter : longer;  // wide in one half
    c.n = shape & 1 ? longer : shorter;
    c.p = shape & 1 ? bp % 3 : bp % (maxA - c.n + 1);  // a wide A refuses extra columns
  } else {
    c.m = 1 + bm % maxA;
    c.n = 1 + bn % (shape & 1 ? maxA : c.m);  // wide shapes in one half
    c.p = bp % (maxA - c.n + 1);
  }
  const Wide m = c.m, n = c.n, p = c.P(), cu = c.Cu(), rv = c.Rv();
  c.lda = LeadingDimension(in.Byte(), c.Line(m, n));
  c.ldu = LeadingDimension(in.Byte(), c.Line(m, cu));
  c.ldvh = LeadingDimension(in.Byte(), rv > 0 ? c.Line(rv, n) : n);
  c.lde = LeadingDimension(in.Byte(), c.Line(m, p));
  c.lduhe = LeadingDimension(in.Byte(), c.Line(m, p));
  const uint8_t place = in.Byte();
  c.nulls = (place & 0xC0) == 0xC0 ? place & 0x3F : 0;
  c.vh_at_u = (place & 0xC0) == 0x40 && (place & 1);
  c.uhe_at_u = (place & 0xC0) == 0x40 && (place & 2);
  c.uhe_at_e = (place & 0xC0) == 0x80 && (place & 2);
  if (c.uhe_at_e) c.lduhe = c.lde;  // in place: the same cells
  // One buffer, one leading dimension.
  if (c.vh_at_u) c.ldu = c.ldvh;
  if (c.uhe_at_u) c.lduhe = c.ldu;
  return c;
}

// The header's limits, and the last element's offset of each matrix within int, stated again in
// 64-bit arithmetic.
bool Valid(const Call& c) {
  const Wide m = c.m, n = c.n, p = c.P(), cu = c.Cu(), rv = c.Rv();
  const Wide shorter = std::min(m, n), longer = std::max(m, n);
  if (shorter < 1 || shorter > maxA || longer > INT_MAX / maxA || p < 0) return false;
  if (p > 0 && (m < n || n + p > maxA)) return false;
  if (c.Null(kA) || c.Null(kS) || !c.Fits(c.lda, m, n)) return false;
  if (cu > 0 && (c.Null(kU) || !c.Fits(c.ldu, m, cu))) return false;
  if (rv > 0 && (c.Null(kVh) || !c.Fits(c.ldvh, rv, n))) return false;
  if (p > 0 && (c.Null(kE) || c.Null(kUhe) || !c.Fits(c.lde, m, p) || !c.Fits(c.lduhe, m, p)))
    return false;
  // Two outputs that are written and start at u's first element share it.
  return (cu > 0) + (c.vh_at_u && rv > 0) + (c.uhe_at_u && p > 0) < 2;
}

// Value bits alike: the 6 padding bytes of an x87 long double are not part of it.
template <class T>
bool Identical(T x, T y) {
  constexpr bool x87 = std::is_same<T, long double>::value && LDBL_MANT_DIG == 64;
  constexpr std::size_t bytes = x87 ? 10 : sizeof(T);
  return std::memcmp(&x, &y, bytes) == 0;
}
template <class T>
bool Identical(const std::complex<T>& x, const std::complex<T>& y) {
  return Identical(x.real(), y.real()) && Identical(x.imag(), y.imag());
}
// As values, any two NaNs alike: what an output is held to.
template <class T>
bool SameValue(const std::complex<T>& x, const std::complex<T>& y) {
  return csvd_check::SameBits(Complex(x.real(), x.imag()), Complex(y.real(), y.imag()));
}

constexpr Wide kGuard = 4;  // cells before and after each buffer
// The most cells a buffer spans for a call that is hosted: a full factor of kLongest rows with
// three cells after each line.
constexpr Wide kMost = kLongest * (kLongest + 3);

// A matrix's cells in the caller's layout, sentinels everywhere at first.
template <class T>
struct Buffer {
  using C = std::complex<T>;
  const char* name;
  Layout layout;
  int ld;
  std::vector<C> cells;
  std::vector<bool> written;  // what the call is expected to write

  Buffer(const char* nm, int tag, Layout l, int lead, Wide span) : name(nm), layout(l), ld(lead) {
    cells.resize(static_cast<std::size_t>(2 * kGuard + span));
    written.assign(cells.size(), false);
    for (std::size_t k = 0; k < cells.size(); ++k)  // exact in every T
      cells[k] = C(T(-1000 - 1000 * tag) - static_cast<T>(k), T(0.25) * static_cast<T>(k + 1));
  }
  std::size_t Cell(int i, int j) const {
    const Wide at = layout == Layout::RowMajor ? Wide(i) * ld + j : i + Wide(j) * ld;
    return static_cast<std::size_t>(kGuard + at);
  }
  C* data() { return cells.data() + kGuard; }
  C& operator()(int i, int j) { return cells[Cell(i, j)]; }
  Complex Widened(int i, int j) const {
    const C& z = cells[Cell(i, j)];
    return Complex(z.real(), z.imag());
  }
  void Expect(int i, int j, const Complex& z) {
    cells[Cell(i, j)] = C(static_cast<T>(z.real()), static_cast<T>(z.imag()));
    written[Cell(i, j)] = true;
  }
  // "" when every cell of got is as this expects: the same value where written, the same bits
  // elsewhere.
  std::string Differs(const Buffer& got) const {
    for (std::size_t k = 0; k < cells.size(); ++k)
      if (written[k] ? !SameValue(cells[k], got.cells[k]) : !Identical(cells[k], got.cells[k]))
        return std::string(name) + " cell " + std::to_string(Wide(k) - kGuard) + " " +
               csvd_check::Hex(Complex(got.cells[k].real(), got.cells[k].imag())) + ", not " +
               csvd_check::Hex(Complex(cells[k].real(), cells[k].imag())) +
               (written[k] ? "" : " (not to be written)");
    return "";
  }
};

// The cells from the first to the last element of a rows-by-cols matrix; 0 for none or a
// leading dimension that would go backwards.
Wide Span(const Call& c, Wide ld, Wide rows, Wide cols) {
  if (rows <= 0 || cols <= 0) return 0;
  const Wide last =
      c.layout == Layout::RowMajor ? (rows - 1) * ld + cols - 1 : rows - 1 + (cols - 1) * ld;
  return std::max<Wide>(last + 1, 0);
}

[[noreturn]] void Fail(const Call& c, const std::string& what) {
  std::fprintf(stderr, "csvd_fuzz: %s: %s\n", c.Text().c_str(), what.c_str());
  __builtin_trap();
}

// The real form on the real parts of the call's A and E against the complex form on them with
// imaginary parts +0, in buffers of their own: the same status, s's bits, and every output's
// bits the complex form's real parts, its imaginary parts zeros.
template <class T>
void RealAgainstComplex(const Call& c, const std::vector<Complex>& given, const Wide span[]) {
  using C = std::complex<T>;
  const int m = c.m, n = c.n, p = c.P(), k = c.K();
  const auto cells = [](Wide x) { return static_cast<std::size_t>(x > 0 ? x : 1); };
  const auto at = [&c](int ld, int i, int j) {
    return static_cast<std::size_t>(c.layout == Layout::RowMajor ? Wide(i) * ld + j
                                                                 : i + Wide(j) * ld);
  };
  std::vector<T> a(cells(span[0]), T(3)), u(cells(span[1]), T(3)), vh(cells(span[2]), T(3)),
      e(cells(span[3]), T(3)), uhe(cells(span[4]), T(3)), s(maxA), sc(maxA);
  std::vector<C> ac(a.size(), C(3)), uc(u.size(), C(3)), vhc(vh.size(), C(3)), ec(e.size(), C(3)),
      uhec(uhe.size(), C(3));
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n + p; ++j) {
      const T x = static_cast<T>(given[static_cast<std::size_t>(i + Wide(j) * m)].real());
      if (j < n)
        ac[at(c.lda, i, j)] = C(a[at(c.lda, i, j)] = x, T(0));
      else
        ec[at(c.lde, i, j - n)] = C(e[at(c.lde, i, j - n)] = x, T(0));
    }
  // The call's job for V^H (jobvt is want_vh's where the call has no jobvt).
  const Status real =
      csvd::svd(c.layout, c.jobu, c.jobvt, m, n, a.data(), c.lda, s.data(), u.data(), c.ldu,
                vh.data(), c.ldvh, p, e.data(), c.lde, uhe.data(), c.lduhe);
  const Status complex =
      csvd::svd(c.layout, c.jobu, c.jobvt, m, n, ac.data(), c.lda, sc.data(), uc.data(), c.ldu,
                vhc.data(), c.ldvh, p, ec.data(), c.lde, uhec.data(), c.lduhe);
  if (real != complex)
    Fail(c, "real form " + StatusText(real) + ", complex form " + StatusText(complex));
  for (int x = 0; x < k; ++x)
    if (!csvd_check::SameBits(static_cast<long double>(s[static_cast<std::size_t>(x)]),
                              static_cast<long double>(sc[static_cast<std::size_t>(x)])))
      Fail(c, "real form's s" + std::to_string(x) + " differs");
  if (real == Status::NotFinite) return;
  const auto same = [&](const char* name, const std::vector<T>& x, const std::vector<C>& z) {
    for (std::size_t q = 0; q < x.size(); ++q)
      if (!csvd_check::SameBits(static_cast<long double>(x[q]),
                                static_cast<long double>(z[q].real())) ||
          !(z[q].imag() == 0 || std::isnan(z[q].imag())))
        Fail(c, std::string("real form's ") + name + " cell " + std::to_string(q) + " differs");
  };
  same("u", u, uc);
  same("vh", vh, vhc);
  same("uhe", uhe, uhec);
}

template <class T>
void Run(const Call& c, Bytes& in) {
  using C = std::complex<T>;
  const bool valid = Valid(c);
  const int m = c.m, n = c.n, p = c.P(), k = c.K(), cu = c.Cu(), rv = c.Rv();
  const Wide spans[] = {Span(c, c.lda, m, n), Span(c, c.ldu, m, cu), Span(c, c.ldvh, rv, n),
                        Span(c, c.lde, m, p), Span(c, c.lduhe, m, p)};
  // Outside the limits a buffer of a few cells suffices: the call must not touch one. A valid
  // call with a huge leading dimension and more than one line cannot be hosted.
  Wide span[5];
  for (int x = 0; x < 5; ++x) {
    if (valid && spans[x] > kMost) return;
    span[x] = std::min(spans[x], kMost);
  }
  // u's buffer holds V^H or U^H E too.
  if (c.vh_at_u) span[1] = std::max(span[1], span[2]);
  if (c.uhe_at_u) span[1] = std::max(span[1], span[4]);
  Buffer<T> a("a", 0, c.layout, c.lda, span[0]), u("u", 1, c.layout, c.ldu, span[1]),
      vh("vh", 2, c.layout, c.ldvh, span[2]), e("e", 3, c.layout, c.lde, span[3]),
      uhe("uhe", 4, c.layout, c.lduhe, span[4]);
  std::vector<T> s(2 * kGuard + maxA);
  const auto SCell = [](int x) { return static_cast<std::size_t>(kGuard + x); };
  for (std::size_t x = 0; x < s.size(); ++x) s[x] = T(-7) - static_cast<T>(x);

  // The caller's A and E (column-major, m rows), rounded into T, and what CSVD is handed: the
  // same values widened.
  std::vector<Complex> given(valid ? std::size_t(m) * std::size_t(n + p) : 0);
  const auto at = [&given, m](int i, int j) -> Complex& {
    return given[static_cast<std::size_t>(i + Wide(j) * m)];
  };
  if (valid)
    ReadEntriesInto(in, m, n + p, [&](int i, int j, const Complex& z) {
      const C t(static_cast<T>(z.real()), static_cast<T>(z.imag()));
      (j < n ? a(i, j) : e(i, j - n)) = t;
      at(i, j) = Complex(t.real(), t.imag());
    });
  const Buffer<T> a0 = a, u0 = u, vh0 = vh, e0 = e, uhe0 = uhe;
  const std::vector<T> s0 = s;

  Buffer<T>& uhe_buf = c.uhe_at_u ? u : c.uhe_at_e ? e : uhe;
  Buffer<T>& vh_buf = c.vh_at_u ? u : vh;
  const auto ptr = [&c](Pointer x, C* data) { return c.Null(x) ? nullptr : data; };
  C* const pu = ptr(kU, u.data());
  C* const pvh = c.vh_at_u ? pu : ptr(kVh, vh.data());
  C* const pe = ptr(kE, e.data());
  C* const puhe = c.uhe_at_u ? pu : c.uhe_at_e ? pe : ptr(kUhe, uhe.data());
  T* const ps = c.Null(kS) ? nullptr : s.data() + kGuard;
  const C* const pa = ptr(kA, a.data());
  Status st;
  if (c.job_form)
    st = c.extra ? csvd::svd(c.layout, c.jobu, c.jobvt, c.m, c.n, pa, c.lda, ps, pu, c.ldu, pvh,
                             c.ldvh, c.p, pe, c.lde, puhe, c.lduhe)
                 : csvd::svd(c.layout, c.jobu, c.jobvt, c.m, c.n, pa, c.lda, ps, pu, c.ldu, pvh,
                             c.ldvh);
  else
    st = c.extra ? csvd::svd(c.layout, c.jobu, c.want_vh, c.m, c.n, pa, c.lda, ps, pu, c.ldu, pvh,
                             c.ldvh, c.p, pe, c.lde, puhe, c.lduhe)
                 : csvd::svd(c.layout, c.jobu, c.want_vh, c.m, c.n, pa, c.lda, ps, pu, c.ldu, pvh,
                             c.ldvh);

  // The real form, where the call's pointers are its own arrays and all present.
  const bool own = !c.vh_at_u && !c.uhe_at_u && !c.uhe_at_e && !c.Null(kA) && !c.Null(kS) &&
                   !c.Null(kU) && !c.Null(kVh) && !c.Null(kE) && !c.Null(kUhe);
  if (valid && own) RealAgainstComplex<T>(c, given, span);

  // What the call must leave: start from the buffers as they were.
  Buffer<T> wa = a0, wu = u0, wvh = vh0, we = e0, wuhe = uhe0;
  std::vector<T> ws = s0;
  std::vector<bool> s_written(s.size(), false);
  if (!valid) {
    if (st != Status::InvalidArgument)
      Fail(c, StatusText(st) + " for arguments outside the limits");
  } else {
    // CSVD with everything its arrays hold formed: what is asked for does not move its bits. Its
    // arrays have as many rows as the longer side; columns of that side's factor past maxA come
    // from the long double call below.
    const bool wide = m < n;
    const int rows = wide ? n : m, cols = k;
    const Args full{rows, cols, p, std::min(rows, int(maxA)), cols};
    Long input(rows);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n + p; ++j)
        if (wide)
          input.A()[j][i] = std::conj(at(i, j));
        else
          input.A()[i][j] = at(i, j);
    Long ref = input;
    const bool ok = ref.Call(full);
    if (ok && rows <= maxA) {  // the core's own check, on its arrays
      csvd_check::Arrays x;
      x.FillSentinels();
      for (int i = 0; i < rows; ++i)
        for (int j = 0; j < maxA; ++j) {
          x.A()[i][j] = ref.A()[i][j];
          x.U()[i][j] = ref.U()[i][j];
        }
      for (int i = 0; i < cols; ++i)
        for (int j = 0; j < maxA; ++j) x.V()[i][j] = ref.V()[i][j];
      for (int i = 0; i < cols; ++i) x.S()[i] = ref.S()[i];
      const std::string wrong = csvd_check::CheckDecomposition(full, input.A(), x);
      if (!wrong.empty()) Fail(c, "CSVD on the widened input: " + wrong);
    } else if (ok) {
      const std::string wrong = CheckLong(full, input, ref);
      if (!wrong.empty()) Fail(c, "CSVD on the widened input: " + wrong);
    }
    bool t_overflow = false;  // U^H E rounded into T
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < p; ++j) {
        const Complex z = ref.A()[i][n + j];
        const C t(static_cast<T>(z.real()), static_cast<T>(z.imag()));
        t_overflow = t_overflow || (std::isfinite(z.real()) && std::isfinite(z.imag()) &&
                                    !(std::isfinite(t.real()) && std::isfinite(t.imag())));
      }
    Status want = ExpectedStatus(input.A(), full, ok, ref.S(), ref.A(), t_overflow);
    // A double or long double result holds singular values beyond float's range: the routine
    // brings a matrix whose largest part lies outside [2^-20, 2^20] near 1 by a power of two 2^e
    // and takes it out of s in T. Its values on that scale are those of CSVD on A times 2^e
    // (which then scales no more; s does not depend on E); A's singular values are 2^-e times
    // them, and only T's own range bounds them.
    std::vector<T> s_want(static_cast<std::size_t>(k));
    for (int x = 0; x < k; ++x) s_want[std::size_t(x)] = static_cast<T>(ref.S()[x]);
    // The returned factors are judged on A times 2^e beside E as given, and s times 2^e, which
    // float holds: the ratios do not change under one power of two of A and s.
    Long judged = input;
    int e_judged = 0;
    if (!std::is_same<T, float>::value && want != Status::NotFinite) {
      long double big = 0;
      for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
          big =
              std::max({big, std::fabs(input.A()[i][j].real()), std::fabs(input.A()[i][j].imag())});
      const int e = big != 0 && (big < 0x1p-20L || big > 0x1p20L) ? -std::ilogb(big) : 0;
      Long scaled(rows);
      for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
          scaled.A()[i][j] = Complex(std::scalbn(input.A()[i][j].real(), e),
                                     std::scalbn(input.A()[i][j].imag(), e));
      for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) judged.A()[i][j] = scaled.A()[i][j];
      e_judged = e;
      const bool converged = scaled.Call(Args{rows, cols, 0, 0, 0});
      for (int x = 0; x < k; ++x)
        s_want[std::size_t(x)] = std::ldexp(static_cast<T>(scaled.S()[x]), -e);
      const T largest = s_want[0];
      const bool s_out =
          std::isinf(largest) || (scaled.S()[0] > 0 && !(largest >= std::numeric_limits<T>::min()));
      const bool e_out = !ExtraColumnsFinite(ref.A(), full) || t_overflow;
      want = s_out || e_out ? Status::OutOfRange : !converged ? Status::NoConvergence : Status::Ok;
    }
    if (st != want) Fail(c, StatusText(st) + ", not " + StatusText(want));

    // The longer side's factor past maxA columns, where asked for: from the long double call with
    // that factor in full, whose first maxA columns must be CSVD's.
    const int asked = wide ? rv : cu;
    std::vector<std::complex<long double>> further;  // rows-by-rows, column-major
    if (asked > maxA && want != Status::NotFinite) {
      std::vector<std::complex<long double>> al(given.begin(), given.end());
      std::vector<long double> sl(static_cast<std::size_t>(k));
      further.resize(static_cast<std::size_t>(Wide(rows) * rows));
      const Status x = csvd::svd<long double>(Layout::ColMajor, wide ? Job::None : Job::Full,
                                              wide ? Job::Full : Job::None, m, n, al.data(), m,
                                              sl.data(), further.data(), m, further.data(), n);
      if (x == Status::InvalidArgument || x == Status::NotFinite || x == Status::NoMemory)
        Fail(c, "the long double call with the full factor: " + StatusText(x));
    }
    const auto longer = [&](int i, int j) {  // column j of CSVD's U, for any j < rows
      if (j < maxA) return ref.U()[i][j];
      std::complex<long double> z =
          further[static_cast<std::size_t>(wide ? j + Wide(i) * rows : i + Wide(j) * rows)];
      if (wide) z = std::conj(z);
      return Complex(z.real(), z.imag());
    };
    if (!further.empty())
      for (int i = 0; i < rows; ++i)
        for (int j = 0; j < maxA; ++j) {
          std::complex<long double> z =
              further[static_cast<std::size_t>(wide ? j + Wide(i) * rows : i + Wide(j) * rows)];
          if (wide) z = std::conj(z);
          if (!csvd_check::SameBits(Complex(z.real(), z.imag()), ref.U()[i][j]))
            Fail(c, "the full factor's column " + std::to_string(j) + " is not CSVD's");
        }

    for (int x = 0; x < k; ++x) {
      ws[SCell(x)] =
          want == Status::NotFinite ? std::numeric_limits<T>::quiet_NaN() : s_want[std::size_t(x)];
      s_written[SCell(x)] = true;
    }
    if (want != Status::NotFinite) {
      // U and V^H of a wide A are CSVD's V and U on A^H.
      Buffer<T>& wvh_buf = c.vh_at_u ? wu : wvh;
      Buffer<T>& wuhe_buf = c.uhe_at_u ? wu : c.uhe_at_e ? we : wuhe;
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < cu; ++j) wu.Expect(i, j, wide ? ref.V()[i][j] : longer(i, j));
      for (int i = 0; i < rv; ++i)
        for (int j = 0; j < n; ++j)
          wvh_buf.Expect(i, j, std::conj(wide ? longer(j, i) : ref.V()[j][i]));
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < p; ++j) wuhe_buf.Expect(i, j, ref.A()[i][n + j]);
    }
    if (st == Status::Ok) {
      // The caller's own factors, widened exactly and seen as CSVD's: A^H = V S U^H when wide.
      // U^H E is judged only in long double; rounded into a narrower T it can lose the bits the
      // check needs (subnormals), and its bits are held to CSVD's above.
      const bool judge_e = std::is_same<T, long double>::value;
      const int nu = wide ? rv : cu, nv = wide ? cu : rv;
      const auto left = [&](int i, int j) {  // U, or (V^H)^H when wide
        return wide ? std::conj(vh_buf.Widened(j, i)) : u.Widened(i, j);
      };
      const auto right = [&](int i, int j) {  // (V^H)^H, or U when wide
        return wide ? u.Widened(i, j) : std::conj(vh_buf.Widened(j, i));
      };
      float sf[maxA];
      for (int x = 0; x < k; ++x) sf[x] = static_cast<float>(std::ldexp(s[SCell(x)], e_judged));
      std::string wrong;
      if (rows <= maxA) {
        const Args g{rows, cols, judge_e ? p : 0, nu, nv};
        csvd_check::Arrays mine;
        mine.FillSentinels();
        for (int x = 0; x < k; ++x) mine.S()[x] = sf[x];
        for (int i = 0; i < rows; ++i)
          for (int j = 0; j < nu; ++j) mine.U()[i][j] = left(i, j);
        for (int i = 0; i < cols; ++i)
          for (int j = 0; j < nv; ++j) mine.V()[i][j] = right(i, j);
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < g.p; ++j) mine.A()[i][n + j] = uhe_buf.Widened(i, j);
        wrong = csvd_check::CheckProperties(g, judged.A(), mine);
      } else {
        const auto given_csvd = [&](int i, int j) { return judged.A()[i][j]; };
        wrong = Properties(rows, cols, given_csvd, sf, nu, left, nv, right);
        if (wrong.empty() && judge_e)
          wrong = ExtraColumns(
              m, n, p, given_csvd, [&](int i, int j) { return at(i, n + j); },
              [&](int i, int j) { return uhe_buf.Widened(i, j); }, nu, left);
      }
      if (!wrong.empty()) Fail(c, "the returned factors: " + wrong);
    }
  }
  const std::pair<const Buffer<T>*, const Buffer<T>*> buffers[] = {
      {&wa, &a}, {&wu, &u}, {&wvh, &vh}, {&we, &e}, {&wuhe, &uhe}};
  for (const auto& [want, got] : buffers) {
    const std::string diff = want->Differs(*got);
    if (!diff.empty()) Fail(c, StatusText(st) + ": " + diff);
  }
  for (std::size_t x = 0; x < s.size(); ++x) {
    const bool same = s_written[x] ? csvd_check::SameBits(static_cast<long double>(ws[x]),
                                                          static_cast<long double>(s[x]))
                                   : Identical(ws[x], s[x]);
    if (!same)
      Fail(c, StatusText(st) + ": s cell " + std::to_string(Wide(x) - kGuard) + " " +
                  csvd_check::Hex(static_cast<long double>(s[x])) + ", not " +
                  csvd_check::Hex(static_cast<long double>(ws[x])));
  }
}

}  // namespace api

void FuzzInterface(Bytes& in) {
  const api::Call c = api::ReadCall(in);
  switch (c.type) {
    case 0:
      return api::Run<float>(c, in);
    case 1:
      return api::Run<double>(c, in);
    default:
      return api::Run<long double>(c, in);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  switch (in.Byte() % 3) {
    case 0:
      FuzzCsvd(in);
      break;
    case 1:
      FuzzStatusOverload(in);
      break;
    default:
      FuzzInterface(in);
  }
  return 0;
}
