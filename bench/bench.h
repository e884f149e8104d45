// Shared by the benchmark's translation units: the shapes, the seeded inputs, the names.
#pragma once
#include <complex>
#include <string>
#include <vector>

namespace bench {

constexpr int kShapes[][2] = {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {5, 4},
                              {6, 6}, {8, 8}, {8, 4}, {8, 1}};
constexpr int kShapeCount = sizeof kShapes / sizeof kShapes[0];
constexpr int kPool = 16;  // matrices per shape, taken in turn so that no single input is learnt

// kPool dense m-by-n matrices, parts uniform in [-1, 1), column-major in double; every solver
// gets these same values converted to its own type.
std::vector<std::vector<std::complex<double>>> Pool(int m, int n);

// SOLVER/MODE/MxN, MODE being "vectors" (full U and V) or "values" (singular values only).
std::string Name(const char* solver, bool vectors, int m, int n);

// Eigen's fixed-size JacobiSVD at every shape and mode; defined only where Eigen is found.
void RegisterJacobiDouble();
void RegisterJacobiFloat();

}  // namespace bench
