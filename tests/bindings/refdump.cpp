// csvd_refdump [FILE]: the bits of csvd::svd on a table of matrices, for the Octave and Fortran
// bindings to be held to. Each matrix is written with its own bits, then the results of svd for
// every jobu (None, Thin, Full) with and without V^H, all column-major:
//
//   matrix GROUP TYPE FIELD M N      TYPE single|double|extended, FIELD real|complex
//   a COUNT HEX...                   A (real: the values; complex: real, imaginary, ...)
//   call JOBU JOBVT STATUS           each N|S|A (Job None, Thin, Full), STATUS an int
//   s COUNT HEX...                   the min(M, N) singular values
//   u COUNT HEX...                   U, M-by-columns, real and imaginary parts (COUNT 0 without)
//   vh COUNT HEX...                  V^H, rows-by-N, likewise
//   end
//
// A real matrix is decomposed as the complex matrix with imaginary parts +0: the bindings, which
// take the library's real form for real input, are held to the real parts of the complex form's
// results, bit for bit. Matrices of one GROUP share TYPE, FIELD and shape and are to be stacked,
// in order, as the pages of one array.
// HEX is the value's bits, most significant first: 8 digits for single, 16 for double and 20 for
// the x87 extended format (sign and exponent, then the 64-bit mantissa).
#include <cinttypes>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "svd/csvd.hpp"

namespace {

std::string Hex(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  char t[16];
  std::snprintf(t, sizeof t, "%08" PRIx32, b);
  return t;
}
std::string Hex(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  char t[24];
  std::snprintf(t, sizeof t, "%016" PRIx64, b);
  return t;
}
#if CSVD_LONG_DOUBLE_EXTENDED
// The x87 format's 80 bits: on x86-64 the mantissa is at the low address, sign and exponent after.
std::string Hex(long double x) {
  unsigned char bytes[sizeof x];
  std::memcpy(bytes, &x, sizeof x);
  std::uint64_t mantissa;
  std::uint16_t top;
  std::memcpy(&mantissa, bytes, 8);
  std::memcpy(&top, bytes + 8, 2);
  char t[32];
  std::snprintf(t, sizeof t, "%04x%016" PRIx64, static_cast<unsigned>(top), mantissa);
  return t;
}
#endif

template <class T>
void Line(const char* tag, const std::vector<T>& x) {
  std::printf("%s %zu", tag, x.size());
  for (const T& v : x) std::printf(" %s", Hex(v).c_str());
  std::printf("\n");
}
template <class T>
std::vector<T> Parts(const std::vector<std::complex<T>>& x) {
  std::vector<T> out;
  for (const std::complex<T>& v : x) {
    out.push_back(v.real());
    out.push_back(v.imag());
  }
  return out;
}

template <class T>
const char* TypeName();
template <>
const char* TypeName<float>() {
  return "single";
}
template <>
const char* TypeName<double>() {
  return "double";
}
template <>
const char* TypeName<long double>() {
  return "extended";
}

enum class Kind { kUniform, kRankOne, kRepeated, kZero, kHuge, kTiny, kBeyondFloat, kExtended };

// Entries of one matrix: uniform in [-1, 1) with the type's own precision, or a structure
// (rank one, two equal columns, zero) or a scale far from 1, where the routine scales inside:
// for double and long double also beyond float's range, which their singular values keep.
template <class T>
std::vector<std::complex<T>> Make(std::mt19937_64& g, int m, int n, bool real, Kind kind) {
  std::uniform_real_distribution<double> d(-1, 1);
  auto part = [&]() -> T {
    if (kind == Kind::kExtended) {  // all 64 bits of the mantissa in use
      const auto k = static_cast<long double>(g() >> 1) - 0x1p62L;
      return static_cast<T>(k * 0x1p-62L);
    }
    return static_cast<T>(d(g));
  };
  const auto rows = static_cast<std::size_t>(m), cols = static_cast<std::size_t>(n);
  std::vector<std::complex<T>> a(rows * cols);
  for (auto& x : a) x = {part(), real ? T(0) : part()};
  if (kind == Kind::kRankOne) {
    for (std::size_t j = 1; j < cols; ++j)
      for (std::size_t i = 0; i < rows; ++i) a[i + j * rows] = a[i] * static_cast<T>(j + 1);
  } else if (kind == Kind::kRepeated && cols > 1) {
    for (std::size_t i = 0; i < rows; ++i) a[i + (cols - 1) * rows] = a[i];
  } else if (kind == Kind::kZero) {
    for (auto& x : a) x = 0;
  } else if (kind == Kind::kHuge || kind == Kind::kTiny || kind == Kind::kBeyondFloat) {
    const T scale = static_cast<T>(kind == Kind::kHuge   ? 0x1p100
                                   : kind == Kind::kTiny ? 0x1p-100
                                                         : 0x1p300);
    for (auto& x : a) x *= scale;
  }
  return a;
}

// Small integers among signed zeros, drawn from no generator (the random matrices stay as they
// were), in two stacks of one shape each: 3-by-4 and 5-by-3 matrices whose U and V^H have exact
// zeros of either sign, which a real result must have as the complex form has them, and -0
// everywhere. Column-major; a complex one has integers and signed zeros in its imaginary parts
// as well.
struct Signed {
  int m, n;
  std::vector<std::vector<double>> pages;
};
std::vector<Signed> SignedZeroStacks() {
  const double z = -0.0;
  return {
      {3,
       4,
       {
           {0, z, z, z, 0, 1, z, -1, 1, z, -1, z},
           {z, 0, 0, 0, z, -1, 0, 1, -1, 0, 1, 0},
           {z, z, z, z, z, z, z, z, z, z, z, z},
       }},
      {5,
       3,
       {
           {z, 0, z, z, 0, z, 1, 0, z, 1, z, 2, 1, z, 0},
           {-2, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, z},
           {0, z, 0, 0, z, 0, -1, z, 0, -1, 0, -2, -1, 0, z},
       }},
  };
}

template <class T>
std::vector<std::complex<T>> SignedZeros(const std::vector<double>& re, bool real) {
  const double z = -0.0, im[] = {z, 0, 1, z, -1, 0, 2};
  std::vector<std::complex<T>> a(re.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    a[i] = {static_cast<T>(re[i]), real ? T(0) : static_cast<T>(im[i % 7])};
  return a;
}

template <class T>
void Dump(int group, int m, int n, bool real, const std::vector<std::complex<T>>& a) {
  std::printf("matrix %d %s %s %d %d\n", group, TypeName<T>(), real ? "real" : "complex", m, n);
  if (real) {
    std::vector<T> re;
    for (const auto& x : a) re.push_back(x.real());
    Line("a", re);
  } else {
    Line("a", Parts(a));
  }
  const int k = std::min(m, n);
  const struct {
    csvd::Job job;
    char name;
  } jobs[] = {{csvd::Job::None, 'N'}, {csvd::Job::Thin, 'S'}, {csvd::Job::Full, 'A'}};
  auto count = [k](csvd::Job job, int full) {
    return job == csvd::Job::None ? 0 : job == csvd::Job::Thin ? k : full;
  };
  for (const auto& ju : jobs)
    for (const auto& jv : jobs) {
      const int ucols = count(ju.job, m), vrows = count(jv.job, n);
      std::vector<T> s(static_cast<std::size_t>(k));
      std::vector<std::complex<T>> u(static_cast<std::size_t>(m) * static_cast<std::size_t>(ucols)),
          vh(static_cast<std::size_t>(vrows) * static_cast<std::size_t>(n));
      const csvd::Status status = csvd::svd(csvd::Layout::ColMajor, ju.job, jv.job, m, n, a.data(),
                                            m, s.data(), u.empty() ? nullptr : u.data(), m,
                                            vh.empty() ? nullptr : vh.data(), std::max(vrows, 1));
      std::printf("call %c %c %d\n", ju.name, jv.name, static_cast<int>(status));
      Line("s", s);
      Line("u", Parts(u));
      Line("vh", Parts(vh));
    }
  std::printf("end\n");
}

struct Shape {
  int m, n;
};

template <class T>
void Table(std::mt19937_64& g, int& group, bool extended) {
  // Up to 8 rows and columns, and longer sides: tall, and wide through A^H.
  const Shape shapes[] = {{1, 1}, {2, 1}, {1, 3}, {3, 2}, {2, 3},  {4, 4},  {5, 3},  {3, 5},
                          {8, 1}, {1, 8}, {8, 8}, {7, 5}, {20, 3}, {3, 20}, {12, 8}, {9, 1}};
  std::vector<Kind> kinds = {Kind::kRankOne, Kind::kRepeated, Kind::kZero, Kind::kHuge,
                             Kind::kTiny};
  if (!std::is_same<T, float>::value) kinds.push_back(Kind::kBeyondFloat);
  const Kind uniform = extended ? Kind::kExtended : Kind::kUniform;
  for (const bool real : {false, true}) {
    for (const Shape& sh : shapes)
      Dump<T>(group++, sh.m, sh.n, real, Make<T>(g, sh.m, sh.n, real, uniform));
    for (const Kind kind : kinds) Dump<T>(group++, 4, 3, real, Make<T>(g, 4, 3, real, kind));
    for (const Signed& x : SignedZeroStacks()) {
      for (const auto& page : x.pages) Dump<T>(group, x.m, x.n, real, SignedZeros<T>(page, real));
      ++group;
    }
    // Stacks for the batched forms: pages of one shape, one group each.
    for (const Shape& sh : {Shape{4, 3}, Shape{2, 5}, Shape{10, 2}}) {
      for (int page = 0; page < 6; ++page)
        Dump<T>(group, sh.m, sh.n, real, Make<T>(g, sh.m, sh.n, real, uniform));
      ++group;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && !std::freopen(argv[1], "w", stdout)) {
    std::perror(argv[1]);
    return 1;
  }
  std::mt19937_64 g(20250601);
  int group = 1;
  Table<double>(g, group, false);
  Table<float>(g, group, false);
#if CSVD_LONG_DOUBLE_EXTENDED
  Table<long double>(g, group, true);
#endif
  return std::fflush(stdout) == 0 ? 0 : 1;
}
