// csvd_bitdump: prints the raw bits of everything CSVD returns (the result, s, U, V, all of a)
// over a fixed table of inputs: every shape 1 <= n <= m <= 8 with every option, plus scaled,
// rank-deficient and special matrices. Two builds of the routine that print the same text
// computed the same bits; .ci/bits.sh compares builds from different compilers and levels.
//
// The inputs are made from generator bits, power-of-two scalings and (rank-deficient ones)
// plainly written products in the software extended type, so that they are the same in every
// build and on every platform; what differs between two dumps comes from the routine.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "svd/csvd.h"
#include "svd/soft_ext.h"
#include "tests/core/csvd_check.h"

namespace {

using ext = long double;

// An extended value as sign and exponent, then the 64-bit significand, whatever long double is.
// The x87 format holds them in its first 10 bytes (the rest is padding, never read), printed
// raw; a binary128 long double holds each extended value exactly and SoftExt takes it apart.
void PutExt(ext x) {
#if LDBL_MANT_DIG == 64
  const csvd_check::ExtBits b = csvd_check::BitsOf(x);
  std::printf(" %04x%016" PRIx64, b.top, b.mantissa);
#else
  const SoftExt e(x);
  std::printf(" %04x%016" PRIx64, e.se, e.m);
#endif
}
void PutComplex(const Complex& z) {
  PutExt(z.real());
  PutExt(z.imag());
}
void PutFloat(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, 4);
  std::printf(" %08" PRIx32, bits);
}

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

struct Arrays {
  Complex a[maxA][maxA], u[maxA][maxA], v[maxA][maxA];
  float s[maxA];
};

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

int cases = 0;

void Print(const char* name, int scale, int m, int n, int p, int nu, int nv, bool ok,
           const Arrays& x) {
  std::printf("case %d %s 2^%d m=%d n=%d p=%d nu=%d nv=%d -> %d\ns", cases++, name, scale, m, n, p,
              nu, nv, ok ? 1 : 0);
  for (int k = 0; k < n; ++k) PutFloat(x.s[k]);
  std::printf("\n");
  for (int i = 0; i < m && nu > 0; ++i) {
    std::printf("u%d", i);
    for (int j = 0; j < nu; ++j) PutComplex(x.u[i][j]);
    std::printf("\n");
  }
  for (int i = 0; i < n && nv > 0; ++i) {
    std::printf("v%d", i);
    for (int j = 0; j < nv; ++j) PutComplex(x.v[i][j]);
    std::printf("\n");
  }
  for (int i = 0; i < m; ++i) {  // the reflection vectors, then the extra columns
    std::printf("a%d", i);
    for (int j = 0; j < n + p; ++j) PutComplex(x.a[i][j]);
    std::printf("\n");
  }
}

void Dump(Kind kind, int scale, int m, int n, int p, int nu, int nv) {
  Source src(0xb175u + static_cast<std::uint64_t>(cases));
  Arrays x;
  Build(kind, scale, src, m, n, p, x);
  const bool ok = CSVD(x.a, m, n, p, nu, nv, x.s, x.u, x.v);
  Print(Name(kind), scale, m, n, p, nu, nv, ok, x);
}

// Bidiagonals that reach the rare paths: the first two converge on a negative value (sign
// correction of V), the last two make rotations whose single-precision sum of squares is
// subnormal. Two extra columns ride along.
void DumpBidiagonals() {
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
    Source src(0xb175u + static_cast<std::uint64_t>(cases));
    Arrays x;
    Build(Kind::kZero, 0, src, m, n, p, x);
    for (int k = 0; k < n; ++k) {
      x.a[k][k] = b.d[k];
      if (k + 1 < n) x.a[k][k + 1] = b.e[k];
    }
    const bool ok = CSVD(x.a, m, n, p, m, n, x.s, x.u, x.v);
    Print("bidiagonal", 0, m, n, p, m, n, ok, x);
  }
}

}  // namespace

int main() {
  for (int m = 1; m <= maxA; ++m)
    for (int n = 1; n <= m; ++n) {
      const int pmax = maxA - n;
      // Every option on a uniform matrix.
      const int nus[] = {0, n, m}, ps[] = {0, pmax};
      for (int iu = 0; iu < (n < m ? 3 : 2); ++iu)
        for (int nv : {0, n})
          for (int ip = 0; ip < (pmax > 0 ? 2 : 1); ++ip)
            Dump(Kind::kUniform, 0, m, n, ps[ip], nus[iu], nv);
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
      for (const auto& sp : specials) Dump(sp.kind, sp.scale, m, n, pmax, m, n);
    }
  DumpBidiagonals();
  return 0;
}
