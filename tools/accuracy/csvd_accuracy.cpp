// csvd_accuracy: worst accuracy ratios of CSVD and, on the same matrices, of LAPACK's cgesvd,
// per matrix type, scale and shape, printed as Markdown tables.
#include <algorithm>
#include <atomic>
#include <chrono>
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
// This order is used throughout: slot 0 of a pair is CSVD and slot 1 is cgesvd, in the
// decomposition arrays, the result slots and the table cells.
const char* const kSolverNames[kSolvers] = {"CSVD", "cgesvd"};

// The maxima in ratios are taken separately and may come from different matrices; worst_case
// belongs to value alone. Starting value at -1 lets a first matrix whose ratios are all 0 still be
// recorded.
struct Worst {
  Ratios ratios;  // the largest of each ratio over the cell
  Case worst_case{};
  double value = -1;  // the largest ratio of any kind, and the case it came from
};

// threads = 0 means a default, which differs between the two reports. count and shapes have no
// effect on the tall report, and max_m none on the other one.
struct Options {
  int count = 100;
  std::uint64_t seed = 1;
  std::string shapes = "all";
  int threads = 0;
  bool tall = false;
  long max_m = 1000000;
};

void Usage() {
  std::fprintf(
      stderr,
      "usage: csvd_accuracy [--count N] [--seed S] [--shapes all|square|bench] "
      "[--threads T]\n"
      "       csvd_accuracy --tall [--seed S] [--max-m M] [--threads T]\n"
      "       csvd_accuracy --case TYPE SCALE M N SEED   (one matrix, as a report names it)\n"
      "       csvd_accuracy --tall-case TYPE M N SEED    (one tall matrix)\n"
      "  --count N   matrices per type, scale and shape (default 100)\n"
      "  --shapes    all: every m x n with 1 <= n <= m <= 8 (default); square; bench: the nine\n"
      "              benchmark shapes\n"
      "  --tall      thin factors of tall matrices, m = 8 to 1,000,000 with n = 3 and 8 (a fixed\n"
      "              number of matrices per m, fewer for the long ones); --max-m leaves out the\n"
      "              longer ones. Needs about 1 GB per thread at m = 1,000,000\n");
}

// "all" gives 36 shapes, "square" 8 and "bench" 9. An unknown name gives an empty list, which main
// answers with the usage text.
std::vector<std::pair<int, int>> Shapes(const std::string& which) {
  std::vector<std::pair<int, int>> shapes;
  if (which == "bench")
    return {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {5, 4}, {6, 6}, {8, 8}, {8, 4}, {8, 1}};
  for (int m = 1; m <= 8; ++m)
    for (int n = 1; n <= m; ++n)
      if (which == "all" || (which == "square" && m == n)) shapes.emplace_back(m, n);
  return shapes;
}

// The comparison is strict, so the earliest of several equally bad matrices is kept. There is no
// locking: a Worst may be updated by one thread at a time.
void Merge(Worst& w, const Ratios& r, const Case& c) {
  for (int k = 0; k < kRatioCount; ++k)
    if (r.r[k] > w.ratios.r[k]) w.ratios.r[k] = r.r[k];
  if (r.Worst() > w.value) {
    w.value = r.Worst();
    w.worst_case = c;
  }
}

// Merging in a Worst that has seen no matrix changes nothing, because its ratios are 0 and its
// value is -1.
void Merge(Worst& w, const Worst& x) {
  for (int k = 0; k < kRatioCount; ++k)
    if (x.ratios.r[k] > w.ratios.r[k]) w.ratios.r[k] = x.ratios.r[k];
  if (x.value > w.value) {
    w.value = x.value;
    w.worst_case = x.worst_case;
  }
}

// 0.347 prints as 0.35, and the failure score 2^24 as 1.68e+07.
std::string Num(double x) {
  char text[32];
  std::snprintf(text, sizeof text, x < 100 ? "%.2f" : "%.3g", x);
  return text;
}

// Expects a pointer to two adjacent entries, CSVD first.
std::string Pair(const Worst* w) { return Num(w[0].value) + " / " + Num(w[1].value); }

// argv points at the five values after --case. An index of -1 marks a name not yet found, so an
// unknown type or scale is rejected below together with a bad shape.
int ReplayCase(char** argv) {
  Case c{-1, -1, std::atoi(argv[2]), std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 0)};
  for (int t = 0; t < 12; ++t)
    if (std::strcmp(kTypes[t].name, argv[0]) == 0) c.type_index = t;
  for (int s = 0; s < kScaleCount; ++s)
    if (std::strcmp(ScaleName(s), argv[1]) == 0) c.scale_index = s;
  // atoi returns 0 for text that is no number, which the tests on n and m reject as well.
  if (c.type_index < 0 || c.scale_index < 0 || c.n < 1 || c.n > c.m || c.m > 8) {
    Usage();
    return 2;
  }
  const Matrix a = Generate(c);
  std::printf("%s\n\nA (row by row, real and imaginary parts):\n", c.Name().c_str());
  for (int i = 0; i < a.m; ++i) {
    // Nine significant digits identify a float uniquely, and the parts of A are floats, so the
    // printed matrix can be typed back in without loss.
    for (int j = 0; j < a.n; ++j) std::printf(" (%.9g, %.9g)", a(i, j).real(), a(i, j).imag());
    std::printf("\n");
  }
  const std::vector<double> ref = ReferenceValues(a);
  // Both solvers get the same unmodified a, which Measure needs again below.
  const Decomposition d[kSolvers] = {RunCsvd(a), RunCgesvd(a)};
  std::printf("\n%-8s", "s_ref");
  for (double x : ref) std::printf(" %.9g", x);
  for (int k = 0; k < kSolvers; ++k) {
    std::printf("\n%-8s", kSolverNames[k]);
    for (double x : d[k].s) std::printf(" %.9g", x);
  }
  std::printf("\n\n| solver |");
  for (const char* name : kRatioNames) std::printf(" %s |", name);
  // Six columns: the solver and the five ratios. A new Ratio enumerator needs another one here.
  std::printf("\n|---|---|---|---|---|---|\n");
  for (int k = 0; k < kSolvers; ++k) {
    const Ratios r = Measure(a, d[k], ref);
    std::printf("| %s%s |", kSolverNames[k], d[k].ok ? "" : " (failed)");
    for (double x : r.r) std::printf(" %s |", Num(x).c_str());
    std::printf("\n");
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Tall matrices.

constexpr int kTallRowCount = 6;
// Must stay ascending: TallReport takes the leading entries up to max_m, and entry 0 is the base
// that growth is measured against.
constexpr int kTallRows[kTallRowCount] = {8, 64, 1000, 10000, 100000, 1000000};
// Parallel to kTallRows. A full run has 445 matrices for each type and column count, 3560 in all.
constexpr int kTallCounts[kTallRowCount] = {300, 100, 30, 10, 3, 2};  // matrices per cell
constexpr int kTallColCount = 2;
constexpr int kTallCols[kTallColCount] = {3, 8};
// kOrder is left out, since it is either 0 or 1/ulp; TallReport counts its failures instead. The
// words and titles below follow this order.
constexpr Ratio kTallRatios[] = {kResidual, kOrthU, kOrthV, kValues};
const char* const kTallRatioWords[] = {"residual", "orthogonality of U", "orthogonality of V",
                                       "singular values"};
const char* const kTallRatioTitles[] = {
    "Residual |A - U S V^H|_1 / (n |A|_1 ulp)",
    "Orthogonality of U, |I - U^H U|_1 / (m ulp)",
    "Orthogonality of V, |I - V^H V|_1 / (n ulp)",
    "Singular values, max |s - s_ref| / (n s_ref[0] ulp)",
};

// A comma goes in where the number of digits still to come is a multiple of three: 1000000 gets
// one before its second digit (six left) and one before its fifth (three left). Meant for
// non-negative numbers, as a minus sign would be counted as a digit.
std::string Thousands(long x) {
  std::string digits = std::to_string(x), out;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return out;
}

int TallTypeIndex(const char* name) {
  for (int t = 0; t < kTallTypeCount; ++t)
    if (std::strcmp(kTallTypes[t].name, name) == 0) return t;
  return -1;
}

// The four values are type, m, n and seed. m has no upper limit here, so memory use grows with
// what is asked for.
int ReplayTallCase(char** argv) {
  const TallCase c{TallTypeIndex(argv[0]), std::atoi(argv[1]), std::atoi(argv[2]),
                   std::strtoull(argv[3], nullptr, 0)};
  if (c.type_index < 0 || c.n < 1 || c.n > maxA || c.m < c.n) {
    Usage();
    return 2;
  }
  const Matrix a = Generate(c);
  const std::vector<double> ref = ReferenceValues(a);
  const ThinDecomposition d[kSolvers] = {RunCsvdThin(a), RunCgesvdThin(a)};
  std::printf("%s\n\n%-8s", c.Name().c_str(), "s_ref");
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

// The relative error of a single-precision running sum of the m terms term(i), each rounded to
// single precision, against the same sum in long double.
template <class Term>
double RunningSumError(int m, Term term) {
  // Assigning to a float after each addition gives the rounding that is being measured. term is
  // called once per index, in order, so a term that draws random numbers feeds the same value to
  // both sums.
  float z = 0;
  long double exact = 0;
  for (int i = 0; i < m; ++i) {
    const float t = term(i);
    z = z + t;
    exact += t;
  }
  // The sum must not be zero; the callers pass squares and at least eight terms.
  return static_cast<double>(std::fabs(static_cast<long double>(z) - exact) / exact);
}

// Runs in three stages: list the jobs, let the threads fill one result slot per job and solver,
// then reduce and print on this thread alone. Nothing is printed before all matrices are done.
int TallReport(const Options& o) {
  // Counts the leading row sizes within the limit: --max-m 5000 gives 3 (8, 64 and 1000), and a
  // limit below 8 gives 0 and the usage text.
  int rows = 0;
  while (rows < kTallRowCount && kTallRows[rows] <= o.max_m) ++rows;
  if (rows == 0) {
    Usage();
    return 2;
  }
  // Cell (type, column count, row count); one job per matrix, the longest first, so that the
  // few long matrices run beside each other and the many short ones fill in after them.
  const auto cell_of = [&](int type, int col, int row) {
    return (type * kTallColCount + col) * kTallRowCount + row;
  };
  struct Job {
    int cell;
    TallCase c;
  };
  std::vector<Job> jobs;
  for (int row = rows - 1; row >= 0; --row)
    for (int type = 0; type < kTallTypeCount; ++type)
      for (int col = 0; col < kTallColCount; ++col)
        for (int k = 0; k < kTallCounts[row]; ++k) {
          const int m = kTallRows[row], n = kTallCols[col];
          jobs.push_back({cell_of(type, col, row),
                          TallCase{type, m, n, CaseSeed(o.seed, 100 + type, 0, m, n, k)}});
        }
  // Sized before the threads start, so each job writes to its own two elements without a lock and
  // the storage never moves.
  std::vector<Ratios> result(jobs.size() * kSolvers);
  std::atomic<std::size_t> next{0};
  const auto run = [&]() {
    // next++ hands out each job once, and a thread stops when the number it draws is past the end.
    // Drawing jobs one by one suits times that differ as widely as those of 8 and 1,000,000 rows.
    for (std::size_t j; (j = next++) < jobs.size();) {
      // The matrix lives for one pass of the loop, so a thread holds one at a time.
      const Matrix a = Generate(jobs[j].c);
      const std::vector<double> ref = ReferenceValues(a);
      result[j * kSolvers] = Measure(a, RunCsvdThin(a), ref);
      result[j * kSolvers + 1] = Measure(a, RunCgesvdThin(a), ref);
    }
  };
  const auto start = std::chrono::steady_clock::now();
  // The default is two threads whatever the machine has, because memory use grows with the number
  // of threads.
  int threads = o.threads > 0 ? o.threads : 2;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(run);
  // The threads use jobs, result and next by reference, so they must be joined before the results
  // are read or this function returns.
  for (auto& t : pool) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Only the ratios member is filled here; value and worst_case keep their defaults, as the tall
  // report names no single matrix.
  std::vector<Worst> worst(
      static_cast<std::size_t>(kTallTypeCount * kTallColCount * kTallRowCount * kSolvers));
  int disorders = 0;
  for (std::size_t j = 0; j < jobs.size(); ++j)
    for (int k = 0; k < kSolvers; ++k) {
      const Ratios& r = result[j * kSolvers + static_cast<std::size_t>(k)];
      // A failed CSVD call is counted too, because Measure gives it 1/ulp in every ratio.
      if (k == 0 && r.r[kOrder] != 0) ++disorders;
      Worst& w = worst[static_cast<std::size_t>(jobs[j].cell * kSolvers + k)];
      for (int q = 0; q < kRatioCount; ++q)
        if (r.r[q] > w.ratios.r[q]) w.ratios.r[q] = r.r[q];
    }
  const auto at = [&](int type, int col, int row, int solver) -> const Ratios& {
    return worst[static_cast<std::size_t>(cell_of(type, col, row) * kSolvers + solver)].ratios;
  };

  std::printf("## Tall matrices, thin factors\n\n");
  std::printf(
      "Worst ratios over the matrices of each cell, in units of ulp = 2^-24 as above, of the thin\n"
      "factors (`Job::Thin` for U and for V^H: U m-by-n, V^H n-by-n) from `csvd::svd<double>`,\n"
      "beside `cgesvd` with 'S', 'S' on the same matrices; each cell CSVD / cgesvd. The reference\n"
      "values are `zgesvd`'s in double. U^H U is n-by-n and still divided by m, as LAPACK's test\n"
      "suite divides the defect of an m-row factor. Every part of every entry is a float, so both\n"
      "solvers see the same matrix.\n\n"
      "- normal: real and imaginary parts standard normal.\n"
      "- graded-2^12: normal, column j multiplied by 2^(-12 j / (n - 1)), so the column norms "
      "fall\n"
      "  geometrically from 1 to 2^-12 (times the normal columns' norm).\n"
      "- intercept-0.1: normal, but column 0 holds 0.1 in every row, as a design matrix's\n"
      "  intercept column.\n"
      "- constant-0.1: 0.1 in every entry (rank 1).\n\n"
      "Matrices per cell:");
  for (int row = 0; row < rows; ++row)
    std::printf("%s %s at m = %s", row ? "," : "", Thousands(kTallCounts[row]).c_str(),
                Thousands(kTallRows[row]).c_str());
  // The temporary string holding the --max-m text lives until the end of the full expression, so
  // its c_str() is valid during the call.
  std::printf(". Seed %" PRIu64 ": `csvd_accuracy --tall --seed %" PRIu64 "%s`", o.seed, o.seed,
              o.max_m < kTallRows[kTallRowCount - 1]
                  ? (" --max-m " + std::to_string(o.max_m)).c_str()
                  : "");
  // The script is named only when the run had all row sizes, seed 1 and three threads.
  const bool whole = rows == kTallRowCount && o.seed == 1 && threads == 3;
  std::printf("%s, %.0f s on %d threads.", whole ? " (`scripts/accuracy.sh --tall`)" : "", seconds,
              threads);
  if (disorders == 0)
    std::printf(" CSVD's values were in order in every matrix.\n");
  else
    std::printf(" CSVD's values were out of order in %d matrices.\n", disorders);
  std::printf(
      "\nThe errors that grow with m come from the single-precision sums of the squared column\n"
      "norms (the last table below); the inner products are extended and the rotations do not\n"
      "depend on m. Where CSVD's worst ratio passes ten times its worst at m = 8 (the 8-row\n"
      "figure taken as at least 1):\n");
  // The same in words, per ratio: each type with the smallest such m over its column counts.
  std::printf("\n");
  // Has to be a reference: the position in kTallRatioWords comes from the address of ratio within
  // the array, which a copy would not have.
  for (const Ratio& ratio : kTallRatios) {
    std::string line;
    for (int type = 0; type < kTallTypeCount; ++type) {
      // first = rows means that no row passed. Setting it ends the row loop and also shortens the
      // search for the next column count: after a hit at row 4 only rows 1 to 3 are tried, which
      // leaves the smallest.
      int first = rows;
      for (int col = 0; col < kTallColCount; ++col) {
        // A worst 8-row ratio of 0.3 is raised to 1, so the limit is 10; a ratio of 2.5 gives a
        // limit of 25.
        const double base = std::max(1.0, at(type, col, 0, 0).r[ratio]);
        for (int row = 1; row < first; ++row)
          if (at(type, col, row, 0).r[ratio] > 10 * base) first = row;
      }
      if (first < rows)
        line += std::string(line.empty() ? "" : "; ") + kTallTypes[type].name +
                " from m = " + Thousands(kTallRows[first]);
    }
    std::printf(
        "- %s: %s.\n", kTallRatioWords[&ratio - kTallRatios],
        line.empty()
            ? ("within ten times at every m up to " + Thousands(kTallRows[rows - 1])).c_str()
            : line.c_str());
  }
  // The ratios' scaling undone at the longest m: what a user sees.
  const int last = rows - 1, m_last = kTallRows[last];
  // Multiplies each ratio by the factor that Measure divided by: a values ratio of 100 at n = 3 is
  // 100 * 3 * 2^-24, about 1.8e-05. The maximum over the column counts is taken after scaling,
  // because the factor can depend on n. Type names are printed for CSVD only, and the cgesvd
  // figures follow in the same order.
  const auto unscaled = [&](const char* what, Ratio ratio, const auto& scale) {
    std::printf("\n%s at m = %s:", what, Thousands(m_last).c_str());
    for (int solver = 0; solver < kSolvers; ++solver) {
      std::printf("%s", solver ? " (cgesvd:" : "");
      for (int type = 0; type < kTallTypeCount; ++type) {
        double x = 0;
        for (int col = 0; col < kTallColCount; ++col)
          x = std::max(x, at(type, col, last, solver).r[ratio] * scale(kTallCols[col]));
        std::printf("%s %s%s%.2g", type ? "," : "", solver ? "" : kTallTypes[type].name,
                    solver ? "" : " ", x);
      }
    }
    std::printf(").\n");
  };
  unscaled("The largest relative error of the singular values, max |s - s_ref| / s_ref[0],",
           kValues, [](int n) { return n * kUlp; });
  unscaled("The largest |I - U^H U|_1 itself (the table divides it by m ulp)", kOrthU,
           [m_last](int) { return m_last * kUlp; });
  unscaled("The largest |A - U S V^H|_1 / |A|_1", kResidual, [](int n) { return n * kUlp; });

  // One table per ratio, with two label columns and one column for each row size that was run.
  for (std::size_t q = 0; q < sizeof kTallRatios / sizeof kTallRatios[0]; ++q) {
    std::printf("\n### %s\n\n| type | n |", kTallRatioTitles[q]);
    for (int row = 0; row < rows; ++row)
      std::printf(" m = %s |", Thousands(kTallRows[row]).c_str());
    std::printf("\n|---|---|");
    for (int row = 0; row < rows; ++row) std::printf("---|");
    std::printf("\n");
    for (int type = 0; type < kTallTypeCount; ++type)
      for (int col = 0; col < kTallColCount; ++col) {
        std::printf("| %s | %d |", kTallTypes[type].name, kTallCols[col]);
        for (int row = 0; row < rows; ++row)
          std::printf(" %s / %s |", Num(at(type, col, row, 0).r[kTallRatios[q]]).c_str(),
                      Num(at(type, col, row, 1).r[kTallRatios[q]]).c_str());
        std::printf("\n");
      }
  }

  std::printf(
      "\n### Where CSVD's error passes ten times its 8-row figure\n\n"
      "The first m at which CSVD's worst ratio exceeds ten times its worst at m = 8, the 8-row\n"
      "figure taken as at least 1 so that an exact 8-row result does not make every rounding\n"
      "count; \"-\" where no m of the table does.\n\n| type | n |");
  for (std::size_t q = 0; q < sizeof kTallRatios / sizeof kTallRatios[0]; ++q)
    std::printf(" %s |", kRatioNames[kTallRatios[q]]);
  std::printf("\n|---|---|");
  for (std::size_t q = 0; q < sizeof kTallRatios / sizeof kTallRatios[0]; ++q) std::printf("---|");
  std::printf("\n");
  for (int type = 0; type < kTallTypeCount; ++type)
    for (int col = 0; col < kTallColCount; ++col) {
      std::printf("| %s | %d |", kTallTypes[type].name, kTallCols[col]);
      for (Ratio ratio : kTallRatios) {
        // Uses the same limit as the list above, but keeps the column counts apart instead of
        // taking the smaller m.
        const double base = std::max(1.0, at(type, col, 0, 0).r[ratio]);
        // -1 means no crossing so far; the loop stops at the first one, so a later return below
        // the limit does not show.
        int first = -1;
        for (int row = 1; row < rows && first < 0; ++row)
          if (at(type, col, row, 0).r[ratio] > 10 * base) first = row;
        std::printf(" %s |", first < 0 ? "-" : Thousands(kTallRows[first]).c_str());
      }
      std::printf("\n");
    }
  std::printf(
      "\n### The single-precision sums of the column norms\n\n"
      "Each squared column (and row) norm of the bidiagonal reduction is a single-precision sum,\n"
      "term after term, rounded after every addition. Once the sum is large beside its terms, "
      "each\n"
      "addition loses up to half an ulp of the sum, and with terms of one size the losses have "
      "one\n"
      "sign. The relative error of such sums, against the same terms added in long double:\n\n"
      "| m |");
  for (int row = 0; row < rows; ++row) std::printf(" %s |", Thousands(kTallRows[row]).c_str());
  std::printf("\n|---|");
  for (int row = 0; row < rows; ++row) std::printf("---|");
  std::printf("\n| m squares of 0.1 |");
  // The square is rounded to float once, so all terms of this sum are identical.
  const float tenth = 0.1f, square = tenth * tenth;
  for (int row = 0; row < rows; ++row)
    std::printf(" %.2g |", RunningSumError(kTallRows[row], [square](int) { return square; }));
  std::printf("\n| m squared moduli of complex normal entries |");
  for (int row = 0; row < rows; ++row) {
    // Starting again from the same seed for each row makes the shorter sums prefixes of the longer
    // ones: the 1,000 terms are the first of the 10,000.
    Rng rng(o.seed);
    std::printf(" %.2g |", RunningSumError(kTallRows[row], [&rng](int) {
                  const float re = static_cast<float>(rng.Normal()),
                              im = static_cast<float>(rng.Normal());
                  // The squared modulus is formed in long double and rounded once, so the error
                  // shown comes from the additions and not from the terms.
                  return static_cast<float>(static_cast<long double>(re) * re +
                                            static_cast<long double>(im) * im);
                }));
  }
  std::printf("\n| m ulp, the bound of any such sum |");
  // For m = 1000 this is 1000 * 2^-24, about 6e-05.
  for (int row = 0; row < rows; ++row) std::printf(" %.2g |", kTallRows[row] * kUlp);
  std::printf("\n");
  return 0;
}

}  // namespace

// Options are read from left to right. --case and --tall-case end the parsing at once and ignore
// options given before them, while --tall only sets a flag, so options after it still count.
int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option in last place without its value matches none of the branches below and ends in the
    // usage text.
    const bool has_value = i + 1 < argc;
    if (arg == "--case") {
      // Exactly five values must follow, so further options after them are an error.
      if (argc - i - 1 != 5) {
        Usage();
        return 2;
      }
      return ReplayCase(argv + i + 1);
    }
    if (arg == "--tall-case") {
      if (argc - i - 1 != 4) {
        Usage();
        return 2;
      }
      return ReplayTallCase(argv + i + 1);
    }
    if (arg == "--tall") {
      o.tall = true;
      continue;
    }
    if (arg == "--count" && has_value)
      o.count = std::atoi(argv[++i]);
    else if (arg == "--seed" && has_value)
      o.seed = std::strtoull(argv[++i], nullptr, 0);
    else if (arg == "--shapes" && has_value)
      o.shapes = argv[++i];
    else if (arg == "--max-m" && has_value)
      o.max_m = std::atol(argv[++i]);
    else if (arg == "--threads" && has_value)
      o.threads = std::atoi(argv[++i]);
    else {
      Usage();
      return 2;
    }
  }
  // Returns before the shapes and the count are checked, so bad values for those go unnoticed with
  // --tall.
  if (o.tall) return TallReport(o);
  const std::vector<std::pair<int, int>> shapes = Shapes(o.shapes);
  // Catches an unknown --shapes name and a --count that is zero, negative or not a number.
  if (shapes.empty() || o.count < 1) {
    Usage();
    return 2;
  }
  // With the default options this is 12 * 5 * 36 = 2160 cells of 100 matrices each.
  const int types = 12, cells = types * kScaleCount * static_cast<int>(shapes.size());

  // worst[cell][solver], cell = (type, scale, shape); cells are shared out among the threads.
  std::vector<Worst> worst(static_cast<std::size_t>(cells * kSolvers));
  // Thread t takes cells t, t + threads, t + 2 threads and so on, so each Worst is written by one
  // thread and needs no lock. Seeds depend on the cell's coordinates and k, so the tables do not
  // change with the number of threads.
  const auto run = [&](int first, int step) {
    for (int cell = first; cell < cells; cell += step) {
      // The shape varies fastest, then the scale, then the type. With 36 shapes, cell 500 is shape
      // 32, and 500 / 36 = 13 gives scale 3 and type 2. This must stay the inverse of the formula
      // in at below.
      const int shape = cell % static_cast<int>(shapes.size());
      const int scale = cell / static_cast<int>(shapes.size()) % kScaleCount;
      const int type = cell / static_cast<int>(shapes.size()) / kScaleCount;
      const auto [m, n] = shapes[static_cast<std::size_t>(shape)];
      for (int k = 0; k < o.count; ++k) {
        const Case c{type, scale, m, n, CaseSeed(o.seed, type, scale, m, n, k)};
        const Matrix a = Generate(c);
        // Computed once per matrix and used for both solvers, so their values ratios refer to the
        // same reference.
        const std::vector<double> ref = ReferenceValues(a);
        Merge(worst[static_cast<std::size_t>(cell * kSolvers)], Measure(a, RunCsvd(a), ref), c);
        Merge(worst[static_cast<std::size_t>(cell * kSolvers + 1)], Measure(a, RunCgesvd(a), ref),
              c);
      }
    }
  };
  int threads = o.threads > 0 ? o.threads : static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency may return 0 when the number is not known; without this no thread would
  // run and the tables would be empty.
  if (threads < 1) threads = 1;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(run, t, threads);
  // The reading of worst starts only after this, as the threads write to it without locks.
  for (auto& t : pool) t.join();

  // Points at the CSVD entry of a cell; the cgesvd entry is the next one, which is the layout Pair
  // expects.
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
  // Filled while the first table is printed and read by the last section, so that table has to
  // come first. It covers every cell, so the second table need not add to it.
  Worst total[kSolvers];
  for (int t = 0; t < types; ++t) {
    std::printf("| %s |", kTypes[t].name);
    for (int s = 0; s < kScaleCount; ++s) {
      // Declared inside the loop so that each table cell starts empty and takes the maximum over
      // the shapes only.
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
      // The same cells again, now reduced over the scales for a fixed shape and type.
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
  // At least one shape and one matrix per cell are certain by now, so worst_case holds a real case
  // and its replay command can be run.
  for (int k = 0; k < kSolvers; ++k)
    std::printf("\nWorst %s case: %s (ratio %s); replay with `%s`\n", kSolverNames[k],
                total[k].worst_case.Name().c_str(), Num(total[k].value).c_str(),
                total[k].worst_case.Replay().c_str());
  return 0;
}
