// CSVD called again and again on seeded matrices, for timing whole processes (/usr/bin/time, or
// two builds taking turns): csvd_calls N CALLS VECTORS decomposes CALLS N-by-N matrices, drawn
// from a pool of 16 with parts uniform in [0, 1), with U and V when VECTORS is 1, and prints a
// sum of the largest singular values so that no call can be left out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "svd/csvd.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: csvd_calls N CALLS VECTORS (N 1..%d, VECTORS 0 or 1)\n", maxA);
    return 2;
  }
  const int n = std::atoi(argv[1]), calls = std::atoi(argv[2]);
  const bool vectors = std::atoi(argv[3]) != 0;
  if (n < 1 || n > maxA || calls < 0) {
    std::fprintf(stderr, "N must be 1..%d and CALLS not negative\n", maxA);
    return 2;
  }
  std::uint64_t state = 12345;
  const auto uniform = [&state] {  // a linear congruential generator, the top 53 bits
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return double(state >> 11) * 0x1p-53;
  };
  static Complex pool[16][maxA][maxA];
  for (auto& a : pool)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double re = uniform();
        a[i][j] = Complex(re, uniform());
      }
  static Complex a[maxA][maxA], u[maxA][maxA], v[maxA][maxA];
  float s[maxA];
  double sum = 0;
  for (int c = 0; c < calls; ++c) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) a[i][j] = pool[c & 15][i][j];
    if (!CSVD(a, n, n, 0, vectors ? n : 0, vectors ? n : 0, s, u, v)) return 1;
    sum += s[0];
  }
  std::printf("%.6g\n", sum);
  return 0;
}
