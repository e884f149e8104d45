// The hostile-input tests' and the fuzzer's view of the checking core: the arrays of one call,
// filled with sentinels, under the names these callers use.
#pragma once
#include "tests/core/csvd_check.h"

namespace csvd_check {

struct Frame : Arrays {
  Complex (*a())[maxA] { return A(); }
  Complex (*u())[maxA] { return U(); }
  Complex (*v())[maxA] { return V(); }
  float* s() { return S(); }
  const Complex (*a() const)[maxA] { return A(); }
  const Complex (*u() const)[maxA] { return U(); }
  const Complex (*v() const)[maxA] { return V(); }
  const float* s() const { return S(); }

  bool Call(const Args& g) { return Decompose(g); }
};

}  // namespace csvd_check
