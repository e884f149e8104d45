// SoftExt beside the x87 unit: the time of one operation, over arrays of seeded operands near 1
// (where the routine's values lie), and of the complex multiply-accumulate of its inner loops.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "svd/soft_ext.h"

namespace {

constexpr int kN = 512;

std::uint64_t Next(std::uint64_t& s) {  // splitmix64
  std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Full 64-bit significands, exponents within 2^+-8, both signs.
std::vector<SoftExt> Operands(std::uint64_t seed) {
  std::vector<SoftExt> v(kN);
  for (SoftExt& x : v) {
    const std::uint64_t r = Next(seed);
    x = SoftExt::FromBits(r & 1, 16383 + int(r >> 1 & 15) - 8, Next(seed) | (1ULL << 63));
  }
  return v;
}

template <class T>
std::vector<T> As(const std::vector<SoftExt>& v) {
  std::vector<T> out;
  for (const SoftExt& x : v) out.push_back(static_cast<T>(x));
  return out;
}
template <>
std::vector<SoftExt> As<SoftExt>(const std::vector<SoftExt>& v) {
  return v;
}

long double Root(long double x) { return std::sqrt(x); }
SoftExt Root(SoftExt x) { return sqrt(x); }

template <class T, class F>
void Binary(benchmark::State& state, F f) {
  const std::vector<T> a = As<T>(Operands(1)), b = As<T>(Operands(2));
  std::vector<T> c(kN);
  for (auto _ : state) {
    for (int i = 0; i < kN; ++i) c[i] = f(a[i], b[i]);
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

template <class T>
void Add(benchmark::State& s) {
  Binary<T>(s, [](T x, T y) { return x + y; });
}
template <class T>
void Mul(benchmark::State& s) {
  Binary<T>(s, [](T x, T y) { return x * y; });
}
template <class T>
void Div(benchmark::State& s) {
  Binary<T>(s, [](T x, T y) { return x / y; });
}
template <class T>
void Sqrt(benchmark::State& s) {
  Binary<T>(s, [](T x, T) { return Root(x < 0 ? -x : x); });
}

template <class T>
void ToFloat(benchmark::State& state) {
  const std::vector<T> a = As<T>(Operands(1));
  std::vector<float> c(kN);
  for (auto _ : state) {
    for (int i = 0; i < kN; ++i) c[i] = static_cast<float>(a[i]);
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

template <class T>
void FromFloat(benchmark::State& state) {
  const std::vector<float> a = As<float>(Operands(1));
  std::vector<T> c(kN);
  for (auto _ : state) {
    for (int i = 0; i < kN; ++i) c[i] = T(a[i]);
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

// a b + c d, each product rounded and then the sum: the parts of the routine's complex products.
// On SoftExt the fused form, SoftExt::SumOfProducts, which gives the same bits.
long double ProductSum(long double a, long double b, long double c, long double d) {
  return a * b + c * d;
}
SoftExt ProductSum(SoftExt a, SoftExt b, SoftExt c, SoftExt d) {
  return SoftExt::SumOfProducts(a, b, c, d, false);
}
template <class T>
void SumOfProducts(benchmark::State& state) {
  const std::vector<T> a = As<T>(Operands(1)), b = As<T>(Operands(2)), c = As<T>(Operands(3)),
                       d = As<T>(Operands(4));
  std::vector<T> out(kN);
  for (auto _ : state) {
    for (int i = 0; i < kN; ++i) out[i] = ProductSum(a[i], b[i], c[i], d[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

// q += conj(p_i) * r_i over rows of eight, as the reflections' inner products: four products
// and four sums per element; one item is one element.
template <class T>
void ConjDot(benchmark::State& state) {
  const std::vector<T> a = As<T>(Operands(1)), b = As<T>(Operands(2));
  std::vector<T> out(kN / 8);
  for (auto _ : state) {
    for (int k = 0; k < kN / 8; k += 2) {
      T re = T(0), im = T(0);
      for (int i = 8 * k; i < 8 * k + 16; i += 2) {
        re = re + (a[i] * b[i] + a[i + 1] * b[i + 1]);
        im = im + (a[i] * b[i + 1] - a[i + 1] * b[i]);
      }
      out[k] = re;
      out[k + 1] = im;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kN / 2);
}

#define BOTH(op)                                         \
  BENCHMARK_TEMPLATE(op, long double)->Name(#op "/x87"); \
  BENCHMARK_TEMPLATE(op, SoftExt)->Name(#op "/SoftExt")

BOTH(Add);
BOTH(Mul);
BOTH(Div);
BOTH(Sqrt);
BOTH(ToFloat);
BOTH(FromFloat);
BOTH(SumOfProducts);
BOTH(ConjDot);

}  // namespace

BENCHMARK_MAIN();
