// csvd_bitdump: prints the raw bits of everything CSVD returns (the result, s, U, V, all of a)
// over a fixed table of inputs (cases.h). Two builds of the routine that print the same text
// computed the same bits; .ci/bits.sh compares builds from different compilers and levels.
#include <cstdio>

#include "tools/bitdump/cases.h"

int main() {
  int index = 0;
  for (const bitdump::Case& c : bitdump::Cases()) {
    bitdump::Arrays x = c.in;
    const bool ok = CSVD(x.a, c.m, c.n, c.p, c.nu, c.nv, x.s, x.u, x.v);
    std::fputs(bitdump::Text(index++, c, ok, x).c_str(), stdout);
  }
  return 0;
}
