// Time of csvd::svd_batch on stacks of complex<double> matrices for 1, 2, 4, 8 and all available
// threads, and its speed-up over one thread, printed as a Markdown table. Beside it: a plain loop
// of csvd::svd calls split over the same number of std::threads (what a caller would write
// without the batched call), the batch into freshly allocated outputs (whose pages the threads
// touch first, as a new NumPy array's), and the cost of starting the threads.
//
//   batch_bench [--rounds N] [--quick]
//
// Each timing is the best of N rounds (default 5), the thread counts taking turns within a
// round, so that a change in the machine's load falls on all of them alike; the load average
// before and after is printed with the table.
#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "svd/csvd.hpp"

namespace {

using cd = std::complex<double>;
using Clock = std::chrono::steady_clock;

int Cores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

double Load() {
  double load[1] = {0};
#if defined(__linux__)
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load[0]) != 1) load[0] = -1;
    std::fclose(f);
  }
#endif
  return load[0];
}

// A contiguous row-major stack: count m-by-n matrices, full U (m-by-m) and V^H (n-by-n) or
// values alone.
struct Stack {
  int m, n, count;
  bool vectors;
  std::vector<cd> a, u, vh;
  std::vector<double> s;

  Stack(int m_, int n_, int count_, bool vectors_)
      : m(m_), n(n_), count(count_), vectors(vectors_) {
    std::mt19937_64 g(0x5eedull + unsigned(m * 16 + n));
    std::uniform_real_distribution<double> part(-1, 1);
    a.resize(std::size_t(count) * m * n);
    for (cd& z : a) {
      const double re = part(g);
      z = cd(re, part(g));
    }
    s.assign(std::size_t(count) * std::min(m, n), 0);
    if (vectors) {  // touched once here: the timings then see warm pages, as a reused buffer has
      u.assign(std::size_t(count) * m * m, 0);
      vh.assign(std::size_t(count) * n * n, 0);
    }
  }
  double Megabytes() const {
    return double((a.size() + u.size() + vh.size()) * sizeof(cd) + s.size() * sizeof(double)) / 1e6;
  }
  csvd::Status Batch(int threads, double* s_out, cd* u_out, cd* vh_out) {
    const int k = std::min(m, n);
    return csvd::svd_batch(csvd::Layout::RowMajor, vectors ? csvd::Job::Full : csvd::Job::None,
                           vectors, m, n, count, a.data(), n, std::ptrdiff_t(m) * n, s_out, k,
                           u_out, m, std::ptrdiff_t(m) * m, vh_out, n, std::ptrdiff_t(n) * n,
                           nullptr, threads);
  }
  // What a caller without the batched call writes: contiguous slices, one svd call each.
  bool Loop(int threads) {
    const int k = std::min(m, n);
    const auto slice = [&](int first, int last, bool* ok) {
      for (int i = first; i < last; ++i) {
        const std::size_t x = std::size_t(i);
        *ok =
            csvd::svd(csvd::Layout::RowMajor, vectors ? csvd::Job::Full : csvd::Job::None, vectors,
                      m, n, &a[x * m * n], n, &s[x * k], vectors ? &u[x * m * m] : nullptr, m,
                      vectors ? &vh[x * n * n] : nullptr, n) == csvd::Status::Ok &&
            *ok;
      }
    };
    std::vector<std::thread> pool;
    std::vector<char> oks(std::size_t(threads), 1);
    for (int t = 1; t < threads; ++t)
      pool.emplace_back(slice, int(std::int64_t(count) * t / threads),
                        int(std::int64_t(count) * (t + 1) / threads),
                        reinterpret_cast<bool*>(&oks[std::size_t(t)]));
    slice(0, int(std::int64_t(count) / threads), reinterpret_cast<bool*>(&oks[0]));
    for (std::thread& t : pool) t.join();
    return std::all_of(oks.begin(), oks.end(), [](char c) { return c != 0; });
  }
};

template <class F>
double Seconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Row(const char* what, const Stack& x, const std::vector<int>& threads,
                const std::vector<double>& best) {
  char head[160];
  std::snprintf(head, sizeof head, "| %s | %d x %dx%d | %s | %.0f |", what, x.count, x.m, x.n,
                x.vectors ? "u, s, vh" : "s", x.Megabytes());
  std::string row = head;
  for (std::size_t i = 0; i < threads.size(); ++i) {
    char cell[32];
    std::snprintf(cell, sizeof cell, " %.0f |", best[i] * 1e9 / x.count);
    row += cell;
  }
  const double up = best[0] / best.back();
  char tail[64];
  std::snprintf(tail, sizeof tail, " %.1f | %.2f |", up, up / threads.back());
  return row + tail;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: batch_bench [--rounds N] [--quick]\n");
      return 2;
    }
  }
  const int cores = Cores();
  std::vector<int> threads;
  for (int t : {1, 2, 4, 8})
    if (t < cores) threads.push_back(t);
  threads.push_back(cores);

  std::printf("%d cores available; the best of %d rounds; load average %.1f before the run\n\n",
              cores, rounds, Load());
  std::printf("Nanoseconds per matrix (wall time of the call / matrices):\n\n");
  std::printf("| call | stack | results | MB |");
  for (int t : threads) std::printf(" %d thread%s |", t, t == 1 ? "" : "s");
  std::printf(" speed-up at %d | per core |\n|---|---|---|---|", cores);
  for (std::size_t i = 0; i < threads.size(); ++i) std::printf("---|");
  std::printf("---|---|\n");

  struct Config {
    const char* what;
    int m, n, count;
    bool vectors;
    enum { kBatch, kLoop, kFresh } how;
  };
  const int q = quick ? 10 : 1;
  const Config configs[] = {
      {"svd_batch", 8, 6, 60000 / q, true, Config::kBatch},
      {"svd_batch", 8, 6, 60000 / q, false, Config::kBatch},
      {"svd_batch", 8, 6, 2000, true, Config::kBatch},        // within the caches
      {"svd_batch", 8, 6, 240000 / q, true, Config::kBatch},  // far beyond them
      {"svd_batch", 4, 4, 100000 / q, true, Config::kBatch},
      {"svd_batch", 8, 8, 30000 / q, true, Config::kBatch},
      {"svd loop on std::threads", 8, 6, 60000 / q, true, Config::kLoop},
      {"svd_batch, fresh outputs", 8, 6, 60000 / q, true, Config::kFresh},
  };
  for (const Config& c : configs) {
    Stack x(c.m, c.n, c.count, c.vectors);
    std::vector<double> best(threads.size(), 1e30);
    bool ok = true;
    for (int r = 0; r < rounds; ++r)
      for (std::size_t i = 0; i < threads.size(); ++i) {
        double t = 0;
        if (c.how == Config::kBatch) {
          t = Seconds([&] {
            ok = x.Batch(threads[i], x.s.data(), x.u.data(), x.vh.data()) == csvd::Status::Ok && ok;
          });
        } else if (c.how == Config::kLoop) {
          t = Seconds([&] { ok = x.Loop(threads[i]) && ok; });
        } else {  // new storage for the outputs in every call, untouched, as a new NumPy array's
          t = Seconds([&] {
            const std::size_t k = std::size_t(std::min(c.m, c.n)), count = std::size_t(c.count);
            auto* s = static_cast<double*>(std::malloc(count * k * sizeof(double)));
            auto* u = static_cast<cd*>(std::malloc(count * std::size_t(c.m * c.m) * sizeof(cd)));
            auto* vh = static_cast<cd*>(std::malloc(count * std::size_t(c.n * c.n) * sizeof(cd)));
            ok = s != nullptr && u != nullptr && vh != nullptr &&
                 x.Batch(threads[i], s, u, vh) == csvd::Status::Ok && ok;
            std::free(s);
            std::free(u);
            std::free(vh);
          });
        }
        best[i] = std::min(best[i], t);
      }
    if (!ok) std::fprintf(stderr, "batch_bench: a matrix failed in %s\n", c.what);
    std::printf("%s\n", Row(c.what, x, threads, best).c_str());
    std::fflush(stdout);
  }

  // Starting the threads: a stack of one 1x1 matrix per thread, against one thread.
  {
    Stack x(1, 1, cores, false);
    double one = 1e30, all = 1e30;
    for (int r = 0; r < 20 * rounds; ++r) {
      one = std::min(one, Seconds([&] { x.Batch(1, x.s.data(), nullptr, nullptr); }));
      all = std::min(all, Seconds([&] { x.Batch(cores, x.s.data(), nullptr, nullptr); }));
    }
    std::printf(
        "\nStarting and joining %d threads: %.0f us (%d 1x1 matrices on one thread: %.1f "
        "us, on %d: %.0f us).\n",
        cores - 1, (all - one) * 1e6, cores, one * 1e6, cores, all * 1e6);
  }
  std::printf("\nLoad average %.1f after the run.\n", Load());
}
