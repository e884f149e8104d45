#include "tools/bitdump/cases.h"

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "svd/soft_ext.h"
#include "tests/core/csvd_check.h"

namespace bitdump {
namespace {

using ext = long double;

// Exact dyadic numbers in [-1, 1) with 53 significant bits, straight from the generator.
class Source {
 public:
  explicit Source(std::uint64_t seed) : g_(seed) {}
  ext Part() {
    const auto k = static_cast<std::int64_t>(g_() >> 11) - (std::int64_t{1} << 52);
    return std::ldexp(static_cast<ext>(k), -52);
  }
  Complex Entry() { return {Part(), Part()}; }

 private:
  std::mt19937_64 g_;
};

enum class Kind {
  kUniform,
  kGraded,         // column j scaled by 2^(-4j)
  kRankDeficient,  // X Y^H of rank ceil(n/2), at the scale given
  kZero,           // A = 0, E random
  kZeroPivot,      // a[0][0] = 0
  kTinyColumn,     // column 0 times 2^-57: its squared norm is below tol
  kTies,           // diag(1, 1, 2, 1, 2, ...): equal values in the sort
  kNan,            // one NaN part in the last element of A or E
};

const char* Name(Kind k) {
  switch (k) {
    case Kind::kUniform:
      return "uniform";
    case Kind::kGraded:
      return "graded";
    case Kind::kRankDeficient:
      return "rank-deficient";
    case Kind::kZero:
      return "zero";
    case Kind::kZeroPivot:
      return "zero-pivot";
    case Kind::kTinyColumn:
      return "tiny-column";
    case Kind::kTies:
      return "ties";
    case Kind::kNan:
      return "nan";
  }
  return "?";
}

void Build(Kind kind, int scale, Source& src, int m, int n, int p, Arrays& x) {
  for (int i = 0; i < maxA; ++i) {
    x.s[i] = -1;
    for (int j = 0; j < maxA; ++j) x.a[i][j] = x.u[i][j] = x.v[i][j] = Complex(-1, -1);
  }
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n + p; ++j) x.a[i][j] = src.Entry();
  switch (kind) {
    case Kind::kUniform:
      break;
    case Kind::kGraded:
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) x.a[i][j] *= std::ldexp(ext(1), -4 * j);
      break;
    case Kind::kRankDeficient: {
      const int r = (n + 1) / 2;
      Complex f[maxA][maxA], g[maxA][maxA];
      for (int i = 0; i < maxA; ++i)
        for (int k = 0; k < r; ++k) {
          f[i][k] = src.Entry();
          g[i][k] = src.Entry();
        }
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
          SoftExt sr = 0, si = 0;
          for (int k = 0; k < r; ++k) {  // the plain formula, not the library's operator*
            // In SoftExt, so that the entries are the same where long double is not the x87's.
            const SoftExt a1 = f[i][k].real(), b1 = f[i][k].imag();
            const SoftExt c1 = g[j][k].real(), d1 = g[j][k].imag();
            sr += a1 * c1 + b1 * d1;
            si += b1 * c1 - a1 * d1;
          }
          x.a[i][j] = Complex(static_cast<long double>(sr), static_cast<long double>(si));
        }
      break;
    }
    case Kind::kZero:
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) x.a[i][j] = 0;
      break;
    case Kind::kZeroPivot:
      x.a[0][0] = 0;
      break;
    case Kind::kTinyColumn:
      for (int i = 0; i < m; ++i) x.a[i][0] *= std::ldexp(ext(1), -57);
      break;
    case Kind::kTies:
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) x.a[i][j] = i != j ? 0 : i % 3 == 2 ? 2 : 1;
      break;
    case Kind::kNan:
      x.a[m - 1][n + p - 1].imag(std::numeric_limits<ext>::quiet_NaN());
      break;
  }
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n + p; ++j)
      x.a[i][j] = {std::ldexp(x.a[i][j].real(), scale), std::ldexp(x.a[i][j].imag(), scale)};
}

void Add(std::vector<Case>& table, Kind kind, int scale, int m, int n, int p, int nu, int nv) {
  Source src(0xb175u + static_cast<std::uint64_t>(table.size()));
  table.push_back({Name(kind), scale, m, n, p, nu, nv, {}});
  Build(kind, scale, src, m, n, p, table.back().in);
}

// Bidiagonals that reach the rare paths: the first two converge on a negative value (sign
// correction of V), the last two make rotations whose single-precision sum of squares is
// subnormal. Two extra columns ride along.
void AddBidiagonals(std::vector<Case>& table) {
  // clang-format off
  const struct { int n; float d[4], e[3]; } bidiagonals[] = {
      {4, {0x1.afe72p-26f, 0x1.6bd41cp-18f, 0x1.2c0f56p-5f, 0x1.dde148p-22f},
          {0x1.2a9e8p-8f, 0x1.d76734p-8f, 0x1.d07044p-26f}},
      {4, {0x1.37f1f8p-23f, 0x1.24836p-23f, 0x1.47fec8p-4f, 0x1.2b3894p-20f},
          {0x1.71c5c4p-6f, 0x1.39f9cep-8f, 0x1.14263ep-25f}},
      {3, {0x1p-20f, 0x1.08dd34p-40f, 0x1.c7e972p-50f}, {0x1.2b8916p-39f, 0x1.8ee006p-38f}},
      {3, {0x1p-20f, 0x1.390848p-39f, 0x1.88e478p-60f}, {0x1.a898c2p-32f, 0x1.7a3fbcp-21f}},
  };
  // clang-format on
  for (const auto& b : bidiagonals) {
    const int n = b.n, m = n + 1, p = 2;
    Add(table, Kind::kZero, 0, m, n, p, m, n);
    Case& c = table.back();
    c.name = "bidiagonal";
    for (int k = 0; k < n; ++k) {
      c.in.a[k][k] = b.d[k];
      if (k + 1 < n) c.in.a[k][k + 1] = b.e[k];
    }
  }
}

// An extended value as sign and exponent, then the 64-bit significand, whatever long double is.
// The x87 format holds them in its first 10 bytes (the rest is padding, never read), printed
// raw; a binary128 long double holds each extended value exactly and SoftExt takes it apart.
void PutExt(std::string& out, ext x) {
  char word[24];
#if LDBL_MANT_DIG == 64
  const csvd_check::ExtBits b = csvd_check::BitsOf(x);
  std::snprintf(word, sizeof word, " %04x%016" PRIx64, b.top, b.mantissa);
#else
  const SoftExt e(x);
  std::snprintf(word, sizeof word, " %04x%016" PRIx64, e.se, e.m);
#endif
  out += word;
}
void PutComplex(std::string& out, const Complex& z) {
  PutExt(out, z.real());
  PutExt(out, z.imag());
}
void PutFloat(std::string& out, float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, 4);
  char word[16];
  std::snprintf(word, sizeof word, " %08" PRIx32, bits);
  out += word;
}

}  // namespace

std::string Text(int index, const Case& c, bool ok, const Arrays& x) {
  char line[160];
  std::snprintf(line, sizeof line, "case %d %s 2^%d m=%d n=%d p=%d nu=%d nv=%d -> %d\ns", index,
                c.name, c.scale, c.m, c.n, c.p, c.nu, c.nv, ok ? 1 : 0);
  std::string out = line;
  for (int k = 0; k < c.n; ++k) PutFloat(out, x.s[k]);
  out += '\n';
  for (int i = 0; i < c.m && c.nu > 0; ++i) {
    out += "u" + std::to_string(i);
    for (int j = 0; j < c.nu; ++j) PutComplex(out, x.u[i][j]);
    out += '\n';
  }
  for (int i = 0; i < c.n && c.nv > 0; ++i) {
    out += "v" + std::to_string(i);
    for (int j = 0; j < c.nv; ++j) PutComplex(out, x.v[i][j]);
    out += '\n';
  }
  for (int i = 0; i < c.m; ++i) {  // the reflection vectors, then the extra columns
    out += "a" + std::to_string(i);
    for (int j = 0; j < c.n + c.p; ++j) PutComplex(out, x.a[i][j]);
    out += '\n';
  }
  return out;
}

std::vector<Case> Cases() {
  std::vector<Case> table;
  for (int m = 1; m <= maxA; ++m)
    for (int n = 1; n <= m; ++n) {
      const int pmax = maxA - n;
      // Every option on a uniform matrix.
      const int nus[] = {0, n, m}, ps[] = {0, pmax};
      for (int iu = 0; iu < (n < m ? 3 : 2); ++iu)
        for (int nv : {0, n})
          for (int ip = 0; ip < (pmax > 0 ? 2 : 1); ++ip)
            Add(table, Kind::kUniform, 0, m, n, ps[ip], nus[iu], nv);
      // Magnitudes on both sides of the scaling edges 2^-20 and 2^20, and special matrices.
      const struct {
        Kind kind;
        int scale;
      } specials[] = {
          {Kind::kUniform, -80},
          {Kind::kUniform, -53},
          {Kind::kUniform, -21},
          {Kind::kUniform, 20},
          {Kind::kUniform, 66},
          {Kind::kGraded, 0},
          {Kind::kRankDeficient, -33},
          {Kind::kRankDeficient, -20},
          {Kind::kRankDeficient, 0},
          {Kind::kRankDeficient, 53},
          {Kind::kZero, 0},
          {Kind::kZeroPivot, 0},
          {Kind::kTinyColumn, 0},
          {Kind::kTies, 0},
          {Kind::kNan, 0},
      };
      for (const auto& sp : specials) Add(table, sp.kind, sp.scale, m, n, pmax, m, n);
    }
  AddBidiagonals(table);
  return table;
}

}  // namespace bitdump
