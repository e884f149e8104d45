// Stress test of SoftExt against the x87 unit, and the vector files for other platforms.
//
//   soft_ext_stress [--cases N] [--threads T] [--seed S]
//       N seeded cases (default 10^8) over every operation, on T threads, each computed with
//       SoftExt and with the x87 unit (x86-64 only); prints the first differences and exits 1
//       when there is one.
//   soft_ext_stress --write FILE [--cases N] [--seed S]
//       writes N cases with the x87 unit's results, one per line (x86-64 only).
//   soft_ext_stress --check FILE
//       recomputes every case of FILE with SoftExt; where long double is binary128 it also
//       checks that long double holds every value exactly and narrows to float and double
//       as SoftExt does. Exits 1 on a difference.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/softext/soft_ext_check.h"

namespace {

using softcheck::Case;
using softcheck::Op;
using softcheck::u128;

std::mutex outMutex;
constexpr long kShown = 20;  // differences printed in full

void Report(std::atomic<long>& bad, const Case& c, u128 want, u128 got, const char* what) {
  if (bad++ >= kShown) return;
  const std::lock_guard<std::mutex> lock(outMutex);
  std::cout << "DIFFERENT " << softcheck::Line(c, want) << "  (" << what << ' '
            << softcheck::Hex(got) << ")\n";
}

#if LDBL_MANT_DIG == 113
// binary128 long double: every extended value fits, so the round trip is the identity, and the
// platform's narrowing of the exact value rounds as SoftExt's does.
void CheckLongDouble(const Case& c, std::atomic<long>& bad) {
  const SoftExt x = softcheck::Ext(c.a);
  if (!isfinite(x) && !isinf(x)) return;  // NaNs: quieting is not an identity
  const long double v = static_cast<long double>(x);
  const u128 back = softcheck::Word(SoftExt(v)), same = softcheck::Canonical(c.a);
  if (back != same) Report(bad, c, same, back, "long double round trip");
  const u128 f = softcheck::BitsOf(static_cast<float>(v)), sf = softcheck::BitsOf(float(x));
  if (f != sf) Report(bad, c, f, sf, "float from long double, SoftExt");
  const u128 d = softcheck::BitsOf(static_cast<double>(v)), sd = softcheck::BitsOf(double(x));
  if (d != sd) Report(bad, c, d, sd, "double from long double, SoftExt");
}
#endif

int Check(const char* file) {
  std::ifstream in(file);
  if (!in) {
    std::cerr << "cannot read " << file << '\n';
    return 2;
  }
  std::atomic<long> bad{0};
  long n = 0;
  std::string line;
  while (std::getline(in, line)) {
    Case c{};
    u128 want;
    if (!softcheck::ParseLine(line.c_str(), c, want)) {
      std::cerr << "unreadable line " << n + 1 << ": " << line << '\n';
      return 2;
    }
    const u128 got = softcheck::Soft(c);
    if (got != want) Report(bad, c, want, got, "SoftExt gives");
#if LDBL_MANT_DIG == 113
    if (c.op != Op::kFromFloat && c.op != Op::kFromDouble && c.op != Op::kFromQuad)
      CheckLongDouble(c, bad);
#endif
    ++n;
  }
  std::cout << n << " cases from " << file << ", " << bad << " different\n";
  return bad == 0 && n > 0 ? 0 : 1;
}

#if LDBL_MANT_DIG == 64
int Write(const char* file, long cases, std::uint64_t seed) {
  std::ofstream out(file);
  for (long i = 0; i < cases; ++i) {
    const Case c = softcheck::RandomCase(seed, std::uint64_t(i));
    out << softcheck::Line(c, softcheck::X87(c)) << '\n';
  }
  out.close();
  if (!out) {
    std::cerr << "cannot write " << file << '\n';
    return 2;
  }
  std::cout << cases << " cases written to " << file << '\n';
  return 0;
}

int Compare(long cases, int threads, std::uint64_t seed) {
  std::atomic<long> bad{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      for (long i = t; i < cases; i += threads) {
        const Case c = softcheck::RandomCase(seed, std::uint64_t(i));
        const u128 want = softcheck::X87(c), got = softcheck::Soft(c);
        if (got != want) Report(bad, c, want, got, "SoftExt gives");
      }
    });
  for (auto& th : pool) th.join();
  std::cout << cases << " cases, seed " << seed << ", " << threads << " threads: " << bad
            << " different\n";
  return bad == 0 ? 0 : 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  long cases = 100000000;
  int threads = 4;
  std::uint64_t seed = 1;
  const char* write = nullptr;
  const char* check = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* val = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!val) {
      std::cerr << "missing value after " << arg << '\n';
      return 2;
    }
    ++i;
    if (arg == "--cases") {
      cases = std::atol(val);
    } else if (arg == "--threads") {
      threads = std::atoi(val) > 0 ? std::atoi(val) : 1;
    } else if (arg == "--seed") {
      seed = std::strtoull(val, nullptr, 0);
    } else if (arg == "--write") {
      write = val;
    } else if (arg == "--check") {
      check = val;
    } else {
      std::cerr << "unknown argument " << arg << '\n';
      return 2;
    }
  }
  if (check) return Check(check);
#if LDBL_MANT_DIG == 64
  if (write) return Write(write, cases, seed);
  return Compare(cases, threads, seed);
#else
  (void)cases, (void)threads, (void)seed, (void)write;
  std::cerr << "without the x87 unit only --check FILE works here\n";
  return 2;
#endif
}
