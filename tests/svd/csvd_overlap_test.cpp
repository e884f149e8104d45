// Arguments placed in one buffer. Regions that share a cell give false with nothing read or
// written (one array as both U and V made a result that was no decomposition); regions that
// only lie close together, down to the byte, are an ordinary call.
#include <cstring>
#include <string>

#include "csvd_testing.h"

namespace csvd_test {
namespace {

// Where an argument starts in the buffer: row and column of a Complex cell; s may also be
// its own array (row < 0).
struct At {
  int row, col;
};
struct Placement {
  const char* name;
  int m, n, p, nu, nv;
  At a, u, v, s;
  bool overlapping;
};

// clang-format off
const Placement kPlacements[] = {
    {"UIsV",            5, 4, 2, 5, 4, {0, 0}, {8, 0},  {8, 0},  {-1, 0}, true},
    {"UIsA",            5, 4, 2, 5, 4, {0, 0}, {0, 0},  {16, 0}, {-1, 0}, true},
    {"VOverLastRowsOfA",5, 4, 2, 5, 4, {0, 0}, {8, 0},  {4, 0},  {-1, 0}, true},
    {"VWrapsIntoA",     5, 4, 2, 5, 4, {0, 0}, {8, 0},  {0, 6},  {-1, 0}, true},  // v's rows run on
    {"SInsideA",        5, 4, 2, 5, 4, {0, 0}, {8, 0},  {16, 0}, {2, 3},  true},
    {"SOnLastCellOfU",  5, 4, 0, 5, 4, {0, 0}, {8, 0},  {16, 0}, {12, 4}, true},
    {"UJustBelowA",     5, 4, 2, 5, 4, {0, 0}, {5, 0},  {10, 0}, {-1, 0}, false},
    {"UBesideA",        5, 4, 0, 4, 4, {0, 0}, {0, 4},  {8, 0},  {-1, 0}, false},
    {"SRightAfterV",    5, 4, 0, 5, 4, {0, 0}, {8, 0},  {16, 0}, {19, 4}, false},
    {"UIsVButNoU",      5, 4, 2, 0, 4, {0, 0}, {8, 0},  {8, 0},  {-1, 0}, false},
};
// clang-format on

struct Buffer {
  Complex cell[3 * maxA][maxA];
  float s[maxA];
  Complex (*Matrix(At at))[maxA] {
    return reinterpret_cast<Complex(*)[maxA]>(&cell[at.row][at.col]);
  }
  float* Vector(At at) { return at.row < 0 ? s : reinterpret_cast<float*>(&cell[at.row][at.col]); }
};

TEST(CsvdOverlap, SharedCellsGiveFalseUntouched) {
  Rng rng(55);
  for (const Placement& pl : kPlacements) {
    SCOPED_TRACE(pl.name);
    const Call c{pl.m, pl.n, pl.p, pl.nu, pl.nv};
    const Matrix a0 = Uniform(rng, c.m, c.n + c.p);
    Buffer b;
    for (int i = 0; i < 3 * maxA; ++i)
      for (int j = 0; j < maxA; ++j) b.cell[i][j] = Sentinel(0, i * maxA + j);
    for (int k = 0; k < maxA; ++k) b.s[k] = SentinelS(k);
    Complex(*a)[maxA] = b.Matrix(pl.a);
    for (int i = 0; i < c.m; ++i)
      for (int j = 0; j < c.n + c.p; ++j) a[i][j] = a0.e[i][j];
    unsigned char before[sizeof b];
    std::memcpy(before, &b, sizeof b);

    const bool ok =
        CSVD(a, c.m, c.n, c.p, c.nu, c.nv, b.Vector(pl.s), b.Matrix(pl.u), b.Matrix(pl.v));
    if (pl.overlapping) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(std::memcmp(before, &b, sizeof b), 0) << "the buffer changed";
      continue;
    }
    // Apart: the bits of the same call on arrays of their own.
    Guarded g;
    ASSERT_TRUE(g.Run(a0, c));
    EXPECT_TRUE(ok);
    const float* s = b.Vector(pl.s);
    for (int k = 0; k < c.n; ++k) EXPECT_TRUE(SameBits(s[k], g.S()[k])) << "s[" << k << "]";
    const struct {
      const char* name;
      const Complex (*got)[maxA];
      const Complex (*want)[maxA];
      int rows, cols;
    } parts[] = {{"a", a, g.A(), c.m, c.n + c.p},
                 {"u", b.Matrix(pl.u), g.U(), c.m, c.nu},
                 {"v", b.Matrix(pl.v), g.V(), c.n, c.nv}};
    for (const auto& part : parts)
      for (int i = 0; i < part.rows; ++i)
        for (int j = 0; j < part.cols; ++j)
          EXPECT_TRUE(SameBits(part.got[i][j], part.want[i][j]))
              << part.name << "[" << i << "][" << j << "] " << Hex(part.got[i][j]) << " want "
              << Hex(part.want[i][j]);
  }
}

}  // namespace
}  // namespace csvd_test
