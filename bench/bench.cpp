// The benchmark's shared inputs and names (bench.h), for every benchmark program that uses them.
#include "bench.h"

#include <cstddef>

#include "accuracy.h"  // Rng

namespace bench {

std::vector<std::vector<std::complex<double>>> Pool(int m, int n) {
  accuracy::Rng rng(0x5eed0000u + static_cast<unsigned>(m * 16 + n));
  std::vector<std::vector<std::complex<double>>> pool(
      kPool, std::vector<std::complex<double>>(static_cast<std::size_t>(m * n)));
  for (auto& a : pool)
    for (auto& x : a) {
      const double re = rng.Uniform();
      x = std::complex<double>(re, rng.Uniform());
    }
  return pool;
}

std::string Name(const char* solver, bool vectors, int m, int n) {
  return std::string(solver) + (vectors ? "/vectors/" : "/values/") + std::to_string(m) + "x" +
         std::to_string(n);
}

}  // namespace bench
