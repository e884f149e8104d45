// Eigen's JacobiSVD on fixed-size matrices, Matrix<std::complex<T>, M, N>, one instantiation per
// shape; each scalar type has its own translation unit so the two compile in parallel.
#pragma once
#include <benchmark/benchmark.h>

#include <Eigen/SVD>
#include <utility>

#include "bench.h"

namespace bench {

template <typename T, int M, int N>
void Jacobi(benchmark::State& state, bool vectors) {
  using Mat = Eigen::Matrix<std::complex<T>, M, N>;
  std::vector<Mat, Eigen::aligned_allocator<Mat>> pool;
  for (const auto& src : Pool(M, N)) {
    Mat a;
    for (int i = 0; i < M; ++i)
      for (int j = 0; j < N; ++j) {
        const std::complex<double> x = src[static_cast<std::size_t>(i + j * M)];
        a(i, j) = std::complex<T>(static_cast<T>(x.real()), static_cast<T>(x.imag()));
      }
    pool.push_back(a);
  }
  const unsigned options = vectors ? Eigen::ComputeFullU | Eigen::ComputeFullV : 0;
  int k = 0;
  for (auto _ : state) {
    Mat a = pool[static_cast<std::size_t>(k)];  // the fresh copy
    k = (k + 1) % kPool;
    benchmark::DoNotOptimize(a.data());
    Eigen::JacobiSVD<Mat> svd(a, options);
    benchmark::DoNotOptimize(svd.singularValues().data());
    benchmark::ClobberMemory();
  }
}

template <typename T, std::size_t... I>
void RegisterJacobi(const char* solver, std::index_sequence<I...>) {
  for (const bool vectors : {true, false})
    (benchmark::RegisterBenchmark(
         Name(solver, vectors, kShapes[I][0], kShapes[I][1]).c_str(),
         [vectors](benchmark::State& s) { Jacobi<T, kShapes[I][0], kShapes[I][1]>(s, vectors); }),
     ...);
}

}  // namespace bench
