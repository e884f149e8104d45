#include "csvd_testing.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

namespace csvd_test {

std::string Describe(const Call& c) {
  std::ostringstream os;
  os << "m=" << c.m << " n=" << c.n << " p=" << c.p << " nu=" << c.nu << " nv=" << c.nv;
  return os.str();
}

Matrix Uniform(Rng& rng, int m, int cols) {
  Matrix x;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < cols; ++j) x.e[i][j] = rng.Entry();
  return x;
}

namespace {

Complex Dot(const Matrix& x, int i, int j, int rows) {  // column i of x, conjugated, times column j
  Complex d = 0;
  for (int r = 0; r < rows; ++r) d += std::conj(x.e[r][i]) * x.e[r][j];
  return d;
}

// k-by-k unitary: Gram-Schmidt, run twice, on uniform columns; exact to about 2^-60.
Matrix RandomUnitary(Rng& rng, int k) {
  Matrix q = Uniform(rng, k, k);
  for (int j = 0; j < k; ++j) {
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < j; ++i) {
        const Complex d = Dot(q, i, j, k);
        for (int r = 0; r < k; ++r) q.e[r][j] -= d * q.e[r][i];
      }
    const ext len = std::sqrt(Dot(q, j, j, k).real());
    for (int r = 0; r < k; ++r) q.e[r][j] /= len;
  }
  return q;
}

}  // namespace

Matrix WithSingularValues(Rng& rng, int m, int n, const ext* sigma) {
  const Matrix x = RandomUnitary(rng, m), y = RandomUnitary(rng, n);
  Matrix a;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) a.e[i][j] += x.e[i][k] * sigma[k] * std::conj(y.e[j][k]);
  return a;
}

Matrix HarnessMatrix() {
  // clang-format off
  static const float parts[5][5][2] = {
      {{ 0.4499f, -0.1267f}, {-0.2361f,  0.0775f}, { 0.5008f, -0.7799f}, {-0.7702f, -0.3143f}, {-0.5084f,  0.5621f}},
      {{-0.8432f, -0.3443f}, { 0.0186f, -0.6332f}, { 0.3505f,  0.0166f}, {-0.8892f,  0.2657f}, {-0.5066f,  0.6005f}},
      {{ 0.5896f,  0.2601f}, { 0.8928f,  0.0103f}, { 0.4350f, -0.2666f}, {-0.7799f, -0.5512f}, {-0.1022f, -0.4500f}},
      {{ 0.3911f,  0.3234f}, {-0.5605f,  0.7638f}, {-0.2009f,  0.2707f}, { 0.0314f, -0.4336f}, {-0.1046f,  0.3267f}},
      {{-0.1395f, -0.1561f}, { 0.3064f,  0.0263f}, {-0.0975f,  0.9019f}, { 0.2491f,  0.5787f}, { 0.4106f, -0.8102f}}};
  // clang-format on
  Matrix a;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) a.e[i][j] = Complex(parts[i][j][0], parts[i][j][1]);
  return a;
}

const char* Name(Kind k) {
  switch (k) {
    case Kind::kUniform:
      return "uniform";
    case Kind::kGraded:
      return "graded";
    case Kind::kRepeated:
      return "repeated";
    case Kind::kRankDeficient:
      return "rank-deficient";
  }
  return "?";
}

bool KnownSigma(Kind k, int n, ext* sigma) {
  for (int i = 0; i < n; ++i) {
    switch (k) {
      case Kind::kUniform:
        return false;
      case Kind::kGraded:  // 1 down to 2^-21
        sigma[i] = std::ldexp(ext(1), -3 * i);
        break;
      case Kind::kRepeated:  // two values, each repeated
        sigma[i] = i < (n + 1) / 2 ? 1 : 0.5L;
        break;
      case Kind::kRankDeficient:
        sigma[i] = i < (n + 1) / 2 ? std::ldexp(ext(1), -i) : 0;
        break;
    }
  }
  return k != Kind::kUniform;
}

Matrix Build(Kind k, Rng& rng, int m, int n) {
  ext sigma[maxA];
  if (!KnownSigma(k, n, sigma)) return Uniform(rng, m, n);
  return WithSingularValues(rng, m, n, sigma);
}

Complex Sentinel(int array, int cell) {
  return Complex(-0x1.5a5ap+61L - cell - 256 * array, 0x1p-64L * (cell + 3 + 256 * array));
}
float SentinelS(int cell) { return -0x1.abcp+20f - static_cast<float>(cell); }

void Guarded::Fill(const Matrix& input, const Call& c, bool finite_inside) {
  const Complex nan(std::numeric_limits<ext>::quiet_NaN(), std::numeric_limits<ext>::quiet_NaN());
  for (int row = 0; row < maxA + 2; ++row)
    for (int j = 0; j < maxA; ++j) {
      const int i = row - 1, cell = row * maxA + j;
      const bool rows_m = i >= 0 && i < c.m;
      a[row][j] = rows_m && j < c.n + c.p ? input.e[i][j] : Sentinel(0, cell);
      u[row][j] = rows_m && j < c.nu && !finite_inside ? nan : Sentinel(1, cell);
      v[row][j] = i >= 0 && i < c.n && j < c.nv && !finite_inside ? nan : Sentinel(2, cell);
    }
  for (int k = 0; k < maxA + 2; ++k)
    s[k] = k >= 1 && k <= c.n && !finite_inside ? std::numeric_limits<float>::quiet_NaN()
                                                : SentinelS(k);
}

bool Guarded::Run(const Matrix& input, const Call& c, bool finite_inside) {
  Fill(input, c, finite_inside);
  return CSVD(A(), c.m, c.n, c.p, c.nu, c.nv, S(), U(), V());
}

::testing::AssertionResult Untouched(const Guarded& g, const Call& c) {
  const char* names[] = {"a", "u", "v"};
  const Complex(*arrays[])[maxA] = {g.a, g.u, g.v};
  const int rows[] = {c.m, c.m, c.n}, cols[] = {c.n + c.p, c.nu, c.nv};
  for (int x = 0; x < 3; ++x)
    for (int row = 0; row < maxA + 2; ++row)
      for (int j = 0; j < maxA; ++j) {
        const int i = row - 1;
        if (i >= 0 && i < rows[x] && j < cols[x]) continue;  // the call may write here
        const Complex want = Sentinel(x, row * maxA + j);
        if (!SameBits(arrays[x][row][j], want))
          return ::testing::AssertionFailure()
                 << names[x] << "[" << i << "][" << j
                 << "] written outside its region: " << Hex(arrays[x][row][j]) << ", was "
                 << Hex(want);
      }
  for (int k = 0; k < maxA + 2; ++k)
    if ((k < 1 || k > c.n) && !SameBits(g.s[k], SentinelS(k)))
      return ::testing::AssertionFailure()
             << "s[" << k - 1 << "] written outside s[0.." << c.n - 1 << "]: " << Hex(g.s[k]);
  return ::testing::AssertionSuccess();
}

bool SameBits(ext x, ext y) {
  return (x == y && std::signbit(x) == std::signbit(y)) || (std::isnan(x) && std::isnan(y));
}
bool SameBits(float x, float y) {
  return (x == y && std::signbit(x) == std::signbit(y)) || (std::isnan(x) && std::isnan(y));
}
bool SameBits(const Complex& x, const Complex& y) {
  return SameBits(x.real(), y.real()) && SameBits(x.imag(), y.imag());
}

std::string Hex(ext x) {  // sign and exponent, then the 64-bit mantissa: the 10 bytes that count
  unsigned char bytes[sizeof(ext)];
  std::memcpy(bytes, &x, sizeof x);
  std::uint64_t mantissa;
  std::uint16_t top;
  std::memcpy(&mantissa, bytes, 8);
  std::memcpy(&top, bytes + 8, 2);
  char text[40];
  std::snprintf(text, sizeof text, "%04x:%016" PRIx64 " (%Lg)", top, mantissa, x);
  return text;
}
std::string Hex(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, 4);
  char text[40];
  std::snprintf(text, sizeof text, "%08" PRIx32 " (%g)", bits, static_cast<double>(x));
  return text;
}
std::string Hex(const Complex& x) { return Hex(x.real()) + " " + Hex(x.imag()); }

ext Norm1(const Complex x[][maxA], int rows, int col0, int cols) {
  ext most = 0;
  for (int j = col0; j < col0 + cols; ++j) {
    ext sum = 0;
    for (int i = 0; i < rows; ++i) sum += std::abs(x[i][j]);
    if (!(sum <= most)) most = sum;  // unlike std::max, keeps a NaN
  }
  return most;
}

namespace {

// |r|_1 / (scale rows ulp), or 0 / infinity when the scale is zero.
double Ratio(ext r, ext scale, int rows) {
  if (scale == 0) return r == 0 ? 0 : std::numeric_limits<double>::infinity();
  return static_cast<double>(r / (scale * rows * ext(kUlp)));
}

}  // namespace

double ResidualRatio(const Matrix& a0, int m, int n, const float* s, const Complex u[][maxA],
                     const Complex v[][maxA]) {
  Matrix r;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) {
      r.e[i][j] = a0.e[i][j];
      for (int k = 0; k < n; ++k) r.e[i][j] -= u[i][k] * ext(s[k]) * std::conj(v[j][k]);
    }
  return Ratio(Norm1(r.e, m, 0, n), Norm1(a0.e, m, 0, n), std::max(m, n));
}

double UnitaryRatio(const Complex x[][maxA], int rows, int cols) {
  Matrix d;
  for (int i = 0; i < cols; ++i)
    for (int j = 0; j < cols; ++j) {
      Complex g = i == j ? 1 : 0;
      for (int r = 0; r < rows; ++r) g -= std::conj(x[r][i]) * x[r][j];
      d.e[i][j] = g;
    }
  return Ratio(Norm1(d.e, cols, 0, cols), 1, rows);
}

double ExtraRatio(const Matrix& a0, const Complex out[][maxA], int m, int n, int p,
                  const Complex u[][maxA]) {
  Matrix d;
  for (int i = 0; i < m; ++i)
    for (int j = n; j < n + p; ++j) {
      d.e[i][j] = out[i][j];
      for (int r = 0; r < m; ++r) d.e[i][j] -= std::conj(u[r][i]) * a0.e[r][j];
    }
  return Ratio(Norm1(d.e, m, n, p), Norm1(a0.e, m, n, p), m);
}

double ComplementRatio(const Matrix& a0, int m, int n, const Complex u[][maxA]) {
  Matrix d;
  for (int k = n; k < m; ++k)
    for (int j = 0; j < n; ++j)
      for (int r = 0; r < m; ++r) d.e[k - n][j] += std::conj(u[r][k]) * a0.e[r][j];
  return Ratio(Norm1(d.e, m - n, 0, n), Norm1(a0.e, m, 0, n), m);
}

double ValuesRatio(const float* s, const ext* sigma, int m, int n) {
  ext worst = 0;
  for (int k = 0; k < n; ++k)
    if (const ext d = std::abs(ext(s[k]) - sigma[k]); !(d <= worst)) worst = d;  // keeps a NaN
  return Ratio(worst, std::max(ext(s[0]), sigma[0]), std::max(m, n));
}

::testing::AssertionResult Ordered(const float* s, int n) {
  for (int k = 0; k < n; ++k)
    if (!(s[k] >= 0) || (k > 0 && !(s[k] <= s[k - 1])))
      return ::testing::AssertionFailure()
             << "s[" << k << "] = " << Hex(s[k]) << " breaks non-negative, non-increasing order";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Decomposes(const Matrix& a0, const Guarded& g, const Call& c) {
  const int m = c.m, n = c.n;
  if (auto ordered = Ordered(g.S(), n); !ordered) return ordered;
  struct {
    const char* name;
    double ratio;
  } ratios[] = {
      {"residual", ResidualRatio(a0, m, n, g.S(), g.U(), g.V())},
      {"U unitary", UnitaryRatio(g.U(), m, m)},
      {"V unitary", UnitaryRatio(g.V(), n, n)},
      {"completion", m > n ? ComplementRatio(a0, m, n, g.U()) : 0},
      {"extra columns", c.p > 0 ? ExtraRatio(a0, g.A(), m, n, c.p, g.U()) : 0},
  };
  std::ostringstream all;
  bool ok = true;
  for (const auto& r : ratios) {
    all << " " << r.name << " " << r.ratio;
    ok = ok && r.ratio < kThresh;  // NaN fails too
  }
  if (ok) return ::testing::AssertionSuccess() << all.str();
  return ::testing::AssertionFailure() << "ratio at or above " << kThresh << ":" << all.str();
}

}  // namespace csvd_test
