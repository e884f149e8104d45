// The bit dump's table of inputs: every shape 1 <= n <= m <= 8 with every option, plus scaled,
// rank-deficient and special matrices and bidiagonals that reach the rare paths. The inputs are
// made from generator bits, power-of-two scalings and (rank-deficient ones) plainly written
// products in the software extended type, so that they are the same in every build and on every
// platform; what differs between two dumps comes from the routine. The tests run the same table,
// and compare the same text, in other floating-point environments.
#pragma once
#include <string>
#include <vector>

#include "svd/csvd.h"

namespace bitdump {

// CSVD's arguments; every cell outside the input holds -1 (-1 - 1i).
struct Arrays {
  Complex a[maxA][maxA], u[maxA][maxA], v[maxA][maxA];
  float s[maxA];
};

struct Case {
  const char* name;
  int scale, m, n, p, nu, nv;
  Arrays in;
};

// The whole table, in the dump's order.
std::vector<Case> Cases();

// The dump's text of case number `index` after the call: a line naming the case and the result,
// then the raw bits of s[0..n-1], of U's and V's rows and of all of a, a line each.
std::string Text(int index, const Case& c, bool ok, const Arrays& out);

}  // namespace bitdump
