// csvd_rawcall: calls the library's CSVD on inputs given as raw bits and prints the raw bits of
// what it returns, so that another build of the routine (the Python module's) can be compared
// with the library bit for bit.
//
// Standard input: cases until the end, each the line "m n p nu nv" followed by the 2 m (n + p)
// parts of A and E, row by row, real part first. Standard output: one line per case, the result
// (1 or 0), then s[0..n-1], U (m by nu), V (n by nv) and the extra columns U^H E (m by p), row by
// row. A long double is written as 20 hex digits (sign and exponent, then the 64-bit mantissa),
// a float as 8.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "svd/csvd.h"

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

}  // namespace

int main() {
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
