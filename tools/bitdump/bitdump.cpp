// csvd_bitdump: prints the raw bits of everything CSVD returns (the result, s, U, V, all of a)
// over a fixed table of inputs (cases.h), then those of csvd::svd<float> and csvd::svd<double>
// over a table of their own, over tall and wide matrices, and those of the real forms on the real
// parts of both tables (interface.h). Two builds of the routine that print the same text computed
// the same bits; .ci/bits.sh compares builds from different compilers and levels. Where long
// double cannot hold the extended values there is no CSVD, and the dump is the later sections
// alone, to be compared with those sections of another build's dump.
#include <cstdio>

#include "svd/csvd.h"
#include "tools/bitdump/interface.h"
#if CSVD_LONG_DOUBLE_EXTENDED
#include "tools/bitdump/cases.h"
#endif

int main() {
#if CSVD_LONG_DOUBLE_EXTENDED
  int index = 0;
  for (const bitdump::Case& c : bitdump::Cases()) {
    bitdump::Arrays x = c.in;
    const bool ok = CSVD(x.a, c.m, c.n, c.p, c.nu, c.nv, x.s, x.u, x.v);
    std::fputs(bitdump::Text(index++, c, ok, x).c_str(), stdout);
  }
#endif
  std::fputs(bitdump::InterfaceText().c_str(), stdout);
  std::fputs(bitdump::TallText().c_str(), stdout);
  std::fputs(bitdump::RealText().c_str(), stdout);
  return 0;
}
