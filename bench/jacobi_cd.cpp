/*
 * Registers Eigen's JacobiSVD on complex<double> for every shape in kShapes.
 */
#include "jacobi.h"

void bench::RegisterJacobiDouble() {
  RegisterJacobi<double>("JacobiSVD<cd>", std::make_index_sequence<kShapeCount>());
}
