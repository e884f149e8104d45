/*
 * Registers Eigen's JacobiSVD on complex<float> for every shape in kShapes.
 */
#include "jacobi.h"

void bench::RegisterJacobiFloat() {
  RegisterJacobi<float>("JacobiSVD<cf>", std::make_index_sequence<kShapeCount>());
}
