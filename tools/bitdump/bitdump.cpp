// csvd_bitdump: prints the raw bits of everything CSVD returns (the result, s, U, V, all of a)
// over a fixed table of inputs (cases.h). Two builds of the routine that print the same text
// computed the same bits; .ci/bits.sh compares builds from different compilers and levels.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tools/bitdump/cases.h"

namespace {

using ext = long double;
using bitdump::Arrays;

// A long double's value lives in 10 bytes: the 64-bit mantissa, then sign and exponent. The
// other bytes are padding and are never read.
void PutExt(ext x) {
  unsigned char bytes[sizeof(ext)];
  std::memcpy(bytes, &x, sizeof x);
  std::uint64_t mantissa;
  std::uint16_t top;
  std::memcpy(&mantissa, bytes, 8);
  std::memcpy(&top, bytes + 8, 2);
  std::printf(" %04x%016" PRIx64, top, mantissa);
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

}  // namespace

int main() {
  for (const bitdump::Case& c : bitdump::Cases()) {
    Arrays x = c.in;
    const bool ok = CSVD(x.a, c.m, c.n, c.p, c.nu, c.nv, x.s, x.u, x.v);
    Print(c.name, c.scale, c.m, c.n, c.p, c.nu, c.nv, ok, x);
  }
  return 0;
}
