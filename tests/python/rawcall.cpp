// csvd_rawcall: calls the library's CSVD on inputs given as raw bits and prints the raw bits of
// what it returns, so that another build of the routine (the Python module's) can be compared
// with the library bit for bit.
//
// Standard input: cases until the end, each the line "m n p nu nv" followed by the 2 m (n + p)
// parts of A and E, row by row, real part first. Standard output: one line per case, the result
// (1 or 0), then s[0..n-1], U (m by nu), V (n by nv) and the extra columns U^H E (m by p), row by
// row. A long double is written as 20 hex digits (sign and exponent, then the 64-bit mantissa),
// a float as 8.
//
// csvd_rawcall svd: the same for csvd::svd<long double> (row-major, any m and n it takes), each
// case the line "m n p jobu jobvt" (jobs 0 None, 1 Thin, 2 Full) followed by the parts of A and E
// as above; each output line the Status as a number, then s[0..k-1] (k = min(m, n)) as long
// doubles, U (m by its columns), V^H (its rows by n) and U^H E (m by p), row by row.
#include <algorithm>
#include <cinttypes>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "svd/csvd.h"
#include "svd/csvd.hpp"

namespace {

using ext = long double;

// The value of a long double lives in its first 10 bytes (the mantissa, then sign and
// exponent), written most significant byte first; the padding reads as zero.
bool GetExt(ext& x) {
  unsigned char bytes[sizeof(ext)] = {};
  for (int b = 9; b >= 0; --b)
    if (std::scanf("%2hhx", &bytes[b]) != 1) return false;
  std::memcpy(&x, bytes, sizeof x);
  return true;
}
void PutExt(const ext& x) {
  unsigned char bytes[sizeof(ext)];
  std::memcpy(bytes, &x, sizeof x);
  std::printf(" ");
  for (int b = 9; b >= 0; --b) std::printf("%02x", bytes[b]);
}
void PutComplex(const Complex& z) {
  PutExt(reinterpret_cast<const ext(&)[2]>(z)[0]);
  PutExt(reinterpret_cast<const ext(&)[2]>(z)[1]);
}

// The columns (rows) of a factor that a job asks for, as csvd::svd forms them.
int Lines(int job, int k, int all) { return job == 0 ? 0 : job == 1 ? k : all; }

int SvdCases() {
  int m, n, p, jobu, jobvt;
  while (std::scanf(" %d %d %d %d %d", &m, &n, &p, &jobu, &jobvt) == 5) {
    const int k = std::min(m, n);
    if (m < 1 || n < 1 || p < 0 || jobu < 0 || jobu > 2 || jobvt < 0 || jobvt > 2) {
      std::fprintf(stderr, "csvd_rawcall: a case outside the limits: %d %d %d %d %d\n", m, n, p,
                   jobu, jobvt);
      return 2;
    }
    const int cu = Lines(jobu, k, m), rv = Lines(jobvt, k, n);
    using Z = std::complex<ext>;
    const std::size_t rows = std::size_t(m), cols = std::size_t(n), extra = std::size_t(p);
    std::vector<Z> a(rows * cols), e(rows * extra), uhe(e.size());
    std::vector<Z> u(rows * std::size_t(cu)), vh(std::size_t(rv) * cols);
    std::vector<ext> s(static_cast<std::size_t>(k));
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j < cols + extra; ++j) {
        ext re, im;
        if (!GetExt(re) || !GetExt(im)) {
          std::fprintf(stderr, "csvd_rawcall: the input ends inside a case\n");
          return 2;
        }
        (j < cols ? a[i * cols + j] : e[i * extra + j - cols]) = Z(re, im);
      }
    const csvd::Status status =
        csvd::svd<ext>(csvd::Layout::RowMajor, csvd::Job(jobu), csvd::Job(jobvt), m, n, a.data(), n,
                       s.data(), u.data(), std::max(cu, 1), vh.data(), n, p, e.data(),
                       std::max(p, 1), uhe.data(), std::max(p, 1));
    std::printf("%d", static_cast<int>(status));
    for (const ext& x : s) PutExt(x);
    for (const std::vector<Z>* x : {&u, &vh, &uhe})
      for (const Z& z : *x) PutComplex(z);
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "svd") == 0) return SvdCases();
  int m, n, p, nu, nv;
  while (std::scanf(" %d %d %d %d %d", &m, &n, &p, &nu, &nv) == 5) {
    if (!(1 <= n && n <= m && m <= maxA && 0 <= p && p <= maxA - n && 0 <= nu && nu <= m &&
          0 <= nv && nv <= n)) {
      std::fprintf(stderr, "csvd_rawcall: a case outside the limits: %d %d %d %d %d\n", m, n, p, nu,
                   nv);
      return 2;
    }
    Complex a[maxA][maxA], u[maxA][maxA], v[maxA][maxA];
    float s[maxA];
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n + p; ++j) {
        ext(&parts)[2] = reinterpret_cast<ext(&)[2]>(a[i][j]);
        if (!GetExt(parts[0]) || !GetExt(parts[1])) {
          std::fprintf(stderr, "csvd_rawcall: the input ends inside a case\n");
          return 2;
        }
      }
    const bool ok = CSVD(a, m, n, p, nu, nv, s, u, v);
    std::printf("%d", ok ? 1 : 0);
    for (int k = 0; k < n; ++k) {
      std::uint32_t bits;
      std::memcpy(&bits, &s[k], 4);
      std::printf(" %08" PRIx32, bits);
    }
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < nu; ++j) PutComplex(u[i][j]);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < nv; ++j) PutComplex(v[i][j]);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < p; ++j) PutComplex(a[i][n + j]);
    std::printf("\n");
  }
  return 0;
}
