#include "tools/bitdump/interface.h"

#include <cinttypes>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "svd/csvd.hpp"

namespace bitdump {
namespace {

using csvd::Job;
using csvd::Layout;

enum class Kind { kUniform, kGraded, kRankDeficient, kZero, kNan };

const char* Name(Kind k) {
  switch (k) {
    case Kind::kUniform:
      return "uniform";
    case Kind::kGraded:
      return "graded";
    case Kind::kRankDeficient:
      return "rank-deficient";
    case Kind::kZero:
      return "zero";
    case Kind::kNan:
      return "nan";
  }
  return "?";
}

// T's full significand from the generator: exact dyadic numbers in [-1, 1).
template <class T>
T Part(std::mt19937_64& g) {
  constexpr int digits = std::numeric_limits<T>::digits;
  const auto k =
      static_cast<std::int64_t>(g() >> (64 - digits)) - (std::int64_t{1} << (digits - 1));
  return std::ldexp(static_cast<T>(k), 1 - digits);
}

struct Call {
  Kind kind;
  int scale, m, n, p;
  Layout layout;
  int pad;  // unused cells after each line of every matrix
  Job jobu;
  bool want_vh;
  bool jobs_form = false;  // the call with jobvt (below) in place of want_vh
  Job jobvt = Job::None;
};

// A matrix in the call's layout with `pad` unused cells after each line, all cells -1 - 1i.
template <class T>
struct Matrix {
  int rows, cols, ld;
  Layout layout;
  std::vector<std::complex<T>> cells;
  Matrix(const Call& c, int r, int k)
      : rows(r),
        cols(k),
        ld((c.layout == Layout::RowMajor ? k : r) + c.pad),
        layout(c.layout),
        cells(static_cast<std::size_t>((c.layout == Layout::RowMajor ? r : k) * ld),
              std::complex<T>(-1, -1)) {}
  std::complex<T>& at(int i, int j) {
    return cells[static_cast<std::size_t>(layout == Layout::RowMajor ? i * ld + j : i + j * ld)];
  }
};

void PutBits(std::string& out, float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  char word[16];
  std::snprintf(word, sizeof word, " %08" PRIx32, b);
  out += word;
}
void PutBits(std::string& out, double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  char word[24];
  std::snprintf(word, sizeof word, " %016" PRIx64, b);
  out += word;
}

// Every cell of x, a line per line of its storage.
template <class T>
void PutMatrix(std::string& out, const char* name, const Matrix<T>& x) {
  const int lines = x.layout == Layout::RowMajor ? x.rows : x.cols;
  for (int l = 0; l < lines; ++l) {
    out += name + std::to_string(l);
    for (int k = 0; k < x.ld; ++k) {
      const std::complex<T>& z = x.cells[static_cast<std::size_t>(l * x.ld + k)];
      PutBits(out, z.real());
      PutBits(out, z.imag());
    }
    out += '\n';
  }
}

// The inputs of case index: A and E.
template <class T>
void Inputs(const Call& c, int index, Matrix<T>& a, Matrix<T>& e) {
  std::mt19937_64 g(0x1fau + static_cast<std::uint64_t>(index));
  for (int i = 0; i < c.m; ++i)
    for (int j = 0; j < c.n; ++j) a.at(i, j) = {Part<T>(g), Part<T>(g)};
  for (int i = 0; i < c.m; ++i)
    for (int j = 0; j < c.p; ++j) e.at(i, j) = {Part<T>(g), Part<T>(g)};
  switch (c.kind) {
    case Kind::kUniform:
      break;
    case Kind::kGraded:
      for (int i = 0; i < c.m; ++i)
        for (int j = 0; j < c.n; ++j) a.at(i, j) *= std::ldexp(T(1), -4 * j);
      break;
    case Kind::kRankDeficient:  // column j a power-of-two multiple of column j mod ceil(n/2)
      for (int j = (c.n + 1) / 2; j < c.n; ++j)
        for (int i = 0; i < c.m; ++i)
          a.at(i, j) = a.at(i, j % ((c.n + 1) / 2)) * std::ldexp(T(1), j);  // 2^j, any j
      break;
    case Kind::kZero:
      for (int i = 0; i < c.m; ++i)
        for (int j = 0; j < c.n; ++j) a.at(i, j) = 0;
      break;
    case Kind::kNan:
      a.at(c.m - 1, c.n - 1).imag(std::numeric_limits<T>::quiet_NaN());
      break;
  }
  const auto scale = [&](std::complex<T>& z) {
    z = {std::ldexp(z.real(), c.scale), std::ldexp(z.imag(), c.scale)};
  };
  for (int i = 0; i < c.m; ++i) {
    for (int j = 0; j < c.n; ++j) scale(a.at(i, j));
    for (int j = 0; j < c.p; ++j) scale(e.at(i, j));
  }
}

template <class T>
void Dump(std::string& out, const char* type, int index, const Call& c) {
  Matrix<T> a(c, c.m, c.n), e(c, c.m, c.p > 0 ? c.p : 1), uhe(c, c.m, c.p > 0 ? c.p : 1);
  Inputs(c, index, a, e);

  const int k = c.m < c.n ? c.m : c.n;
  const int cu = c.jobu == Job::None ? 0 : c.jobu == Job::Thin ? k : c.m;
  const int rv = !c.jobs_form ? c.n : c.jobvt == Job::None ? 0 : c.jobvt == Job::Thin ? k : c.n;
  Matrix<T> u(c, c.m, cu > 0 ? cu : 1), vh(c, rv > 0 ? rv : 1, c.n);
  std::vector<T> s(static_cast<std::size_t>(k) + 1, T(-1));  // one cell beyond s[k - 1]
  csvd::Status status;
  if (c.jobs_form)
    status = c.p > 0 ? csvd::svd(c.layout, c.jobu, c.jobvt, c.m, c.n, a.cells.data(), a.ld,
                                 s.data(), u.cells.data(), u.ld, vh.cells.data(), vh.ld, c.p,
                                 e.cells.data(), e.ld, uhe.cells.data(), uhe.ld)
                     : csvd::svd(c.layout, c.jobu, c.jobvt, c.m, c.n, a.cells.data(), a.ld,
                                 s.data(), u.cells.data(), u.ld, vh.cells.data(), vh.ld);
  else
    status = c.p > 0 ? csvd::svd(c.layout, c.jobu, c.want_vh, c.m, c.n, a.cells.data(), a.ld,
                                 s.data(), u.cells.data(), u.ld, vh.cells.data(), vh.ld, c.p,
                                 e.cells.data(), e.ld, uhe.cells.data(), uhe.ld)
                     : csvd::svd(c.layout, c.jobu, c.want_vh, c.m, c.n, a.cells.data(), a.ld,
                                 s.data(), u.cells.data(), u.ld, vh.cells.data(), vh.ld);
  static const char* const jobs[] = {"none", "thin", "full"};
  char vhjob[16];
  if (c.jobs_form)
    std::snprintf(vhjob, sizeof vhjob, "jobvt=%s", jobs[static_cast<int>(c.jobvt)]);
  else
    std::snprintf(vhjob, sizeof vhjob, "vh=%d", c.want_vh ? 1 : 0);
  char line[200];
  std::snprintf(line, sizeof line,
                "svd<%s> case %d %s 2^%d m=%d n=%d p=%d %s pad=%d jobu=%s %s -> %s\ns", type, index,
                Name(c.kind), c.scale, c.m, c.n, c.p,
                c.layout == Layout::RowMajor ? "row-major" : "col-major", c.pad,
                jobs[static_cast<int>(c.jobu)], vhjob, csvd::to_string(status));
  out += line;
  for (const T x : s) PutBits(out, x);
  out += '\n';
  PutMatrix(out, "u", u);
  PutMatrix(out, "vh", vh);
  if (c.p > 0) PutMatrix(out, "uhe", uhe);
}

// The real forms on the real parts of case index's inputs (a NaN entry's imaginary part becomes
// its real part), in the same storage; each real matrix printed as its cells.
template <class T>
void DumpReal(std::string& out, const char* type, int index, const Call& c) {
  Matrix<T> a(c, c.m, c.n), e(c, c.m, c.p > 0 ? c.p : 1);
  Inputs(c, index, a, e);
  const auto real = [](const Matrix<T>& x) {
    std::vector<T> r;
    for (const std::complex<T>& z : x.cells)
      r.push_back(std::isnan(z.imag()) ? z.imag() : z.real());
    return r;
  };
  const std::vector<T> ar = real(a), er = real(e);
  const int k = c.m < c.n ? c.m : c.n;
  const int cu = c.jobu == Job::None ? 0 : c.jobu == Job::Thin ? k : c.m;
  const int rv = !c.jobs_form ? c.n : c.jobvt == Job::None ? 0 : c.jobvt == Job::Thin ? k : c.n;
  const Matrix<T> shape_u(c, c.m, cu > 0 ? cu : 1), shape_vh(c, rv > 0 ? rv : 1, c.n),
      shape_uhe(c, c.m, c.p > 0 ? c.p : 1);
  std::vector<T> u(shape_u.cells.size(), T(-1)), vh(shape_vh.cells.size(), T(-1)),
      uhe(shape_uhe.cells.size(), T(-1));
  std::vector<T> s(static_cast<std::size_t>(k) + 1, T(-1));
  const Job jobvt = c.jobs_form ? c.jobvt : c.want_vh ? Job::Full : Job::None;
  const csvd::Status status =
      csvd::svd(c.layout, c.jobu, jobvt, c.m, c.n, ar.data(), a.ld, s.data(), u.data(), shape_u.ld,
                vh.data(), shape_vh.ld, c.p, er.data(), e.ld, uhe.data(), shape_uhe.ld);
  char line[200];
  std::snprintf(line, sizeof line, "real svd<%s> case %d m=%d n=%d p=%d jobu=%d jobvt=%d -> %s\ns",
                type, index, c.m, c.n, c.p, static_cast<int>(c.jobu), static_cast<int>(jobvt),
                csvd::to_string(status));
  out += line;
  for (const T x : s) PutBits(out, x);
  out += '\n';
  const auto put = [&](const char* name, const Matrix<T>& shape, const std::vector<T>& x) {
    const int lines = shape.layout == Layout::RowMajor ? shape.rows : shape.cols;
    for (int l = 0; l < lines; ++l) {
      out += name + std::to_string(l);
      for (int q = 0; q < shape.ld; ++q)
        PutBits(out, x[static_cast<std::size_t>(l * shape.ld + q)]);
      out += '\n';
    }
  };
  put("u", shape_u, u);
  put("vh", shape_vh, vh);
  if (c.p > 0) put("uhe", shape_uhe, uhe);
}

// The calls of one type: every shape with its options taken in turn, then the special
// matrices on a few shapes. scale is the power of two of the entries: near float's largest and
// among its subnormals, and for double beyond float's range, where the largest singular value
// leaves it.
std::vector<Call> Calls(bool is_double) {
  std::vector<Call> calls;
  int turn = 0;
  const Job jobs[] = {Job::None, Job::Thin, Job::Full};
  const auto add = [&](Kind kind, int scale, int m, int n, bool extra) {
    const int p = extra && m >= n ? (turn % (maxA - n + 1)) : 0;
    calls.push_back({kind, scale, m, n, p, turn % 2 ? Layout::ColMajor : Layout::RowMajor, turn % 3,
                     jobs[turn % 3], turn % 5 != 4});
    ++turn;
  };
  for (int m = 1; m <= maxA; ++m)
    for (int n = 1; n <= maxA; ++n) add(Kind::kUniform, 0, m, n, true);
  const int big = is_double ? 200 : 120, small = is_double ? -200 : -140;
  const struct { int m, n; } shapes[] = {{1, 1}, {3, 2}, {4, 4}, {8, 8}, {2, 5}, {8, 3}};
  for (const auto& sh : shapes) {
    add(Kind::kUniform, big, sh.m, sh.n, true);
    add(Kind::kUniform, small, sh.m, sh.n, true);
    add(Kind::kUniform, -21, sh.m, sh.n, true);
    add(Kind::kGraded, 0, sh.m, sh.n, true);
    add(Kind::kRankDeficient, 0, sh.m, sh.n, false);
    add(Kind::kZero, 0, sh.m, sh.n, true);
    add(Kind::kNan, 0, sh.m, sh.n, false);
  }
  return calls;
}

// Matrices longer than maxA on one side, through the calls with jobvt: every pair of jobs in
// turn, so that full factors past maxA columns (rows of V^H, wide), thin V^H of wide matrices
// and the routine's passes over long columns are all in the dump. A full factor of the
// longest shapes would be most of the dump, so they take thin and no factors only.
std::vector<Call> TallCalls(bool is_double) {
  std::vector<Call> calls;
  int turn = 0;
  const Job jobs[] = {Job::None, Job::Thin, Job::Full};
  const auto add = [&](Kind kind, int scale, int m, int n, bool extra, bool full) {
    const int p = extra && m >= n ? (turn % (maxA - n + 1)) : 0;
    const int kinds = full ? 3 : 2;
    Call c{kind,
           scale,
           m,
           n,
           p,
           turn % 2 ? Layout::ColMajor : Layout::RowMajor,
           turn % 3,
           jobs[turn % kinds],
           false,
           true,
           jobs[(turn / kinds) % kinds]};
    calls.push_back(c);
    ++turn;
  };
  const struct {
    int m, n;
    bool full;
  } shapes[] = {{9, 1, true},  {9, 8, true},    {12, 3, true},   {17, 5, true},
                {33, 8, true}, {1, 9, true},    {3, 17, true},   {2, 24, true},
                {8, 33, true}, {100, 3, false}, {5, 100, false}, {150, 2, false}};
  const int big = is_double ? 200 : 120, small = is_double ? -200 : -140;
  for (const auto& sh : shapes)
    for (int i = 0; i < 6; ++i) add(Kind::kUniform, 0, sh.m, sh.n, true, sh.full);
  for (const auto& sh : shapes) {
    add(Kind::kUniform, big, sh.m, sh.n, true, sh.full);
    add(Kind::kUniform, small, sh.m, sh.n, true, sh.full);
    add(Kind::kGraded, 0, sh.m, sh.n, true, sh.full);
    add(Kind::kRankDeficient, 0, sh.m, sh.n, false, sh.full);
    add(Kind::kZero, 0, sh.m, sh.n, true, sh.full);
    add(Kind::kNan, 0, sh.m, sh.n, false, sh.full);
  }
  return calls;
}

}  // namespace

std::string TallText() {
  std::string out = "tall and wide csvd::svd<float> csvd::svd<double>\n";
  int index = 0;
  for (const Call& c : TallCalls(false)) Dump<float>(out, "float", index++, c);
  for (const Call& c : TallCalls(true)) Dump<double>(out, "double", index++, c);
  return out;
}

std::string RealText() {
  std::string out = "real csvd::svd<float> csvd::svd<double>\n";
  int index = 0;
  for (const Call& c : Calls(false)) DumpReal<float>(out, "float", index++, c);
  for (const Call& c : Calls(true)) DumpReal<double>(out, "double", index++, c);
  for (const Call& c : TallCalls(false)) DumpReal<float>(out, "float", index++, c);
  for (const Call& c : TallCalls(true)) DumpReal<double>(out, "double", index++, c);
  return out;
}

std::string InterfaceText() {
  std::string out = "interface csvd::svd<float> csvd::svd<double>\n";
  int index = 0;
  for (const Call& c : Calls(false)) Dump<float>(out, "float", index++, c);
  for (const Call& c : Calls(true)) Dump<double>(out, "double", index++, c);
  return out;
}

}  // namespace bitdump
