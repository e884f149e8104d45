// csvd_accuracy: worst accuracy ratios of CSVD and, on the same matrices, of LAPACK's cgesvd,
// per matrix type, scale and shape, printed as Markdown tables.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "accuracy.h"

namespace {

using namespace accuracy;

constexpr int kSolvers = 2;  // CSVD, cgesvd
const char* const kSolverNames[kSolvers] = {"CSVD", "cgesvd"};

struct Worst {
  Ratios ratios;  // the largest of each ratio over the cell
  Case worst_case{};
  double value = -1;  // the largest ratio of any kind, and the case it came from
};

struct Options {
  int count = 100;
  std::uint64_t seed = 1;
  std::string shapes = "all";
  int threads = 0;
};

void Usage() {
  std::fprintf(
      stderr,
      "usage: csvd_accuracy [--count N] [--seed S] [--shapes all|square|bench] "
      "[--threads T]\n"
      "       csvd_accuracy --case TYPE SCALE M N SEED   (one matrix, as a report names it)\n"
      "  --count N   matrices per type, scale and shape (default 100)\n"
      "  --shapes    all: every m x n with 1 <= n <= m <= 8 (default); square; bench: the nine\n"
      "              benchmark shapes\n");
}

std::vector<std::pair<int, int>> Shapes(const std::string& which) {
  std::vector<std::pair<int, int>> shapes;
  if (which == "bench")
    return {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {5, 4}, {6, 6}, {8, 8}, {8, 4}, {8, 1}};
  for (int m = 1; m <= 8; ++m)
    for (int n = 1; n <= m; ++n)
      if (which == "all" || (which == "square" && m == n)) shapes.emplace_back(m, n);
  return shapes;
}

void Merge(Worst& w, const Ratios& r, const Case& c) {
  for (int k = 0; k < kRatioCount; ++k)
    if (r.r[k] > w.ratios.r[k]) w.ratios.r[k] = r.r[k];
  if (r.Worst() > w.value) {
    w.value = r.Worst();
    w.worst_case = c;
  }
}

void Merge(Worst& w, const Worst& x) {
  for (int k = 0; k < kRatioCount; ++k)
    if (x.ratios.r[k] > w.ratios.r[k]) w.ratios.r[k] = x.ratios.r[k];
  if (x.value > w.value) {
    w.value = x.value;
    w.worst_case = x.worst_case;
  }
}

std::string Num(double x) {
  char text[32];
  std::snprintf(text, sizeof text, x < 100 ? "%.2f" : "%.3g", x);
  return text;
}

std::string Pair(const Worst* w) { return Num(w[0].value) + " / " + Num(w[1].value); }

int ReplayCase(char** argv) {
  Case c{-1, -1, std::atoi(argv[2]), std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 0)};
  for (int t = 0; t < 12; ++t)
    if (std::strcmp(kTypes[t].name, argv[0]) == 0) c.type_index = t;
  for (int s = 0; s < kScaleCount; ++s)
    if (std::strcmp(ScaleName(s), argv[1]) == 0) c.scale_index = s;
  if (c.type_index < 0 || c.scale_index < 0 || c.n < 1 || c.n > c.m || c.m > 8) {
    Usage();
    return 2;
  }
  const Matrix a = Generate(c);
  std::printf("%s\n\nA (row by row, real and imaginary parts):\n", c.Name().c_str());
  for (int i = 0; i < a.m; ++i) {
    for (int j = 0; j < a.n; ++j) std::printf(" (%.9g, %.9g)", a(i, j).real(), a(i, j).imag());
    std::printf("\n");
  }
  const std::vector<double> ref = ReferenceValues(a);
  const Decomposition d[kSolvers] = {RunCsvd(a), RunCgesvd(a)};
  std::printf("\n%-8s", "s_ref");
  for (double x : ref) std::printf(" %.9g", x);
  for (int k = 0; k < kSolvers; ++k) {
    std::printf("\n%-8s", kSolverNames[k]);
    for (double x : d[k].s) std::printf(" %.9g", x);
  }
  std::printf("\n\n| solver |");
  for (const char* name : kRatioNames) std::printf(" %s |", name);
  std::printf("\n|---|---|---|---|---|---|\n");
  for (int k = 0; k < kSolvers; ++k) {
    const Ratios r = Measure(a, d[k], ref);
    std::printf("| %s%s |", kSolverNames[k], d[k].ok ? "" : " (failed)");
    for (double x : r.r) std::printf(" %s |", Num(x).c_str());
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--case") {
      if (argc - i - 1 != 5) {
        Usage();
        return 2;
      }
      return ReplayCase(argv + i + 1);
    }
    if (arg == "--count" && has_value)
      o.count = std::atoi(argv[++i]);
    else if (arg == "--seed" && has_value)
      o.seed = std::strtoull(argv[++i], nullptr, 0);
    else if (arg == "--shapes" && has_value)
      o.shapes = argv[++i];
    else if (arg == "--threads" && has_value)
      o.threads = std::atoi(argv[++i]);
    else {
      Usage();
      return 2;
    }
  }
  const std::vector<std::pair<int, int>> shapes = Shapes(o.shapes);
  if (shapes.empty() || o.count < 1) {
    Usage();
    return 2;
  }
  const int types = 12, cells = types * kScaleCount * static_cast<int>(shapes.size());

  // worst[cell][solver], cell = (type, scale, shape); cells are shared out among the threads.
  std::vector<Worst> worst(static_cast<std::size_t>(cells * kSolvers));
  const auto run = [&](int first, int step) {
    for (int cell = first; cell < cells; cell += step) {
      const int shape = cell % static_cast<int>(shapes.size());
      const int scale = cell / static_cast<int>(shapes.size()) % kScaleCount;
      const int type = cell / static_cast<int>(shapes.size()) / kScaleCount;
      const auto [m, n] = shapes[static_cast<std::size_t>(shape)];
      for (int k = 0; k < o.count; ++k) {
        const Case c{type, scale, m, n, CaseSeed(o.seed, type, scale, m, n, k)};
        const Matrix a = Generate(c);
        const std::vector<double> ref = ReferenceValues(a);
        Merge(worst[static_cast<std::size_t>(cell * kSolvers)], Measure(a, RunCsvd(a), ref), c);
        Merge(worst[static_cast<std::size_t>(cell * kSolvers + 1)], Measure(a, RunCgesvd(a), ref),
              c);
      }
    }
  };
  int threads = o.threads > 0 ? o.threads : static_cast<int>(std::thread::hardware_concurrency());
  if (threads < 1) threads = 1;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(run, t, threads);
  for (auto& t : pool) t.join();

  const auto at = [&](int type, int scale, int shape) {
    return &worst[static_cast<std::size_t>(
        ((type * kScaleCount + scale) * static_cast<int>(shapes.size()) + shape) * kSolvers)];
  };

  std::printf("# Accuracy of CSVD beside cgesvd\n\n");
  std::printf(
      "Worst ratios in units of ulp = 2^-24: the largest of |A - U S V^H|_1 / (n |A|_1 ulp),\n"
      "|I - U^H U|_1 / (m ulp), |I - V^H V|_1 / (n ulp), the ordering (0, or 1/ulp = 1.68e+07)\n"
      "and max |s - s_ref| / (n s_ref[0] ulp) against zgesvd in double. Each cell: CSVD / cgesvd.\n"
      "%d matrices per type, scale and shape; shapes: %s (%zu); seed %" PRIu64
      ": `csvd_accuracy --count %d --shapes %s --seed %" PRIu64 "`.\n\n",
      o.count, o.shapes.c_str(), shapes.size(), o.seed, o.count, o.shapes.c_str(), o.seed);

  std::printf("## By type and scale, over all shapes\n\n| type |");
  for (int s = 0; s < kScaleCount; ++s) std::printf(" %s |", ScaleName(s));
  std::printf("\n|---|");
  for (int s = 0; s < kScaleCount; ++s) std::printf("---|");
  std::printf("\n");
  Worst total[kSolvers];
  for (int t = 0; t < types; ++t) {
    std::printf("| %s |", kTypes[t].name);
    for (int s = 0; s < kScaleCount; ++s) {
      Worst cell[kSolvers];
      for (std::size_t h = 0; h < shapes.size(); ++h)
        for (int k = 0; k < kSolvers; ++k) Merge(cell[k], at(t, s, static_cast<int>(h))[k]);
      for (int k = 0; k < kSolvers; ++k) Merge(total[k], cell[k]);
      std::printf(" %s |", Pair(cell).c_str());
    }
    std::printf("\n");
  }

  std::printf("\n## By shape and type, over all scales\n\n| shape |");
  for (int t = 0; t < types; ++t) std::printf(" %s |", kTypes[t].name);
  std::printf("\n|---|");
  for (int t = 0; t < types; ++t) std::printf("---|");
  std::printf("\n");
  for (std::size_t h = 0; h < shapes.size(); ++h) {
    std::printf("| %dx%d |", shapes[h].first, shapes[h].second);
    for (int t = 0; t < types; ++t) {
      Worst cell[kSolvers];
      for (int s = 0; s < kScaleCount; ++s)
        for (int k = 0; k < kSolvers; ++k) Merge(cell[k], at(t, s, static_cast<int>(h))[k]);
      std::printf(" %s |", Pair(cell).c_str());
    }
    std::printf("\n");
  }

  std::printf("\n## By ratio, over everything\n\n| ratio | CSVD | cgesvd |\n|---|---|---|\n");
  for (int r = 0; r < kRatioCount; ++r)
    std::printf("| %s | %s | %s |\n", kRatioNames[r], Num(total[0].ratios.r[r]).c_str(),
                Num(total[1].ratios.r[r]).c_str());
  for (int k = 0; k < kSolvers; ++k)
    std::printf("\nWorst %s case: %s (ratio %s); replay with `%s`\n", kSolverNames[k],
                total[k].worst_case.Name().c_str(), Num(total[k].value).c_str(),
                total[k].worst_case.Replay().c_str());
  return 0;
}
