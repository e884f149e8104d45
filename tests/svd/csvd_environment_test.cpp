// CSVD in every floating-point environment a caller can set: each rounding mode, x87 precision
// 64, 53 or 24 bits, flush-to-zero and denormals-are-zero, exceptions masked or all unmasked.
// Each must give the bits of the default environment, hand the caller's controls back as they
// were and trap nothing; so must eight threads at once, each in its own environment.
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "csvd_testing.h"
#include "svd/csvd.hpp"
#include "tools/bitdump/cases.h"

namespace csvd_test {
namespace {

// Inputs whose float quantities go subnormal although A is not scaled: a pivot of modulus
// 2^-130 beside entries near 1 (its float modulus is subnormal, so flush-to-zero would take it
// for a zero pivot), and bidiagonals whose rotations have subnormal float sums of squares.
std::vector<bitdump::Case> SubnormalCases() {
  std::vector<bitdump::Case> cases;
  const auto fresh = [&cases](int m, int n, int p) {
    bitdump::Case c{"subnormal", 0, m, n, p, m, n, {}};
    for (int i = 0; i < maxA; ++i) {
      c.in.s[i] = -1;
      for (int j = 0; j < maxA; ++j) c.in.a[i][j] = c.in.u[i][j] = c.in.v[i][j] = Complex(-1, -1);
    }
    cases.push_back(c);
    return &cases.back().in;
  };
  Rng rng(4242);
  for (int m = 2; m <= maxA; ++m)
    for (int n = 2; n <= m; ++n) {
      bitdump::Arrays* x = fresh(m, n, maxA - n);
      const Matrix e = Uniform(rng, m, maxA);
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < maxA; ++j) x->a[i][j] = e.e[i][j];
      for (int j : {0, 1}) x->a[0][j] *= 0x1p-130L;  // the first column's and row's pivots
    }
  // clang-format off
  const struct { float d[3], e[2]; } bidiagonals[] = {
      {{0x1p-20f, 0x1.f25c9ep-42f, 0x1.f62bc6p-54f}, {0x1.a4b76p-35f,  0x1.92591cp-42f}},
      {{0x1p-20f, 0x1.973042p-41f, 0x1.35ab86p-38f}, {0x1.de19e8p-42f, 0x1.208126p-35f}},
      {{0x1p-20f, 0x1p-63f, 0x1p-66f}, {0x1p-64f, 0x1p-65f}},
  };
  // clang-format on
  for (const auto& b : bidiagonals) {
    bitdump::Arrays* x = fresh(4, 3, 2);
    const Matrix e = Uniform(rng, 4, 2);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 5; ++j) x->a[i][j] = j < 3 ? Complex(0) : e.e[i][j - 3];
    for (int k = 0; k < 3; ++k) {
      x->a[k][k] = b.d[k];
      if (k < 2) x->a[k][k + 1] = b.e[k];
    }
  }
  return cases;
}

}  // namespace
}  // namespace csvd_test

#if defined(__x86_64__) || defined(__i386__)

namespace csvd_test {
namespace {

using bitdump::Arrays;
using bitdump::Case;

// The caller's controls: the x87 control word and MXCSR.
struct Controls {
  std::uint16_t cw;
  std::uint32_t csr;
};
constexpr Controls kDefault{0x037F, 0x1F80};
constexpr std::uint32_t kCsrFlags = 0x3F;

Controls Read() {
  Controls c;
  asm volatile("fnstcw %0" : "=m"(c.cw));
  asm volatile("stmxcsr %0" : "=m"(c.csr));
  return c;
}
std::uint16_t StatusWord() {
  std::uint16_t sw;
  asm volatile("fnstsw %0" : "=m"(sw));
  return sw;
}
// Clears the flags of both units first, so that unmasking raises nothing left over.
void Load(const Controls& c) {
  const std::uint32_t csr = c.csr & ~kCsrFlags;
  asm volatile("fnclex" : : : "memory");
  asm volatile("fldcw %0" : : "m"(c.cw) : "memory");
  asm volatile("ldmxcsr %0" : : "m"(csr) : "memory");
}

// One environment of the table. Rounding uses the encoding both units share.
struct Env {
  int rounding;    // 0 nearest, 1 down, 2 up, 3 toward zero
  int precision;   // x87 precision control: 0 24 bits, 2 53 bits, 3 64 bits
  int subnormals;  // bit 0 flush-to-zero, bit 1 denormals-are-zero
  bool unmasked;   // every exception of both units unmasked (denormal operand included)
};

Controls Make(const Env& e) {
  const auto r = static_cast<unsigned>(e.rounding), pc = static_cast<unsigned>(e.precision);
  const unsigned cw = (e.unmasked ? 0x0040u : 0x007Fu) | pc << 8 | r << 10;
  const unsigned csr = (e.unmasked ? 0u : 0x1F80u) | r << 13 |
                       ((e.subnormals & 1) != 0 ? 0x8000u : 0u) |
                       ((e.subnormals & 2) != 0 ? 0x0040u : 0u);
  return {static_cast<std::uint16_t>(cw), csr};
}

std::string Name(const Env& e) {
  const char* rounding[] = {"Nearest", "Down", "Up", "TowardZero"};
  const char* precision[] = {"P24", "", "P53", "P64"};
  const char* subnormals[] = {"", "Ftz", "Daz", "FtzDaz"};
  return std::string(rounding[e.rounding]) + precision[e.precision] + subnormals[e.subnormals] +
         (e.unmasked ? "Unmasked" : "Masked");
}
inline void PrintTo(const Env& e, std::ostream* os) { *os << Name(e); }

std::string HexWord(unsigned x) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x", x);
  return text;
}

// What a call leaves behind: its result, the controls (MXCSR with its flags), the x87 status.
struct After {
  bool ok;
  Controls controls;
  std::uint16_t sw;
};

// The call in the given environment, the test's own arithmetic kept out of it: with exceptions
// unmasked, that would trap on its own inexact results.
[[gnu::noinline]] After CallIn(const Controls& env, const Case& c, Arrays& x) {
  Load(env);
  const bool ok = CSVD(x.a, c.m, c.n, c.p, c.nu, c.nv, x.s, x.u, x.v);
  const Controls back = Read();
  const std::uint16_t sw = StatusWord();
  Load(kDefault);
  return {ok, back, sw};
}

// Every input with the dump's text of its outputs in the default environment.
struct Expected {
  std::vector<Case> cases;
  std::vector<std::string> text;
};
const Expected& Defaults() {
  static const Expected expected = [] {
    Expected x;
    x.cases = bitdump::Cases();
    for (const Case& c : SubnormalCases()) x.cases.push_back(c);
    for (size_t k = 0; k < x.cases.size(); ++k) {
      Arrays out = x.cases[k].in;
      const bool ok = CallIn(kDefault, x.cases[k], out).ok;
      x.text.push_back(bitdump::Text(int(k), x.cases[k], ok, out));
    }
    return x;
  }();
  return expected;
}

// The first line where two dumps differ, both ways.
std::string FirstDifference(const std::string& got, const std::string& want) {
  std::istringstream g(got), w(want);
  std::string x, y;
  for (;;) {
    const bool more = static_cast<bool>(std::getline(g, x)),
               wanted = static_cast<bool>(std::getline(w, y));
    if (x != y || more != wanted) return x + "\nwant\n" + y;
    if (!more) return "";
  }
}

// The default's bits, the caller's controls back, and no flag of an unmasked exception left
// (x87: none pending, so nothing traps at the caller's next instruction).
::testing::AssertionResult AsInTheDefault(const Controls& env, size_t k, const Arrays& x,
                                          const After& after) {
  const Expected& want = Defaults();
  const std::string text = bitdump::Text(int(k), want.cases[k], after.ok, x);
  if (text != want.text[k])
    return ::testing::AssertionFailure() << "other bits than the default in "
                                         << want.text[k].substr(0, want.text[k].find('\n')) << ":\n"
                                         << FirstDifference(text, want.text[k]);
  const auto fail = [&] {
    return ::testing::AssertionFailure() << text.substr(0, text.find('\n')) << ": ";
  };
  if (after.controls.cw != env.cw || (after.controls.csr & ~kCsrFlags) != (env.csr & ~kCsrFlags))
    return fail() << "controls " << HexWord(after.controls.cw) << " " << HexWord(after.controls.csr)
                  << ", the caller's " << HexWord(env.cw) << " " << HexWord(env.csr);
  const unsigned x87Unmasked = ~env.cw & 0x3Fu, sseUnmasked = ~(env.csr >> 7) & kCsrFlags;
  if ((after.sw & x87Unmasked) != 0 || (after.sw & 0x80u) != 0)
    return fail() << "x87 status " << HexWord(after.sw) << " under control word "
                  << HexWord(env.cw);
  if ((after.controls.csr & sseUnmasked) != 0)
    return fail() << "MXCSR " << HexWord(after.controls.csr) << ": flags of unmasked exceptions";
  return ::testing::AssertionSuccess();
}

// clang-format off
std::vector<Env> Table() {
  std::vector<Env> table;
  for (int rounding = 0; rounding < 4; ++rounding)
    for (int precision : {3, 2, 0})
      for (int subnormals = 0; subnormals < 4; ++subnormals)
        for (bool unmasked : {false, true}) table.push_back({rounding, precision, subnormals, unmasked});
  return table;
}
// clang-format on

class CsvdEnvironment : public ::testing::TestWithParam<Env> {};

TEST_P(CsvdEnvironment, SameBitsAsTheDefaultAndControlsBack) {
  const Controls env = Make(GetParam());
  const Expected& want = Defaults();
  for (size_t k = 0; k < want.cases.size(); ++k) {
    Arrays x = want.cases[k].in;
    const After after = CallIn(env, want.cases[k], x);
    ASSERT_TRUE(AsInTheDefault(env, k, x, after));
  }
}

INSTANTIATE_TEST_SUITE_P(Environments, CsvdEnvironment, ::testing::ValuesIn(Table()),
                         [](const ::testing::TestParamInfo<Env>& tc) { return Name(tc.param); });

// Environments are per thread: eight threads at once, each in another one, each over the
// whole table, get the default's bits. Nothing may pass from one call to another.
TEST(CsvdEnvironmentThreads, EightThreadsInEightEnvironments) {
  // Between them every rounding mode, precision, subnormal setting and masking.
  const Env envs[8] = {{0, 2, 1, true},  {1, 3, 2, false}, {2, 0, 3, true}, {3, 2, 0, false},
                       {2, 3, 1, false}, {1, 0, 0, true},  {3, 3, 3, true}, {0, 0, 2, false}};
  const Expected& want = Defaults();
  std::string failures[8];
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      const Controls env = Make(envs[t]);
      for (int round = 0; round < 3 && failures[t].empty(); ++round)
        for (size_t k = 0; k < want.cases.size(); ++k) {
          Arrays x = want.cases[k].in;
          const After after = CallIn(env, want.cases[k], x);
          if (const auto r = AsInTheDefault(env, k, x, after); !r) {
            failures[t] = Name(envs[t]) + ": " + r.message();
            break;
          }
        }
    });
  for (std::thread& th : threads) th.join();
  for (const std::string& f : failures) EXPECT_EQ(f, "");
}

// Whether the routine computes on the x87 unit; the software extended type leaves it idle, so
// that the call raises no x87 flag at all.
#ifdef CSVD_TEST_SOFT_EXT
constexpr bool kOnX87 = false;
#else
constexpr bool kOnX87 = true;
#endif

// The exception flags: those the caller had stay, those the call raises are added (it rounds,
// so x87's inexact flag is among them), in the default environment and with the controls
// switched for the call; exceptions the caller has unmasked are left without a flag.
TEST(CsvdEnvironmentFlags, RaisedFlagsAreAddedUnlessUnmasked) {
  const Case& c = Defaults().cases[0];
  constexpr unsigned kZero = 0x04, kInexact = 0x20;  // same bit in both units
  const struct {
    const char* name;
    Controls env;
  } rows[] = {
      {"Default", kDefault},
      {"UpAndP53", Make({2, 2, 0, false})},
      {"InexactUnmasked",
       {std::uint16_t(kDefault.cw & ~kInexact), kDefault.csr & ~(kInexact << 7)}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Arrays x = c.in;
    const bool inexactMasked = (row.env.cw & kInexact) != 0;
    Load(row.env);
    // The caller's own division by zero, in each unit.
    volatile long double zeroL = 0;
    volatile float zeroF = 0;
    volatile long double quotientL = 1 / zeroL;
    volatile float quotientF = 1 / zeroF;
    static_cast<void>(quotientL);
    static_cast<void>(quotientF);
    CSVD(x.a, c.m, c.n, c.p, c.nu, c.nv, x.s, x.u, x.v);
    const std::uint16_t sw = StatusWord();
    const Controls back = Read();
    Load(kDefault);
    EXPECT_NE(sw & kZero, 0u) << HexWord(sw);
    EXPECT_NE(back.csr & kZero, 0u) << HexWord(back.csr);
    EXPECT_EQ((sw & kInexact) != 0, kOnX87 && inexactMasked) << HexWord(sw);
    if (!inexactMasked) {
      EXPECT_EQ(back.csr & kInexact, 0u) << HexWord(back.csr);
    }
  }
}

// The interface above CSVD rounds its results into float or double: in the routine's
// environment too, so that a caller's rounding mode or unmasked inexact exception changes no bit
// and traps nothing there either.
template <class T>
struct Rounded {
  std::complex<T> u[3 * 3], vh[2 * 2], uhe[3];
  T s[2];
  csvd::Status status;
};
template <class T>
[[gnu::noinline]] Rounded<T> InterfaceIn(const Controls& env, const std::complex<T> (&a)[6],
                                         const std::complex<T> (&e)[3], Controls& back,
                                         std::uint16_t& sw) {
  Rounded<T> r{};
  Load(env);
  r.status = csvd::svd(csvd::Layout::ColMajor, csvd::Job::Full, true, 3, 2, a, 3, r.s, r.u, 3, r.vh,
                       2, 1, e, 3, r.uhe, 3);
  back = Read();
  sw = StatusWord();
  Load(kDefault);
  return r;
}

template <class T>
void InterfaceAsInTheDefault() {
  const std::complex<T> a[6] = {{T(0.3), T(-0.7)}, {T(1.1), T(0.2)},  {T(-0.4), T(0.9)},
                                {T(0.6), T(0.5)},  {T(-1.3), T(0.1)}, {T(0.8), T(-0.2)}};
  const std::complex<T> e[3] = {{T(0.25), T(1.5)}, {T(-0.75), T(0.1)}, {T(2.0), T(-0.3)}};
  Controls back;
  std::uint16_t sw;
  const Rounded<T> want = InterfaceIn(kDefault, a, e, back, sw);
  ASSERT_EQ(want.status, csvd::Status::Ok);
  for (const Env& env : Table()) {
    SCOPED_TRACE(Name(env));
    const Controls controls = Make(env);
    const Rounded<T> got = InterfaceIn(controls, a, e, back, sw);
    EXPECT_EQ(got.status, want.status);
    const bool same = std::memcmp(got.u, want.u, sizeof got.u) == 0 &&
                      std::memcmp(got.vh, want.vh, sizeof got.vh) == 0 &&
                      std::memcmp(got.uhe, want.uhe, sizeof got.uhe) == 0 &&
                      std::memcmp(got.s, want.s, sizeof got.s) == 0;
    EXPECT_TRUE(same) << "other bits than the default";
    EXPECT_EQ(back.cw, controls.cw);
    EXPECT_EQ(back.csr & ~kCsrFlags, controls.csr & ~kCsrFlags);
    EXPECT_EQ(sw & (~controls.cw & 0x3Fu), 0u) << "x87 status " << HexWord(sw);
    EXPECT_EQ(back.csr & (~(controls.csr >> 7) & kCsrFlags), 0u) << HexWord(back.csr);
  }
}

TEST(CsvdEnvironmentInterface, FloatAndDoubleResultsAsInTheDefault) {
  InterfaceAsInTheDefault<float>();
  InterfaceAsInTheDefault<double>();
}

// The real forms likewise, on a matrix whose result settles on real values and on one with a
// zero column, which is recomputed on complex values.
template <class T>
struct RealRounded {
  T u[3 * 3], vh[2 * 2], uhe[3], s[2];
  csvd::Status status;
};
template <class T>
[[gnu::noinline]] RealRounded<T> RealInterfaceIn(const Controls& env, const T (&a)[6],
                                                 const T (&e)[3], Controls& back,
                                                 std::uint16_t& sw) {
  RealRounded<T> r{};
  Load(env);
  r.status = csvd::svd(csvd::Layout::ColMajor, csvd::Job::Full, true, 3, 2, a, 3, r.s, r.u, 3, r.vh,
                       2, 1, e, 3, r.uhe, 3);
  back = Read();
  sw = StatusWord();
  Load(kDefault);
  return r;
}

template <class T>
void RealInterfaceAsInTheDefault() {
  const T inputs[2][6] = {{T(0.3), T(1.1), T(-0.4), T(0.6), T(-1.3), T(0.8)},
                          {T(0.3), T(1.1), T(-0.4), T(0), T(0), T(0)}};
  const T e[3] = {T(0.25), T(-0.75), T(2.0)};
  for (const auto& a : inputs) {
    Controls back;
    std::uint16_t sw;
    const RealRounded<T> want = RealInterfaceIn(kDefault, a, e, back, sw);
    ASSERT_EQ(want.status, csvd::Status::Ok);
    for (const Env& env : Table()) {
      SCOPED_TRACE(Name(env));
      const Controls controls = Make(env);
      const RealRounded<T> got = RealInterfaceIn(controls, a, e, back, sw);
      EXPECT_EQ(got.status, want.status);
      const bool same = std::memcmp(got.u, want.u, sizeof got.u) == 0 &&
                        std::memcmp(got.vh, want.vh, sizeof got.vh) == 0 &&
                        std::memcmp(got.uhe, want.uhe, sizeof got.uhe) == 0 &&
                        std::memcmp(got.s, want.s, sizeof got.s) == 0;
      EXPECT_TRUE(same) << "other bits than the default";
      EXPECT_EQ(back.cw, controls.cw);
      EXPECT_EQ(back.csr & ~kCsrFlags, controls.csr & ~kCsrFlags);
      EXPECT_EQ(sw & (~controls.cw & 0x3Fu), 0u) << "x87 status " << HexWord(sw);
      EXPECT_EQ(back.csr & (~(controls.csr >> 7) & kCsrFlags), 0u) << HexWord(back.csr);
    }
  }
}

TEST(CsvdEnvironmentInterface, RealFormsAsInTheDefault) {
  RealInterfaceAsInTheDefault<float>();
  RealInterfaceAsInTheDefault<double>();
}

}  // namespace
}  // namespace csvd_test

#elif defined(__aarch64__)

namespace csvd_test {
namespace {

std::uint64_t Fpcr() {
  std::uint64_t x;
  asm volatile("mrs %0, fpcr" : "=r"(x));
  return x;
}
void SetFpcr(std::uint64_t x) { asm volatile("msr fpcr, %0" : : "r"(x) : "memory"); }

// The call under the caller's FPCR, the test's own arithmetic kept out of it; the FPCR it leaves.
[[gnu::noinline]] bool CallUnder(std::uint64_t fpcr, const bitdump::Case& c, bitdump::Arrays& x,
                                 std::uint64_t& back) {
  SetFpcr(fpcr);
  const bool ok = CSVD(x.a, c.m, c.n, c.p, c.nu, c.nv, x.s, x.u, x.v);
  back = Fpcr();
  SetFpcr(0);
  return ok;
}

// The float and double operations follow FPCR: each rounding mode, flush-to-zero and the
// default NaN must give the bits of the default, over the dump's whole table and the inputs
// with subnormal float quantities, and the caller's FPCR must come back.
TEST(CsvdEnvironmentAarch64, SameBitsUnderEveryFpcrAndControlsBack) {
  std::vector<bitdump::Case> cases = bitdump::Cases();
  for (const bitdump::Case& c : SubnormalCases()) cases.push_back(c);
  std::vector<std::string> want;
  for (size_t k = 0; k < cases.size(); ++k) {
    bitdump::Arrays x = cases[k].in;
    std::uint64_t back;
    const bool ok = CallUnder(0, cases[k], x, back);
    want.push_back(bitdump::Text(int(k), cases[k], ok, x));
  }
  const struct {
    const char* name;
    std::uint64_t fpcr;
  } rows[] = {{"Upward", 1u << 22},     {"Downward", 2u << 22},
              {"TowardZero", 3u << 22}, {"FlushToZero", 1u << 24},
              {"DefaultNaN", 1u << 25}, {"AllOfThem", 3u << 22 | 1u << 24 | 1u << 25}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (size_t k = 0; k < cases.size(); ++k) {
      bitdump::Arrays x = cases[k].in;
      std::uint64_t back;
      const bool ok = CallUnder(row.fpcr, cases[k], x, back);
      ASSERT_EQ(back, row.fpcr);
      const std::string text = bitdump::Text(int(k), cases[k], ok, x);
      ASSERT_EQ(text.substr(0, text.find('\n')), want[k].substr(0, want[k].find('\n')));
      ASSERT_TRUE(text == want[k]) << "other bits than the default";
    }
  }
}

}  // namespace
}  // namespace csvd_test

#endif
