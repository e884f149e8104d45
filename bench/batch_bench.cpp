// Time of csvd::svd_batch on stacks of complex<double> matrices for 1, 2, 4, 8 and all available
// threads, and its speed-up over one thread, printed as a Markdown table. Beside it: a plain loop
// of csvd::svd calls split over the same number of std::threads (what a caller would write
// without the batched call), the batch into freshly mapped outputs (whose pages the threads
// touch first, as a new NumPy array's) of 4 KiB or huge pages, and the cost of starting the
// threads.
//
//   batch_bench [--rounds N] [--quick] [--filter TEXT]   (TEXT: rows whose name contains it)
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
#include <sys/mman.h>
#endif

#include "svd/csvd.hpp"

namespace {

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

// Fresh pages from the system, returned to it at the end of the scope.
struct Pages {
  void* at = nullptr;
  std::size_t bytes;
  Pages(std::size_t b, bool huge) : bytes(b) {
#if defined(__linux__)
    at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) at = nullptr;
    if (at != nullptr && huge) madvise(at, bytes, MADV_HUGEPAGE);
#else
    (void)huge;
    at = std::malloc(bytes);
#endif
  }
  ~Pages() {
#if defined(__linux__)
    if (at != nullptr) munmap(at, bytes);
#else
    std::free(at);
#endif
  }
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;
};

// A contiguous row-major stack of complex<R>: count m-by-n matrices, full U (m-by-m) and V^H
// (n-by-n) or values alone.
template <class R>
struct Stack {
  using C = std::complex<R>;
  int m, n, count;
  bool vectors;
  std::vector<C> a, u, vh;
  std::vector<R> s;

  Stack(int m_, int n_, int count_, bool vectors_)
      : m(m_), n(n_), count(count_), vectors(vectors_) {
    std::mt19937_64 g(0x5eedull + unsigned(m * 16 + n));
    std::uniform_real_distribution<double> part(-1, 1);
    const std::size_t c = std::size_t(count), rows = std::size_t(m), cols = std::size_t(n);
    a.resize(c * rows * cols);
    for (C& z : a) {
      const double re = part(g);
      z = C(R(re), R(part(g)));
    }
    s.assign(c * std::min(rows, cols), 0);
    if (vectors) {  // touched once here: the timings then see warm pages, as a reused buffer has
      u.assign(c * rows * rows, 0);
      vh.assign(c * cols * cols, 0);
    }
  }
  double Megabytes() const {
    return double((a.size() + std::size_t(count) * std::size_t(vectors ? m * m + n * n : 0)) *
                      sizeof(C) +
                  s.size() * sizeof(R)) /
           1e6;
  }
  // The first `first` matrices of the stack (all by default).
  csvd::Status Batch(int threads, R* s_out, C* u_out, C* vh_out, int first = -1) {
    const int k = std::min(m, n);
    return csvd::svd_batch(csvd::Layout::RowMajor, vectors ? csvd::Job::Full : csvd::Job::None,
                           vectors, m, n, first < 0 ? count : first, a.data(), n,
                           std::ptrdiff_t(m) * n, s_out, k, u_out, m, std::ptrdiff_t(m) * m, vh_out,
                           n, std::ptrdiff_t(n) * n, nullptr, threads);
  }
  // New storage for the outputs, untouched, as a new NumPy array's: the threads that write the
  // results take the first touch of every page. The system's own pages of 4 KiB (as for
  // numpy.zeros, and for any allocation above glibc's mmap threshold, 32 MiB at most), or huge
  // pages of 2 MiB where asked for (as numpy.empty asks for arrays of 4 MiB and more).
  bool Fresh(int threads, bool huge, int first = -1) {
    const std::size_t k = std::size_t(std::min(m, n)), c = std::size_t(first < 0 ? count : first);
    Pages s_new(c * k * sizeof(R), huge), u_new(c * std::size_t(m * m) * sizeof(C), huge),
        vh_new(c * std::size_t(n * n) * sizeof(C), huge);
    return s_new.at && u_new.at && vh_new.at &&
           Batch(threads, static_cast<R*>(s_new.at), static_cast<C*>(u_new.at),
                 static_cast<C*>(vh_new.at), int(c)) == csvd::Status::Ok;
  }
  // What a caller without the batched call writes: contiguous slices, one svd call each.
  bool Loop(int threads) {
    const int k = std::min(m, n);
    const auto slice = [&](int first, int last, char* ok) {
      for (int i = first; i < last; ++i) {
        const std::size_t x = std::size_t(i), mm = std::size_t(m), nn = std::size_t(n);
        if (csvd::svd(csvd::Layout::RowMajor, vectors ? csvd::Job::Full : csvd::Job::None, vectors,
                      m, n, &a[x * mm * nn], n, &s[x * std::size_t(k)],
                      vectors ? &u[x * mm * mm] : nullptr, m, vectors ? &vh[x * nn * nn] : nullptr,
                      n) != csvd::Status::Ok)
          *ok = 0;
      }
    };
    std::vector<std::thread> pool;
    std::vector<char> oks(std::size_t(threads), 1);
    for (int t = 1; t < threads; ++t)
      pool.emplace_back(slice, int(std::int64_t(count) * t / threads),
                        int(std::int64_t(count) * (t + 1) / threads), &oks[std::size_t(t)]);
    slice(0, int(std::int64_t(count) / threads), &oks[0]);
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

enum class How { kBatch, kFresh, kFreshHuge, kLoop };

struct Config {
  const char* what;
  bool extended;  // complex<long double> (the routine's own values) rather than complex<double>
  int m, n, count;
  bool vectors;
  How how;
};

// The cores this process may run on.
std::vector<int> CoreList() {
  std::vector<int> list;
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) list.push_back(c);
#endif
  return list;
}

// Runs f on the calling thread pinned to core c (where pinning works), then restores the mask.
template <class F>
void OnCore(int c, F&& f) {
#if defined(__linux__)
  cpu_set_t old, one;
  const bool pinned = sched_getaffinity(0, sizeof old, &old) == 0;
  CPU_ZERO(&one);
  CPU_SET(c, &one);
  if (pinned) sched_setaffinity(0, sizeof one, &one);
  f();
  if (pinned) sched_setaffinity(0, sizeof old, &old);
#else
  (void)c;
  f();
#endif
}

struct Times {
  std::vector<double> best;  // per thread count, seconds per matrix
  double core_mean = 0;      // one thread on each core in turn: 1 / mean of their rates
  double core_fast = 0, core_slow = 0;
};

std::string Row(const Config& c, double megabytes, const std::vector<int>& threads,
                const Times& t) {
  char head[200];
  std::snprintf(head, sizeof head, "| %s | %s | %d x %dx%d | %s | %.0f |", c.what,
                c.extended ? "long double" : "double", c.count, c.m, c.n,
                c.vectors ? "u, s, vh" : "s", megabytes);
  std::string row = head;
  for (std::size_t i = 0; i < threads.size(); ++i) {
    char cell[32];
    std::snprintf(cell, sizeof cell, " %.0f |", t.best[i] * 1e9);
    row += cell;
  }
  const double up = t.best[0] / t.best.back(), fair = t.core_mean / t.best.back();
  char tail[96];
  std::snprintf(tail, sizeof tail, " %.1f | %.0f | %.1f | %.2f |", up, t.core_mean * 1e9, fair,
                fair / threads.back());
  return row + tail;
}

// The best time of each thread count over the rounds, the counts taking turns in each round,
// and in each round one thread on each core in turn over a share of the stack.
template <class R>
Times Measure(const Config& c, const std::vector<int>& threads, const std::vector<int>& cores,
              int rounds, double& megabytes) {
  Stack<R> x(c.m, c.n, c.count, c.vectors);
  megabytes = x.Megabytes();
  Times t;
  t.best.assign(threads.size(), 1e30);
  std::vector<double> core(cores.size(), 1e30);
  const int share = std::max(1, c.count / int(std::max<std::size_t>(cores.size(), 1)));
  bool ok = true;
  const auto call = [&](int n, int first) {
    if (c.how == How::kBatch)
      ok = x.Batch(n, x.s.data(), x.u.data(), x.vh.data(), first) == csvd::Status::Ok && ok;
    else if (c.how == How::kFresh || c.how == How::kFreshHuge)
      ok = x.Fresh(n, c.how == How::kFreshHuge, first) && ok;
    else if (first < 0)
      ok = x.Loop(n) && ok;
    else  // one thread of the loop is the batch on one thread
      ok = x.Batch(1, x.s.data(), x.u.data(), x.vh.data(), first) == csvd::Status::Ok && ok;
  };
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < threads.size(); ++i)
      t.best[i] = std::min(t.best[i], Seconds([&] { call(threads[i], -1); }) / c.count);
    for (std::size_t i = 0; i < cores.size(); ++i)
      OnCore(cores[i],
             [&] { core[i] = std::min(core[i], Seconds([&] { call(1, share); }) / share); });
  }
  if (!ok) std::fprintf(stderr, "batch_bench: a matrix failed in %s\n", c.what);
  double rate = 0;
  for (double x_ : core) rate += 1 / x_;
  t.core_mean = cores.empty() ? t.best[0] : double(cores.size()) / rate;
  t.core_fast = cores.empty() ? t.best[0] : *std::min_element(core.begin(), core.end());
  t.core_slow = cores.empty() ? t.best[0] : *std::max_element(core.begin(), core.end());
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool quick = false;
  std::string filter;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc) {
      filter = argv[++i];
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: batch_bench [--rounds N] [--quick] [--filter TEXT]\n");
      return 2;
    }
  }
  const int cores = Cores();
  const std::vector<int> list = CoreList();
  double spread_fast = 1, spread_slow = 1;
  std::vector<int> threads;
  for (int t : {1, 2, 4, 8})
    if (t < cores) threads.push_back(t);
  threads.push_back(cores);

  std::printf("%d cores available; the best of %d rounds; load average %.1f before the run\n\n",
              cores, rounds, Load());
  std::printf("Nanoseconds per matrix (wall time of the call / matrices):\n\n");
  std::printf("| call | elements | stack | results | MB |");
  for (int t : threads) std::printf(" %d thread%s |", t, t == 1 ? "" : "s");
  std::printf(
      " speed-up at %d over 1 thread | one core, mean | speed-up at %d over it | per core "
      "|\n|---|---|---|---|---|",
      cores, cores);
  for (std::size_t i = 0; i < threads.size(); ++i) std::printf("---|");
  std::printf("---|---|---|---|\n");

  const int q = quick ? 10 : 1;
  const Config configs[] = {
      {"svd_batch", false, 8, 6, 60000 / q, true, How::kBatch},
      {"svd_batch", false, 8, 6, 60000 / q, false, How::kBatch},
      {"svd_batch", false, 8, 6, 2000, true, How::kBatch},        // within the caches
      {"svd_batch", false, 8, 6, 240000 / q, true, How::kBatch},  // far beyond them
      {"svd loop on std::threads", false, 8, 6, 60000 / q, true, How::kLoop},
      {"svd_batch, fresh 4 KiB pages", false, 8, 6, 60000 / q, true, How::kFresh},
      {"svd_batch, fresh huge pages", false, 8, 6, 60000 / q, true, How::kFreshHuge},
      // The Python module's stacks, with warm outputs and with fresh ones, in complex128 and in
      // the extended values (twice the bytes) that the module returns today.
      {"svd_batch", false, 4, 4, 100000 / q, true, How::kBatch},
      {"svd_batch", false, 4, 4, 100000 / q, false, How::kBatch},
      {"svd_batch, fresh 4 KiB pages", true, 4, 4, 100000 / q, true, How::kFresh},
      {"svd_batch, fresh huge pages", true, 4, 4, 100000 / q, true, How::kFreshHuge},
      {"svd_batch", false, 8, 8, 30000 / q, true, How::kBatch},
      {"svd_batch", false, 8, 8, 30000 / q, false, How::kBatch},
      {"svd_batch, fresh 4 KiB pages", true, 8, 8, 30000 / q, true, How::kFresh},
      {"svd_batch, fresh huge pages", true, 8, 8, 30000 / q, true, How::kFreshHuge},
  };
  // --filter TEXT: only the rows whose call or stack contains TEXT.
  for (const Config& c : configs) {
    const std::string name = std::string(c.what) + " " + std::to_string(c.count) + " x " +
                             std::to_string(c.m) + "x" + std::to_string(c.n);
    if (!filter.empty() && name.find(filter) == std::string::npos) continue;
    double megabytes = 0;
    const Times t = c.extended ? Measure<long double>(c, threads, list, rounds, megabytes)
                               : Measure<double>(c, threads, list, rounds, megabytes);
    std::printf("%s\n", Row(c, megabytes, threads, t).c_str());
    spread_fast = std::min(spread_fast, t.core_fast / t.core_mean);
    spread_slow = std::max(spread_slow, t.core_slow / t.core_mean);
    std::fflush(stdout);
  }

  std::printf(
      "\nOne thread on each core in turn: the fastest core took %.2f, the slowest %.2f "
      "times the mean core's time.\n",
      spread_fast, spread_slow);

  // Starting the threads: a stack of one 1x1 matrix per thread, against one thread.
  if (filter.empty()) {
    Stack<double> x(1, 1, cores, false);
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
